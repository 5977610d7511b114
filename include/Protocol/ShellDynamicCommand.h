// Shell dynamic command protocol (UEFI Shell 2.2): a command that another image installs. The
// shell finds it by CommandName, lists it in help and runs Handler with the shell's parameters
// instance and shell protocol.
#pragma once

#include "Protocol/Shell.h"
#include "Protocol/ShellParameters.h"
#include "Shell/ShellStatus.h"
#include "Uefi/UefiTables.h"

inline constexpr EFI_GUID gEfiShellDynamicCommandProtocolGuid = {
    0x3C7200E9, 0x005F, 0x4EA4, {0x87, 0xDE, 0xA3, 0xDF, 0xAC, 0x8A, 0x27, 0xC3}};

struct EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL;

typedef SHELL_STATUS(EFIAPI *EFI_SHELL_DYNAMIC_COMMAND_HANDLER)(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This,
                                                                EFI_SYSTEM_TABLE *SystemTable,
                                                                EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters,
                                                                EFI_SHELL_PROTOCOL *Shell);
// The command's help text in the best match for Language (an RFC 4646 code, or NULL for the
// default), as a pool string that the caller frees; NULL when there is none.
typedef CHAR16 *(EFIAPI *EFI_SHELL_DYNAMIC_COMMAND_GET_HELP)(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This,
                                                             const CHAR8 *Language);

struct EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL {
  const CHAR16 *CommandName;
  EFI_SHELL_DYNAMIC_COMMAND_HANDLER Handler;
  EFI_SHELL_DYNAMIC_COMMAND_GET_HELP GetHelp;
};
static_assert(offsetof(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL, Handler) == 8, "Handler");
static_assert(sizeof(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL) == 24, "dynamic command protocol");
