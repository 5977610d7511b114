// The Level3 commands help, echo, cls, pause, ver, getmtc, touch, type and alias, and what their
// group shares: the Level3 string package and the group's manual file name.
//
// The group hands the shell core its table, gShellLevel3Group (CommandGroups.h), which the Shell
// image lists; registration adds Level3Strings under gShellLevel3PackageListGuid, keeps its handle
// in gShellLevel3HiiHandle and registers each command's handler, which the runner calls with a
// NULL image handle:
//
//   CmdLibRegisterGroup (ImageHandle, &gShellLevel3Group);
//   SHELL_STATUS Result = RunEchoCommand (NULL, gST);       // the frame runs gShellEchoCommand
#pragma once

#include "Protocol/Hii.h"
#include "Shell/ShellStatus.h"
#include "Uefi/Uefi.h"
#include "shell/core/registry/CommandRegistry.h"

struct SHELL_COMMAND_GROUP;

inline constexpr EFI_GUID gShellLevel3PackageListGuid = {
    0x4344558D, 0x4EF9, 0x4725, {0xB1, 0xE4, 0x33, 0x76, 0xE8, 0xD6, 0x97, 0x4F}};

// The generated string package (4-byte length prefix, then the package; Level3Strings.h).
extern const UINT8 Level3Strings[];

extern "C" {

extern EFI_HII_HANDLE gShellLevel3HiiHandle;

const CHAR16 *EFIAPI GetLevel3ManFileName();

// help's sorted name list: one growing pool buffer of NUL-terminated names (*ListSize bytes used).
// Name goes before the first stored name that compares greater; an empty name is ignored.
// EFI_OUT_OF_RESOURCES when the list cannot grow.
EFI_STATUS InsertSortedName(CHAR16 **List, UINTN *ListSize, const CHAR16 *Name);
// Prints the named sections of CommandName's help text (Sections NULL: all), trailing line ends
// and blanks removed; with WithName as "name - text". EFI_NOT_FOUND for an empty or missing text.
EFI_STATUS PrintHelpSections(const CHAR16 *CommandName, const CHAR16 *Sections, BOOLEAN WithName);

}  // extern "C"

// The group's table, for the image's list of groups.
extern const SHELL_COMMAND_GROUP gShellLevel3Group;

// The group's strings: Level3Strings, added under gShellLevel3PackageListGuid, its handle kept in
// gShellLevel3HiiHandle.
extern const SHELL_COMMAND_STRINGS gShellLevel3Strings;

// The commands, each one description run by the command frame, and the handler that runs it.
extern const SHELL_COMMAND_DESCRIPTION gShellHelpCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellEchoCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellClsCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellPauseCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellVerCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellGetMtcCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellTouchCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellTypeCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellAliasCommand;
inline constexpr SHELL_COMMAND_HANDLER RunHelpCommand = CmdLibCommandEntry<gShellHelpCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunEchoCommand = CmdLibCommandEntry<gShellEchoCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunClsCommand = CmdLibCommandEntry<gShellClsCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunPauseCommand = CmdLibCommandEntry<gShellPauseCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunVerCommand = CmdLibCommandEntry<gShellVerCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunGetMtcCommand = CmdLibCommandEntry<gShellGetMtcCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunTouchCommand = CmdLibCommandEntry<gShellTouchCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunTypeCommand = CmdLibCommandEntry<gShellTypeCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunAliasCommand = CmdLibCommandEntry<gShellAliasCommand>;
