// Command groups: the constant table each group of built-in commands exports, and the loop that
// registers the groups the Shell image lists. The shell core knows no group: the image hands it
// the list, in the order the profiles and the second bcfg step depend on.
//
// A group's table names its string package (NULL while it has none), its profile and manual file,
// and its rows: its commands (each a description the frame runs), the names of the commands it
// does not have yet, which run NotAvailableCommand, and its built-in aliases. Help ids come from
// the group's generated strings header.
//
//   constinit const SHELL_COMMAND_ROW mLevel2Rows[] = {
//       CmdLibCommandRow<gShellLsCommand>(STR_GET_HELP_LS, TRUE),
//       CmdLibMissingRow(u"cp", 0x89, TRUE),
//       CmdLibAliasRow(u"dir", u"ls")};
//   constinit const SHELL_COMMAND_GROUP gShellLevel2Group =
//       CmdLibGroup(u"Level2", gShellLevel2PackageListGuid, &gShellLevel2Strings, u"", GetLevel2ManFileName,
//       mLevel2Rows);
//
//   const SHELL_COMMAND_GROUP *const Groups[] = {&gShellLevel2Group, ..., &gCmdLibUnavailableNetwork1};
//   CmdLibRegisterCommandGroups (ImageHandle, Groups, ARRAY_SIZE (Groups));  // packages added, rows registered
//   ...
//   CmdLibUnregisterCommandGroups ();                                        // packages removed
#pragma once

#include "shell/core/registry/CommandRegistry.h"

extern "C" {

// The handler of every command that is not part of this build: prints that the command (Argv[0])
// is not available and returns SHELL_UNSUPPORTED.
SHELL_STATUS EFIAPI NotAvailableCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

}  // extern "C"

// One row of a group: a command, a command not built yet, or a built-in alias.
struct SHELL_COMMAND_ROW {
  const SHELL_COMMAND_DESCRIPTION *Command;  // a built command, else NULL
  SHELL_COMMAND_HANDLER Handler;             // CmdLibCommandEntry<*Command>, NotAvailableCommand; NULL for an alias
  const CHAR16 *Name;                        // without Command: the command's name, or the alias
  const CHAR16 *AliasOf;                     // alias rows: the text the alias stands for
  EFI_STRING_ID HelpStringId;                // of the group's package; registered only when it has one
  BOOLEAN AffectsLastError;
};

template <const SHELL_COMMAND_DESCRIPTION &Command>
constexpr SHELL_COMMAND_ROW CmdLibCommandRow(EFI_STRING_ID HelpStringId, BOOLEAN AffectsLastError) {
  return {&Command, CmdLibCommandEntry<Command>, nullptr, nullptr, HelpStringId, AffectsLastError};
}
constexpr SHELL_COMMAND_ROW CmdLibMissingRow(const CHAR16 *Name, EFI_STRING_ID HelpStringId, BOOLEAN AffectsLastError) {
  return {nullptr, NotAvailableCommand, Name, nullptr, HelpStringId, AffectsLastError};
}
constexpr SHELL_COMMAND_ROW CmdLibAliasRow(const CHAR16 *Alias, const CHAR16 *AliasOf) {
  return {nullptr, nullptr, Alias, AliasOf, 0, FALSE};
}

struct SHELL_COMMAND_GROUP {
  const CHAR16 *Name;
  EFI_GUID PackageListGuid;              // what the group's string package is added under
  const SHELL_COMMAND_STRINGS *Strings;  // NULL while the group's string package is not part of the build
  const CHAR16 *Profile;                 // "" for none
  SHELL_MAN_FILE_NAME_GETTER ManFileNameGetter;
  const SHELL_COMMAND_ROW *Rows;
  UINTN RowCount;
  BOOLEAN OnlyWhenMissing;  // registers nothing when its first command is already registered
};

template <UINTN N>
constexpr SHELL_COMMAND_GROUP CmdLibGroup(const CHAR16 *Name, const EFI_GUID &PackageListGuid,
                                          const SHELL_COMMAND_STRINGS *Strings, const CHAR16 *Profile,
                                          SHELL_MAN_FILE_NAME_GETTER ManFileNameGetter,
                                          const SHELL_COMMAND_ROW (&Rows)[N], BOOLEAN OnlyWhenMissing = FALSE) {
  return {Name, PackageListGuid, Strings, Profile, ManFileNameGetter, Rows, N, OnlyWhenMissing};
}

// The groups whose commands are not part of this build yet, each command registered with
// NotAvailableCommand (help lists it, the runner finds it). A group that arrives takes the place
// of its table here in the image's list.
extern const SHELL_COMMAND_GROUP gCmdLibUnavailableNetwork1;

extern "C" {

// The name a row registers: the command's, or the row's own.
const CHAR16 *CmdLibRowName(const SHELL_COMMAND_ROW *Row);

// Adds the group's package (when it has one; its HII handle goes to the group's slot) and
// registers its rows, the help ids only with a package. EFI_ALREADY_STARTED (the slot left as it
// is) when a group with a package finds its first command registered already; EFI_DEVICE_ERROR
// when the package cannot be added (nothing registered); otherwise the first registration failure.
EFI_STATUS CmdLibRegisterGroup(EFI_HANDLE ImageHandle, const SHELL_COMMAND_GROUP *Group);
// Registers Groups in their order and remembers them for CmdLibUnregisterCommandGroups. The first
// failure, after every group was tried.
EFI_STATUS CmdLibRegisterCommandGroups(EFI_HANDLE ImageHandle, const SHELL_COMMAND_GROUP *const *Groups, UINTN Count);
// Removes the string packages the remembered groups added, empties their slots and forgets them.
VOID CmdLibUnregisterCommandGroups();

}  // extern "C"
