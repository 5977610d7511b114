// stall time: waits the given number of microseconds through the boot services.
#include "Level1Strings.h"
#include "library/globals/UefiGlobals.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Turns the command's one word into a number and hands it to the boot service, which returns after
// the wait. A word that is no number is reported before any wait starts, and a failing service
// gives a device error.
SHELL_STATUS RunStall(const SHELL_COMMAND_CALL *Call) {
  const CHAR16 *TimeText = ShellLibArgPositional(Call->Package, 1);
  UINT64 Microseconds = 0;
  if (!Level1ReadNumber(TimeText, &Microseconds)) {
    CmdLibPrint(STR_GEN_PARAM_INV, u"stall", TimeText);
    return SHELL_INVALID_PARAMETER;
  }
  if (EFI_ERROR(gBS->Stall((UINTN)Microseconds))) {
    CmdLibPrint(STR_STALL_FAILED, u"stall");
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellStallCommand = {
    u"stall", nullptr, 1, 1, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel1Strings, RunStall};
