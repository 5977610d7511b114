// The groups whose commands are not part of this build yet. Each command is registered with
// NotAvailableCommand, so the name is known (help lists it, the runner finds it) and running it
// says plainly that it is not available. The help ids are those the group's package is to use.
#include "shell/core/registry/CommandGroups.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" {

SHELL_STATUS EFIAPI NotAvailableCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  ShellLibReinit();
  const CHAR16 *Name = u"This command";
  if (BoundShellParameters != nullptr && BoundShellParameters->Argc > 0 && BoundShellParameters->Argv != nullptr &&
      BoundShellParameters->Argv[0] != nullptr) {
    Name = BoundShellParameters->Argv[0];
  }
  ShellLibPrintAt(-1, -1, u"%H%s%N: the command is not available in this build of the shell.\r\n", Name);
  return SHELL_UNSUPPORTED;
}

}  // extern "C"

namespace {

const CHAR16 *EFIAPI ShellCommandsManFile() { return u"ShellCommands"; }

constinit const SHELL_COMMAND_ROW mNetwork1Rows[] = {
    CmdLibMissingRow(u"ping", 0x33, TRUE),
    CmdLibMissingRow(u"ifconfig", 0x34, TRUE),
};

}  // namespace

constinit const SHELL_COMMAND_GROUP gCmdLibUnavailableNetwork1 =
    CmdLibGroup(u"Network1", {0xF3D301BB, 0xF4A5, 0x45A8, {0xB0, 0xB7, 0xFA, 0x99, 0x9C, 0x62, 0x37, 0xAE}}, nullptr,
                u"network1", ShellCommandsManFile, mNetwork1Rows);
