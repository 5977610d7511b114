// The built-in command groups: each group's string package, its commands with their help ids
// and lasterror flags, and the built-in aliases, registered in the shell's fixed group order.
//
// A command whose handler is not part of this build is registered with NotAvailableCommand, so
// the name is known (help lists it, the runner finds it) and running it says plainly that it is
// not available. A group whose string package is not part of this build registers its commands
// without help strings.
#include "Level3Strings.h"
#include "library/debug/DebugLib.h"
#include "library/hii/HiiLib.h"
#include "shell/commands/script-files-config-network/level1/Level1Commands.h"
#include "shell/commands/script-files-config-network/level2/Level2Commands.h"
#include "shell/commands/script-files-config-network/level3/Level3Commands.h"
#include "shell/core/registry/CommandGroups.h"
#include "shell/core/registry/RegistryInternal.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" {

// Used directly as a handler, without a command description, so it does by itself the little it
// needs from the command frame.
SHELL_STATUS EFIAPI NotAvailableCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // The frame would do this for a described command; here it has to come before the first use of
  // the bound parameters and the print.
  ShellLibReinit();
  const CHAR16 *Name = u"This command";
  // Each pointer is tested before the next step reads through it. If one is missing, the sentence
  // still reads well with "This command" as its subject.
  if (BoundShellParameters != nullptr && BoundShellParameters->Argc > 0 && BoundShellParameters->Argv != nullptr &&
      BoundShellParameters->Argv[0] != nullptr) {
    Name = BoundShellParameters->Argv[0];
  }
  // -1, -1 prints at the current cursor position; %H and %N switch highlighting on and back to
  // normal around the name.
  ShellLibPrintAt(-1, -1, u"%H%s%N: the command is not available in this build of the shell.\r\n", Name);
  // A failure status, so a script can notice through lasterror that nothing was done. The bcfg row
  // is the exception among the rows that use this handler: its flag is FALSE.
  return SHELL_UNSUPPORTED;
}

}  // extern "C"

