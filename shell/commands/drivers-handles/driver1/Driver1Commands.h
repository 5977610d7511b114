// The Driver1 commands (drivers and handles) and the Driver1 string package they print from:
// connect, disconnect, reconnect, dh, drivers, devices, devtree, openinfo, unload, drvcfg and
// drvdiag. Handles are shown and typed as the handle numbers of the handle-parsing library.
//
// The group hands the shell core its table, gShellDriver1Group (CommandGroups.h), which the Shell
// image lists; registration adds Driver1Strings under gShellDriver1PackageListGuid and keeps its
// handle in gShellDriver1HiiHandle:
//
//   CmdLibRegisterGroup (ImageHandle, &gShellDriver1Group);
//   SHELL_STATUS Result = RunConnectCommand (NULL, gST);   // connect 2F
#pragma once

#include "Protocol/Hii.h"
#include "Uefi/Uefi.h"
#include "shell/core/registry/CommandRegistry.h"

struct SHELL_COMMAND_GROUP;

inline constexpr EFI_GUID gShellDriver1PackageListGuid = {
    0x0AF0B742, 0x63EC, 0x45BD, {0x8D, 0xB6, 0x71, 0xAD, 0x7F, 0x2F, 0xE8, 0xE8}};

// The generated string package (4-byte length prefix, then the package; Driver1Strings.h).
extern const UINT8 Driver1Strings[];

extern "C" {
extern EFI_HII_HANDLE gShellDriver1HiiHandle;
// The group's manual file: "Driver1Commands".
const CHAR16 *EFIAPI GetDriver1ManFileName();
// Connects the devices one console variable ("ConIn", "ConOutDev", ...) lists: EFI_SUCCESS when
// any of its instances was connected, EFI_NOT_FOUND when none was, the variable's read status
// when it cannot be read.
EFI_STATUS ConnectConsoleVariableDevices(const CHAR16 *VariableName);
}

extern const SHELL_COMMAND_GROUP gShellDriver1Group;
extern const SHELL_COMMAND_STRINGS gShellDriver1Strings;

extern const SHELL_COMMAND_DESCRIPTION gShellConnectCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellDisconnectCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellReconnectCommand;
inline constexpr SHELL_COMMAND_HANDLER RunConnectCommand = CmdLibCommandEntry<gShellConnectCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunDisconnectCommand = CmdLibCommandEntry<gShellDisconnectCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunReconnectCommand = CmdLibCommandEntry<gShellReconnectCommand>;
extern const SHELL_COMMAND_DESCRIPTION gShellDhCommand;
inline constexpr SHELL_COMMAND_HANDLER RunDhCommand = CmdLibCommandEntry<gShellDhCommand>;
extern const SHELL_COMMAND_DESCRIPTION gShellDriversCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellDevicesCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellDevTreeCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellOpenInfoCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellUnloadCommand;
inline constexpr SHELL_COMMAND_HANDLER RunDriversCommand = CmdLibCommandEntry<gShellDriversCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunDevicesCommand = CmdLibCommandEntry<gShellDevicesCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunDevTreeCommand = CmdLibCommandEntry<gShellDevTreeCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunOpenInfoCommand = CmdLibCommandEntry<gShellOpenInfoCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunUnloadCommand = CmdLibCommandEntry<gShellUnloadCommand>;
extern const SHELL_COMMAND_DESCRIPTION gShellDrvCfgCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellDrvDiagCommand;
inline constexpr SHELL_COMMAND_HANDLER RunDrvCfgCommand = CmdLibCommandEntry<gShellDrvCfgCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunDrvDiagCommand = CmdLibCommandEntry<gShellDrvDiagCommand>;
