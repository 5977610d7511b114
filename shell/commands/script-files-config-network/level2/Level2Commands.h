// The Level2 commands map and vol, and the Level2 string package they print from.
//
// The command group registration adds Level2Strings (package list gShellLevel2PackageListGuid)
// and registers each handler with CmdLibRegisterCommand, the package's HII handle as its help
// handle; the handlers print from the package registered with their own command. The runner
// calls them with a NULL image handle:
//
//   EFI_HII_HANDLE Hii = HiiPackagesAdd (&gShellLevel2PackageListGuid, ImageHandle, Level2Strings, NULL);
//   CmdLibRegisterCommand (u"map", RunMapCommand, GetLevel2ManFileName, u"", TRUE, Hii, STR_GET_HELP_MAP);
//
// map lists, deletes, rebuilds and assigns the shell's map names (through the shell protocol and
// the maps of the shell core); vol shows a volume's label, size and free space and sets or
// deletes the label.
#pragma once

#include "Protocol/Hii.h"
#include "Shell/ShellStatus.h"
#include "Uefi/Uefi.h"

inline constexpr EFI_GUID gShellLevel2PackageListGuid = {
    0xF95A7CCC, 0x4C55, 0x4426, {0xA7, 0xB4, 0xDC, 0x89, 0x61, 0x95, 0x0B, 0xAE}};

// The generated string package (4-byte length prefix, then the package; Level2Strings.h).
extern const UINT8 Level2Strings[];

extern "C" {

SHELL_STATUS EFIAPI RunMapCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI RunVolCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI RunLsCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI RunCdCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI RunMkDirCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI RunAttribCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI RunSetCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI RunParseCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI RunResetCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI RunLoadCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

}  // extern "C"