namespace {

// A group stores a function for its manual file, not a string, so these names are wrapped to match
// the getters of the level groups. The bcfg and Network1 groups share this one.
const CHAR16 *EFIAPI ShellCommandsManFile() { return u"ShellCommands"; }
const CHAR16 *EFIAPI Driver1ManFile() { return u"Driver1Commands"; }
const CHAR16 *EFIAPI Debug1ManFile() { return u"Debug1Commands"; }

// Not null, so a row that uses it is registered as a command and not taken for an alias.
constexpr SHELL_COMMAND_HANDLER Missing = NotAvailableCommand;

// A row is a command (Handler set) or a built-in alias (Handler NULL: Name is the alias,
// AliasOf the text it stands for), registered in table order.
constexpr COMMAND_ROW Command(const CHAR16 *Name, SHELL_COMMAND_HANDLER Handler, EFI_STRING_ID HelpId,
                              BOOLEAN AffectsLastError) {
  // Handler must not be null here: a null handler is what marks a row as an alias, and AliasOf is
  // null in this row.
  return {Name, Handler, HelpId, AffectsLastError, nullptr};
}
// The help id and the lasterror flag are placeholders; registering an alias does not read them.
constexpr COMMAND_ROW Alias(const CHAR16 *Name, const CHAR16 *AliasOf) { return {Name, nullptr, 0, FALSE, AliasOf}; }

// The first row of a table has a second role: CmdLibRegisterGroup looks its name up to see whether
// the group is registered already, so it must be a command and not an alias. The numbers are
// string ids in Level2Strings and have to match that package. An alias may stand for a name with
// an argument, as "cd.." does for "cd ..".
constinit COMMAND_ROW mLevel2Rows[] = {
    Command(u"attrib", RunAttribCommand, 0x87, TRUE), Command(u"cd", RunCdCommand, 0x88, TRUE),
    Command(u"cp", Missing, 0x89, TRUE),       Command(u"load", RunLoadCommand, 0x95, TRUE),
    Command(u"map", RunMapCommand, 0x8A, TRUE), Command(u"mkdir", RunMkDirCommand, 0x8B, TRUE),
    Command(u"mv", Missing, 0x8C, TRUE),       Command(u"parse", RunParseCommand, 0x8D, TRUE),
    Command(u"reset", RunResetCommand, 0x8E, TRUE),    Command(u"set", RunSetCommand, 0x90, FALSE),
    Command(u"ls", RunLsCommand, 0x94, TRUE),  Command(u"rm", Missing, 0x8F, TRUE),
    Command(u"vol", RunVolCommand, 0x96, TRUE), Alias(u"del", u"rm"),
    Alias(u"dir", u"ls"),                      Alias(u"copy", u"cp"),
    Alias(u"md", u"mkdir"),                    Alias(u"cd..", u"cd .."),
    Alias(u"cd\\", u"cd \\"),                  Alias(u"ren", u"mv"),
    Alias(u"move", u"mv"),                     Alias(u"mount", u"map"),
    Command(u"date", Missing, 0x91, TRUE),     Command(u"time", Missing, 0x92, TRUE),
    Command(u"timezone", Missing, 0x93, TRUE),
};

// Apart from exit these commands leave lasterror alone, so a script can run a command, pass
// through "if" or "goto" and still test that command's status.
constinit COMMAND_ROW mLevel1Rows[] = {
    Command(u"stall", RunStallCommand, 0x18, FALSE), Command(u"for", RunForCommand, 0x11, FALSE),
    Command(u"goto", RunGotoCommand, 0x13, FALSE),   Command(u"if", RunIfCommand, 0x15, FALSE),
    Command(u"shift", RunShiftCommand, 0x16, FALSE), Command(u"exit", RunExitCommand, 0x10, TRUE),
    Command(u"else", RunElseCommand, 0x17, FALSE),   Command(u"endif", RunEndIfCommand, 0x14, FALSE),
    Command(u"endfor", RunEndForCommand, 0x12, FALSE),
};

// The help ids are names from the generated string header, so they follow the package when its
// strings are renumbered. echo does not affect lasterror, so a script can print a status and test
// it afterwards.
constinit COMMAND_ROW mLevel3Rows[] = {
    Command(u"type", RunTypeCommand, STR_GET_HELP_TYPE, TRUE),
    Command(u"touch", RunTouchCommand, STR_GET_HELP_TOUCH, TRUE),
    Command(u"ver", RunVerCommand, STR_GET_HELP_VER, TRUE),
    Command(u"alias", RunAliasCommand, STR_GET_HELP_ALIAS, TRUE),
    Command(u"cls", RunClsCommand, STR_GET_HELP_CLS, TRUE),
    Command(u"echo", RunEchoCommand, STR_GET_HELP_ECHO, FALSE),
    Command(u"pause", RunPauseCommand, STR_GET_HELP_PAUSE, TRUE),
    Command(u"getmtc", RunGetMtcCommand, STR_GET_HELP_GETMTC, TRUE),
    Command(u"help", RunHelpCommand, STR_GET_HELP_HELP, TRUE),
    Alias(u"cat", u"type"),
};

// This group has no string package, so the ids listed here are not used: CmdLibRegisterGroup
// passes 0 in their place.
constinit COMMAND_ROW mDriver1Rows[] = {
    Command(u"connect", Missing, 0x5D, TRUE),    Command(u"devices", Missing, 0x5C, TRUE),
    Command(u"openinfo", Missing, 0x5E, TRUE),   Command(u"disconnect", Missing, 0x59, TRUE),
    Command(u"reconnect", Missing, 0x60, TRUE),  Command(u"unload", Missing, 0x61, TRUE),
    Command(u"drvdiag", Missing, 0x5F, TRUE),    Command(u"dh", Missing, 0x5A, TRUE),
    Command(u"drivers", Missing, 0x58, TRUE),    Command(u"devtree", Missing, 0x5B, TRUE),
    Command(u"drvcfg", Missing, 0x57, TRUE),
};

// Without a package as well, so these ids are also replaced by 0. The alias "mem" leads to the
// same not-available message as "dmem".
constinit COMMAND_ROW mDebug1Rows[] = {
    Command(u"setsize", Missing, 0x30E, TRUE),       Command(u"comp", Missing, 0x30D, TRUE),
    Command(u"mode", Missing, 0x30F, TRUE),          Command(u"memmap", Missing, 0x310, TRUE),
    Command(u"eficompress", Missing, 0x311, TRUE),   Command(u"efidecompress", Missing, 0x312, TRUE),
    Command(u"dmem", Missing, 0x313, TRUE),          Command(u"loadpcirom", Missing, 0x315, TRUE),
    Command(u"mm", Missing, 0x314, TRUE),            Command(u"setvar", Missing, 0x316, TRUE),
    Command(u"sermode", Missing, 0x317, TRUE),       Command(u"pci", Missing, 0x318, TRUE),
    Command(u"smbiosview", Missing, 0x319, TRUE),    Command(u"dmpstore", Missing, 0x31A, TRUE),
    Command(u"dblk", Missing, 0x31B, TRUE),          Command(u"edit", Missing, 0x31C, TRUE),
    Command(u"hexedit", Missing, 0x31D, TRUE),       Alias(u"mem", u"dmem"),
};

// Shared by the two bcfg groups, so both steps look for and register the same command.
constinit COMMAND_ROW mBcfgRows[] = {Command(u"bcfg", Missing, 0x1B, FALSE)};

constinit COMMAND_ROW mNetwork1Rows[] = {
    Command(u"ping", Missing, 0x33, TRUE),
    Command(u"ifconfig", Missing, 0x34, TRUE),
};

// N is deduced from the table, so the row count cannot drift from it: mNetwork1Rows gives 2. The
// table is passed by reference because a pointer would lose its length.
template <UINTN N>
constexpr COMMAND_GROUP Group(const CHAR16 *Name, EFI_GUID Guid, const UINT8 *Package, const CHAR16 *Profile,
                              SHELL_MAN_FILE_NAME_GETTER ManFile, COMMAND_ROW (&Rows)[N],
                              BOOLEAN OnlyWhenMissing = FALSE) {
  return {Name, Guid, Package, Profile, ManFile, Rows, N, OnlyWhenMissing};
}

// bcfg is registered twice in the order: under "Debug1" after the Debug1 group, then under
// "Install1", which registers it only when the first step did not.
constinit COMMAND_GROUP mGroups[] = {
    Group(u"Level2", gShellLevel2PackageListGuid, Level2Strings, u"", GetLevel2ManFileName, mLevel2Rows),
    Group(u"Level1", gShellLevel1PackageListGuid, Level1Strings, u"", GetLevel1ManFileName, mLevel1Rows),
    Group(u"Level3", gShellLevel3PackageListGuid, Level3Strings, u"", GetLevel3ManFileName, mLevel3Rows),
    Group(u"Driver1", {0x0AF0B742, 0x63EC, 0x45BD, {0x8D, 0xB6, 0x71, 0xAD, 0x7F, 0x2F, 0xE8, 0xE8}}, nullptr,
          u"Driver1", Driver1ManFile, mDriver1Rows),
    Group(u"Debug1", {0x25F200AA, 0xD3CB, 0x470A, {0xBF, 0x51, 0xE7, 0xD1, 0x62, 0xD2, 0x2E, 0x6F}}, nullptr,
          u"Debug1", Debug1ManFile, mDebug1Rows),
    Group(u"bcfg", {0x5F5F605D, 0x1583, 0x4A2D, {0xA6, 0xB2, 0xEB, 0x12, 0xDA, 0xB4, 0xA2, 0xB6}}, nullptr,
          u"Debug1", ShellCommandsManFile, mBcfgRows),
    Group(u"bcfg", {0x5F5F605D, 0x1583, 0x4A2D, {0xA6, 0xB2, 0xEB, 0x12, 0xDA, 0xB4, 0xA2, 0xB6}}, nullptr,
          u"Install1", ShellCommandsManFile, mBcfgRows, TRUE),
    Group(u"Network1", {0xF3D301BB, 0xF4A5, 0x45A8, {0xB0, 0xB7, 0xFA, 0x99, 0x9C, 0x62, 0x37, 0xAE}}, nullptr,
          u"network1", ShellCommandsManFile, mNetwork1Rows),
};

// One slot for each entry of mGroups, at the same index. A slot stays null when its group has no
// package or its step was skipped, and the removal passes over it.
constinit EFI_HII_HANDLE mGroupHiiHandles[ARRAY_SIZE(mGroups)] = {};

}  // namespace

