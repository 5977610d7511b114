// The Debug1 commands (debugging and editors) and the Debug1 string package they print from.
// Built so far: comp, dblk, dmem, dmpstore, eficompress, efidecompress, loadpcirom, memmap, mm,
// mode, pci, sermode, setsize, setvar and smbiosview; the group's other commands are registered by
// name and answer that they are not available.
//
// The group hands the shell core its table, gShellDebug1Group (CommandGroups.h), which the Shell
// image lists; registration adds Debug1Strings under gShellDebug1PackageListGuid and keeps its
// handle in gShellDebug1HiiHandle:
//
//   CmdLibRegisterGroup (ImageHandle, &gShellDebug1Group);
//   SHELL_STATUS Result = RunEfiCompressCommand (NULL, gST);   // eficompress in.bin out.bin
#pragma once

#include "Protocol/Hii.h"
#include "Uefi/Uefi.h"
#include "shell/core/registry/CommandRegistry.h"

struct SHELL_COMMAND_GROUP;

inline constexpr EFI_GUID gShellDebug1PackageListGuid = {
    0x25F200AA, 0xD3CB, 0x470A, {0xBF, 0x51, 0xE7, 0xD1, 0x62, 0xD2, 0x2E, 0x6F}};

// The generated string package (4-byte length prefix, then the package; Debug1Strings.h).
extern const UINT8 Debug1Strings[];

extern "C" {
extern EFI_HII_HANDLE gShellDebug1HiiHandle;
// The group's manual file: "Debug1Commands".
const CHAR16 *EFIAPI GetDebug1ManFileName();
}

extern const SHELL_COMMAND_GROUP gShellDebug1Group;
extern const SHELL_COMMAND_STRINGS gShellDebug1Strings;

extern const SHELL_COMMAND_DESCRIPTION gShellEfiCompressCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellEfiDecompressCommand;
inline constexpr SHELL_COMMAND_HANDLER RunEfiCompressCommand = CmdLibCommandEntry<gShellEfiCompressCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunEfiDecompressCommand = CmdLibCommandEntry<gShellEfiDecompressCommand>;
extern const SHELL_COMMAND_DESCRIPTION gShellCompCommand;
inline constexpr SHELL_COMMAND_HANDLER RunCompCommand = CmdLibCommandEntry<gShellCompCommand>;
extern const SHELL_COMMAND_DESCRIPTION gShellDmpStoreCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellSetVarCommand;
inline constexpr SHELL_COMMAND_HANDLER RunDmpStoreCommand = CmdLibCommandEntry<gShellDmpStoreCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunSetVarCommand = CmdLibCommandEntry<gShellSetVarCommand>;
extern const SHELL_COMMAND_DESCRIPTION gShellMmCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellDmemCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellDblkCommand;
inline constexpr SHELL_COMMAND_HANDLER RunMmCommand = CmdLibCommandEntry<gShellMmCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunDmemCommand = CmdLibCommandEntry<gShellDmemCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunDblkCommand = CmdLibCommandEntry<gShellDblkCommand>;
extern const SHELL_COMMAND_DESCRIPTION gShellPciCommand;
inline constexpr SHELL_COMMAND_HANDLER RunPciCommand = CmdLibCommandEntry<gShellPciCommand>;
extern const SHELL_COMMAND_DESCRIPTION gShellLoadPciRomCommand;
inline constexpr SHELL_COMMAND_HANDLER RunLoadPciRomCommand = CmdLibCommandEntry<gShellLoadPciRomCommand>;
extern const SHELL_COMMAND_DESCRIPTION gShellMemMapCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellModeCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellSerModeCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellSetSizeCommand;
inline constexpr SHELL_COMMAND_HANDLER RunMemMapCommand = CmdLibCommandEntry<gShellMemMapCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunModeCommand = CmdLibCommandEntry<gShellModeCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunSerModeCommand = CmdLibCommandEntry<gShellSerModeCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunSetSizeCommand = CmdLibCommandEntry<gShellSetSizeCommand>;
extern const SHELL_COMMAND_DESCRIPTION gShellSmbiosViewCommand;
inline constexpr SHELL_COMMAND_HANDLER RunSmbiosViewCommand = CmdLibCommandEntry<gShellSmbiosViewCommand>;
extern const SHELL_COMMAND_DESCRIPTION gShellEditCommand;
inline constexpr SHELL_COMMAND_HANDLER RunEditCommand = CmdLibCommandEntry<gShellEditCommand>;
