// bcfg: shows and edits the firmware's boot and driver options (Boot####, Driver####, their order
// lists BootOrder and DriverOrder, and Key#### hot keys) from the shell, with a string package of
// its own.
//
// The group hands the shell core two tables for the image's list (CommandGroups.h): bcfg under
// the profile "Debug1", and under "Install1", which registers only when the first did not.
// Registration adds BcfgStrings under gShellBcfgPackageListGuid and keeps its handle in
// gShellBcfgHiiHandle. The runner calls the handler with a NULL image handle:
//
//   CmdLibRegisterGroup (ImageHandle, &gShellBcfgGroup);
//   SHELL_STATUS Result = RunBcfgCommand (NULL, gST);   // "bcfg boot dump -v", say
#pragma once

#include "Protocol/Hii.h"
#include "Shell/ShellStatus.h"
#include "Uefi/Uefi.h"
#include "shell/core/registry/CommandRegistry.h"

struct SHELL_COMMAND_GROUP;

inline constexpr EFI_GUID gShellBcfgPackageListGuid = {
    0x5F5F605D, 0x1583, 0x4A2D, {0xA6, 0xB2, 0xEB, 0x12, 0xDA, 0xB4, 0xA2, 0xB6}};

// The generated string package (4-byte length prefix, then the package; BcfgStrings.h).
extern const UINT8 BcfgStrings[];

extern "C" {

extern EFI_HII_HANDLE gShellBcfgHiiHandle;

// bcfg's manual file: "ShellCommands".
const CHAR16 *EFIAPI GetBcfgManFileName();

}  // extern "C"

// The tables: under "Debug1", and under "Install1" only when bcfg is not registered yet.
extern const SHELL_COMMAND_GROUP gShellBcfgGroup;
extern const SHELL_COMMAND_GROUP gShellBcfgInstallGroup;

extern const SHELL_COMMAND_STRINGS gShellBcfgStrings;

extern const SHELL_COMMAND_DESCRIPTION gShellBcfgCommand;
inline constexpr SHELL_COMMAND_HANDLER RunBcfgCommand = CmdLibCommandEntry<gShellBcfgCommand>;