extern "C" {

// Count must not be null. The result points at the static table itself, so the caller must not
// free it.
const COMMAND_GROUP *CmdLibCommandGroups(UINTN *Count) {
  *Count = ARRAY_SIZE(mGroups);
  return mGroups;
}

// On return *HiiHandle is the added package's handle, or null when none was added. The two lookups
// come before any change, so a group that is skipped leaves no trace.
EFI_STATUS CmdLibRegisterGroup(EFI_HANDLE ImageHandle, const COMMAND_GROUP *Group, EFI_HII_HANDLE *HiiHandle) {
  *HiiHandle = nullptr;
  // The second bcfg step finds the command registered by the first and does nothing.
  if (Group->OnlyWhenMissing && Group->RowCount > 0 && CmdLibFindCommand(Group->Rows[0].Name) != nullptr) {
    // Success, because a skipped second step is the normal course and must not show up as the
    // result of the whole registration.
    return EFI_SUCCESS;
  }
  // A group registered already is left as it is: adding its string package again would fail.
  if (Group->Package != nullptr && Group->RowCount > 0 && CmdLibFindCommand(Group->Rows[0].Name) != nullptr) {
    // An error status, unlike the skip above, so CmdLibRegisterCommandGroups hands it on if no
    // earlier group failed.
    return EFI_ALREADY_STARTED;
  }
  // For a group without a package this block is skipped and the handle stays null, which turns the
  // help ids off below. The check above does not cover such a group either: a repeated call goes
  // on to register its rows again.
  if (Group->Package != nullptr) {
    *HiiHandle = HiiPackagesAdd(&Group->PackageListGuid, ImageHandle, Group->Package, nullptr);
    // Nothing of the group is registered then, so none of its commands can be found with its
    // strings missing.
    if (*HiiHandle == nullptr) {
      ASSERT_EFI_ERROR(EFI_DEVICE_ERROR);
      return EFI_DEVICE_ERROR;
    }
    // The package is recognized by the address of its array, not by the group's name.
    if (Group->Package == Level3Strings) {
      gShellLevel3HiiHandle = *HiiHandle;  // the Level3 handlers print from it
    } else if (Group->Package == Level2Strings) {
      gShellLevel2HiiHandle = *HiiHandle;  // the Level2 handlers print from it
    } else if (Group->Package == Level1Strings) {
      gShellLevel1HiiHandle = *HiiHandle;  // the Level1 handlers print from it
    }
  }
  // Keeps the first failure while the remaining rows are still registered, so one refused name
  // does not take the rest of the group with it.
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN Index = 0; Index < Group->RowCount; Index++) {
    const COMMAND_ROW &Row = Group->Rows[Index];
    // The alias call takes the text first and the new name second: the row for "del" becomes (rm,
    // del). A command's help id counts only together with a handle, so bcfg, which has 0x1B in its
    // row but no package, is registered with 0.
    EFI_STATUS Status =
        Row.Handler == nullptr
            ? CmdLibRegisterAlias(Row.AliasOf, Row.Name)
            : CmdLibRegisterCommand(Row.Name, Row.Handler, Group->ManFileNameGetter, Group->Profile,
                                    Row.AffectsLastError, *HiiHandle, *HiiHandle != nullptr ? Row.HelpStringId : 0);
    if (EFI_ERROR(Status) && !EFI_ERROR(Result)) {
      Result = Status;
    }
  }
  return Result;
}

