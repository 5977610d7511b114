// help: the command list with one-line descriptions, a command's help sections, or the table of
// special characters.
#include "Level3Strings.h"
#include "Protocol/Shell.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level3/Level3Internal.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

constinit const SHELL_OPTION_ITEM mHelpOptions[] = {{u"-usage", OptionFlag},
                                                    {u"-section", OptionMaxValue},
                                                    {u"-verbose", OptionFlag},
                                                    {u"-v", OptionFlag},
                                                    {nullptr, OptionEnd}};

// Every registered command name and every dynamic command's name, sorted.
EFI_STATUS CollectCommandNames(CHAR16 **List, UINTN *ListSize) {
  const LIST_NODE *Commands = CmdLibCommandList();
  for (SHELL_COMMAND_ENTRY *Item : LIST_ITEMS(Commands, SHELL_COMMAND_ENTRY, Link)) {
    // On failure the names gathered so far stay in *List, and RunHelp frees them.
    EFI_STATUS Status = InsertSortedName(List, ListSize, Item->CommandString);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  // A failure here, as when no dynamic command is installed, is no error: the registered names are
  // enough.
  if (!EFI_ERROR(
          gBS->LocateHandleBuffer(ByProtocol, &gEfiShellDynamicCommandProtocolGuid, nullptr, &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count; Index++) {
      EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Dynamic = nullptr;
      if (!EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiShellDynamicCommandProtocolGuid, (VOID **)&Dynamic)) &&
          Dynamic != nullptr && Dynamic->CommandName != nullptr) {
        InsertSortedName(List, ListSize, Dynamic->CommandName);
      }
    }
    gBS->FreePool(Handles);  // allocated by the boot services
  }
  return EFI_SUCCESS;
}

// The command an alias stands for (its first word), as a new pool string; NULL when Target is
// no alias.
CHAR16 *AliasCommand(const CHAR16 *Target) {
  if (BoundShellProtocol == nullptr || BoundShellProtocol->GetAlias == nullptr) {
    return nullptr;
  }
  const CHAR16 *Text = BoundShellProtocol->GetAlias(Target, nullptr);
  if (Text == nullptr) {
    return nullptr;
  }
  // The alias text belongs to the protocol, so the first word is cut out of a copy: "ls -r"
  // becomes "ls". The caller frees it.
  CHAR16 *Command = (CHAR16 *)PoolAllocateCopy(StrSize(Text), Text);
  if (Command != nullptr) {
    for (CHAR16 *At = Command; *At != 0; At++) {
      if (*At == u' ' || *At == u'\t') {
        *At = 0;
        break;
      }
    }
  }
  return Command;
}

VOID ReportHelpFailure(EFI_STATUS Status, const CHAR16 *Name) {
  // Only EFI_DEVICE_ERROR selects STR_HELP_INV; every other failure gets the STR_HELP_NF message.
  CmdLibPrint(Status == EFI_DEVICE_ERROR ? STR_HELP_INV : STR_HELP_NF, Name);
}

// Shows the help of every listed name that matches Target; TRUE when one was shown.
BOOLEAN ShowMatchingCommands(const CHAR16 *Names, UINTN NamesSize, const CHAR16 *Target, const CHAR16 *Sections,
                             BOOLEAN WithName) {
  CHAR16 *Aliased = AliasCommand(Target);
  BOOLEAN Shown = FALSE;
  // The names lie back to back with no closing empty name, so the byte offset ends the walk. "cls"
  // and "ls" take 8 + 6 = 14 bytes: the offsets are 0 and 8, and 14 stops the loop.
  for (const CHAR16 *Name = Names; Name != nullptr && (UINTN)((const UINT8 *)Name - (const UINT8 *)Names) < NamesSize;
       Name += StrLen(Name) + 1) {
    if (ShellLibBreakRequested()) {
      break;
    }
    // Target may be a pattern or an alias: "help dir" matches no command called dir but finds ls
    // through the alias.
    if (!CmdLibMatchName(Name, Target) && !(Aliased != nullptr && CmdLibMatchName(Name, Aliased))) {
      continue;
    }
    EFI_STATUS Status = PrintHelpSections(Name, Sections, WithName);
    if (EFI_ERROR(Status)) {
      ReportHelpFailure(Status, Name);
    }
    // Also set when printing failed: the name did match and the failure has been reported, so
    // RunHelp must not go on to look for a manual file.
    Shown = TRUE;
  }
  if (Aliased != nullptr) {
    PoolFree(Aliased);
  }
  return Shown;
}

}  // namespace

