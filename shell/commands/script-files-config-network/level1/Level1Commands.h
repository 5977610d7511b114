// The Level1 commands exit and stall, and the Level1 string package they print from.
//
// The command group registration adds Level1Strings (package list gShellLevel1PackageListGuid),
// keeps its handle in gShellLevel1HiiHandle and registers the handlers with CmdLibRegisterCommand;
// the runner then calls them with a NULL image handle:
//
//   gShellLevel1HiiHandle = HiiPackagesAdd (&gShellLevel1PackageListGuid, ImageHandle, Level1Strings, NULL);
//   CmdLibRegisterCommand (u"exit", RunExitCommand, ManFileGetter, u"", TRUE, gShellLevel1HiiHandle, 0x10);
//
// exit records an exit request (CmdLibToggleExit) that the main loop or the script runner acts on;
// stall waits through the boot services' Stall.
#pragma once

#include "Protocol/Hii.h"
#include "Shell/ShellStatus.h"
#include "Uefi/Uefi.h"

inline constexpr EFI_GUID gShellLevel1PackageListGuid = {
    0xDEC5DAA4, 0x6781, 0x4820, {0x9C, 0x63, 0xA7, 0xB0, 0xE4, 0xF1, 0xDB, 0x31}};

// The generated string package (4-byte length prefix, then the package; Level1Strings.h).
extern const UINT8 Level1Strings[];

extern "C" {

extern EFI_HII_HANDLE gShellLevel1HiiHandle;

SHELL_STATUS EFIAPI RunExitCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI RunStallCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

}  // extern "C"
