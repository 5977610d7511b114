// getmtc: prints the next value of the boot services' monotonic counter.
#include "Level3Strings.h"
#include "library/globals/UefiGlobals.h"
#include "shell/commands/script-files-config-network/level3/Level3Internal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Each successful call advances the counter, so two runs print different values.
SHELL_STATUS RunGetMtc(const SHELL_COMMAND_CALL *Call) {
  UINT64 Count = 0;
  EFI_STATUS Status = gBS->GetNextMonotonicCount(&Count);
  // Passed on as a status of its own; other errors become SHELL_DEVICE_ERROR. Neither case prints
  // anything.
  if (Status == EFI_SECURITY_VIOLATION) {
    return SHELL_SECURITY_VIOLATION;
  }
  if (EFI_ERROR(Status)) {
    return SHELL_DEVICE_ERROR;
  }
  CmdLibPrint(STR_GET_MTC_OUTPUT, Count);
  return SHELL_SUCCESS;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellGetMtcCommand = {
    u"getmtc", nullptr, 0, 0, SHELL_COMMAND_NO_COLLATION, &gShellLevel3Strings, RunGetMtc};
