// The Level2 commands: the file commands ls, cd, mkdir, attrib, cp, mv and rm, the environment
// commands set, parse, reset and load, map and vol, the clock commands date, time and timezone;
// and the Level2 string package they print from.
//
// The group hands the shell core its table, gShellLevel2Group (CommandGroups.h), which the Shell
// image lists; registration adds Level2Strings under gShellLevel2PackageListGuid, keeps its handle
// in gShellLevel2HiiHandle and registers each command's handler. The runner calls a handler with
// a NULL image handle:
//
//   CmdLibRegisterGroup (ImageHandle, &gShellLevel2Group);
//   SHELL_STATUS Result = RunMapCommand (NULL, gST);        // the frame runs gShellMapCommand
//
// map lists, deletes, rebuilds and assigns the shell's map names (through the shell protocol and
// the maps of the shell core); vol shows a volume's label, size and free space and sets or
// deletes the label.
#pragma once

#include "Protocol/Hii.h"
#include "Shell/ShellStatus.h"
#include "Uefi/Uefi.h"
#include "shell/core/registry/CommandRegistry.h"

struct SHELL_COMMAND_GROUP;

inline constexpr EFI_GUID gShellLevel2PackageListGuid = {
    0xF95A7CCC, 0x4C55, 0x4426, {0xA7, 0xB4, 0xDC, 0x89, 0x61, 0x95, 0x0B, 0xAE}};

// The generated string package (4-byte length prefix, then the package; Level2Strings.h).
extern const UINT8 Level2Strings[];

extern "C" {

extern EFI_HII_HANDLE gShellLevel2HiiHandle;

// The group's manual file: "ShellCommands" for every Level2 command.
const CHAR16 *EFIAPI GetLevel2ManFileName();

}  // extern "C"

// The group's table, for the image's list of groups.
extern const SHELL_COMMAND_GROUP gShellLevel2Group;

// The group's strings: Level2Strings, added under gShellLevel2PackageListGuid, its handle kept in
// gShellLevel2HiiHandle.
extern const SHELL_COMMAND_STRINGS gShellLevel2Strings;

// The commands, each one description run by the command frame, and the handler that runs it.
extern const SHELL_COMMAND_DESCRIPTION gShellMapCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellVolCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellLsCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellCdCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellMkDirCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellAttribCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellSetCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellParseCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellResetCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellLoadCommand;
inline constexpr SHELL_COMMAND_HANDLER RunMapCommand = CmdLibCommandEntry<gShellMapCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunVolCommand = CmdLibCommandEntry<gShellVolCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunLsCommand = CmdLibCommandEntry<gShellLsCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunCdCommand = CmdLibCommandEntry<gShellCdCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunMkDirCommand = CmdLibCommandEntry<gShellMkDirCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunAttribCommand = CmdLibCommandEntry<gShellAttribCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunSetCommand = CmdLibCommandEntry<gShellSetCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunParseCommand = CmdLibCommandEntry<gShellParseCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunResetCommand = CmdLibCommandEntry<gShellResetCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunLoadCommand = CmdLibCommandEntry<gShellLoadCommand>;
// date, time and timezone over the runtime clock (GetTime, SetTime).
extern const SHELL_COMMAND_DESCRIPTION gShellDateCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellTimeCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellTimeZoneCommand;
inline constexpr SHELL_COMMAND_HANDLER RunDateCommand = CmdLibCommandEntry<gShellDateCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunTimeCommand = CmdLibCommandEntry<gShellTimeCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunTimeZoneCommand = CmdLibCommandEntry<gShellTimeZoneCommand>;
// cp, mv and rm copy, move and delete files and directory trees.
extern const SHELL_COMMAND_DESCRIPTION gShellCpCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellMvCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellRmCommand;
inline constexpr SHELL_COMMAND_HANDLER RunCpCommand = CmdLibCommandEntry<gShellCpCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunMvCommand = CmdLibCommandEntry<gShellMvCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunRmCommand = CmdLibCommandEntry<gShellRmCommand>;