extern "C" {

EFI_STATUS InsertSortedName(CHAR16 **List, UINTN *ListSize, const CHAR16 *Name) {
  if (Name == nullptr || Name[0] == 0) {
    return EFI_SUCCESS;
  }
  UINTN NameSize = StrSize(Name);
  // With no list yet, *ListSize is not read and the list counts as empty.
  UINTN Used = *List == nullptr ? 0 : *ListSize;
  UINTN Offset = 0;
  while (Offset < Used) {
    const CHAR16 *Stored = (const CHAR16 *)((const UINT8 *)*List + Offset);
    // Only a greater name stops the search, so a name that compares equal goes in after the stored
    // one; duplicates are kept.
    if (CmdLibCompareNames(Stored, Name) > 0) {
      break;
    }
    Offset += StrSize(Stored);
  }
  CHAR16 *Grown = (CHAR16 *)PoolReallocate(Used, Used + NameSize, *List);
  // *List and *ListSize are written only once the list has grown, so on failure they keep their
  // old values.
  if (Grown == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Bytes = (UINT8 *)Grown;
  // Moves the tail up from its last byte, since source and target can overlap and a forward copy
  // would overwrite bytes still to be moved. Putting "ed" (6 bytes) between "cls" and "ls" moves
  // bytes 8 to 13 to 14 to 19.
  for (UINTN Index = Used; Index > Offset; Index--) {
    Bytes[Index - 1 + NameSize] = Bytes[Index - 1];
  }
  MemCopy(Bytes + Offset, Name, NameSize);
  *List = Grown;
  *ListSize = Used + NameSize;
  return EFI_SUCCESS;
}

EFI_STATUS PrintHelpSections(const CHAR16 *CommandName, const CHAR16 *Sections, BOOLEAN WithName) {
  if (BoundShellProtocol == nullptr || BoundShellProtocol->GetHelpText == nullptr) {
    return EFI_NOT_FOUND;
  }
  CHAR16 *Text = nullptr;
  EFI_STATUS Status = BoundShellProtocol->GetHelpText(CommandName, Sections, &Text);
  // An empty text is treated like a missing one: it is freed, and a successful status becomes
  // EFI_NOT_FOUND so that callers report it.
  if (EFI_ERROR(Status) || Text == nullptr || Text[0] == 0) {
    if (Text != nullptr) {
      PoolFree(Text);
    }
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  // The formats below add their own line end, so one left in the text would show as an empty line.
  for (UINTN Length = StrLen(Text); Length > 0; Length--) {
    CHAR16 Last = Text[Length - 1];
    if (Last != u'\r' && Last != u'\n' && Last != u' ') {
      break;
    }
    Text[Length - 1] = 0;
  }
  if (WithName) {
    // The name is padded to 14 columns, which lines up the descriptions in the command list.
    ShellLibPrintAt(-1, -1, u"%H%-14s%N- %s\r\n", CommandName, Text);
  } else {
    ShellLibPrintAt(-1, -1, u"%N%s\r\n", Text);
  }
  PoolFree(Text);
  return EFI_SUCCESS;
}

}  // extern "C"

namespace {

SHELL_STATUS RunHelp(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  BOOLEAN Usage = ShellLibArgFlag(Package, u"-usage");
  BOOLEAN Verbose = ShellLibArgFlag(Package, u"-verbose") || ShellLibArgFlag(Package, u"-v");
  const CHAR16 *Section = ShellLibArgValue(Package, u"-section");
  // Asked apart from the value, so that a NULL Section still counts as given; it then selects all
  // sections.
  BOOLEAN SectionGiven = ShellLibArgFlag(Package, u"-section");
  // Only all three together conflict. With two, the chain below decides: -section goes before
  // -usage, and -usage before -verbose.
  if (Usage && SectionGiven && Verbose) {
    CmdLibPrint(STR_GEN_PARAM_CON, u"help");
    return SHELL_INVALID_PARAMETER;
  }
  // Checked after the conflict of the flags, so it is no word limit of the frame's.
  if (ShellLibArgPositional(Package, 2) != nullptr) {
    CmdLibPrint(STR_GEN_TOO_MANY, u"help");
    return SHELL_INVALID_PARAMETER;
  }

  const CHAR16 *Target = ShellLibArgPositional(Package, 1);
  const CHAR16 *Sections = nullptr;
  BOOLEAN WithName = FALSE;
  // -? matters only without a word: "help -?" becomes "help help", while a named command keeps its
  // own page.
  if (Target == nullptr && ShellLibArgFlag(Package, u"-?")) {
    Target = u"help";
  }
  // A bare "help" lists one NAME line per command, and the section flags have no effect on it.
  if (Target == nullptr) {
    Target = u"*";
    Sections = u"NAME";
    WithName = TRUE;
  } else if (SectionGiven) {
    Sections = Section;
  } else if (Usage) {
    Sections = u"NAME,SYNOPSIS";
  } else if (!Verbose) {
    Sections = u"NAME,SYNOPSIS,OPTIONS,DESCRIPTION,EXAMPLES";
  }

  SHELL_STATUS Result = SHELL_SUCCESS;
  // Compared before any command lookup, so "special" always means the table of characters.
  if (CmdLibCompareNames(Target, u"special") == 0) {
    CmdLibPrint(STR_HELP_SC_HEADER);
    CHAR16 *Table = CmdLibGroupString(STR_HELP_SC_DATA);
    if (Table != nullptr) {
      ShellLibPrintAt(-1, -1, u"%s", Table);
      PoolFree(Table);
    }
  } else {
    CHAR16 *Names = nullptr;
    UINTN NamesSize = 0;
    if (EFI_ERROR(CollectCommandNames(&Names, &NamesSize))) {
      Result = SHELL_OUT_OF_RESOURCES;
    } else if (!ShowMatchingCommands(Names, NamesSize, Target, Sections, WithName)) {
      // Not a command: perhaps an application with a manual file of its own.
      EFI_STATUS Status = PrintHelpSections(Target, Sections, FALSE);
      // Reached only when no name matched, so this is the one place where the result becomes
      // SHELL_NOT_FOUND.
      if (EFI_ERROR(Status)) {
        ReportHelpFailure(Status, Target);
        Result = SHELL_NOT_FOUND;
      }
    }
    // Runs after a failed collection too, which can leave a partly filled list.
    if (Names != nullptr) {
      PoolFree(Names);
    }
    // Target is "*" for a bare "help" as well as for a typed "*", so both end with the footer.
    if (StrCompare(Target, u"*") == 0) {
      CmdLibPrint(STR_HELP_FOOTER);
    }
  }
  return Result;
}

}  // namespace

// "help -?" (what the runner makes of "help -?") shows help's own page.
constinit const SHELL_COMMAND_DESCRIPTION gShellHelpCommand = {
    u"help", mHelpOptions, 0, SHELL_ANY_WORDS, SHELL_COMMAND_TAKES_HELP_FLAG, &gShellLevel3Strings, RunHelp};