// Follows the table's order, which the second bcfg entry depends on: it can see that the command
// exists only because the first entry came before it. A failing group does not stop the later
// ones, and the first error is returned.
EFI_STATUS CmdLibRegisterCommandGroups(EFI_HANDLE ImageHandle) {
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN Index = 0; Index < ARRAY_SIZE(mGroups); Index++) {
    EFI_STATUS Status = CmdLibRegisterGroup(ImageHandle, &mGroups[Index], &mGroupHiiHandles[Index]);
    if (EFI_ERROR(Status) && !EFI_ERROR(Result)) {
      Result = Status;
    }
  }
  return Result;
}

// Takes back the string packages and the handles only. The registered commands are not touched
// here; the redirect test bed calls CmdLibDestructor right afterwards.
VOID CmdLibUnregisterCommandGroups() {
  // Index is unsigned, so it runs from the count down to 1 and the body uses Index - 1; a test for
  // 0 or more would never end.
  for (UINTN Index = ARRAY_SIZE(mGroups); Index > 0; Index--) {
    if (mGroupHiiHandles[Index - 1] != nullptr) {
      HiiPackagesRemove(mGroupHiiHandles[Index - 1]);
      // Cleared so that a second call does not remove the same package twice.
      mGroupHiiHandles[Index - 1] = nullptr;
    }
  }
  // These are copies of handles removed above; left set, they would name packages that are gone.
  gShellLevel3HiiHandle = nullptr;
  gShellLevel2HiiHandle = nullptr;
  gShellLevel1HiiHandle = nullptr;
}

}  // extern "C"
