// getmtc: prints the next value of the boot services' monotonic counter.
#include "Level3Strings.h"
#include "library/globals/UefiGlobals.h"
#include "shell/commands/script-files-config-network/level3/Level3Internal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {
constinit SHELL_OPTION_ITEM mNoOptions[] = {{nullptr, OptionEnd}};
}  // namespace

extern "C" SHELL_STATUS EFIAPI RunGetMtcCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  SHELL_ARG_PACKAGE *Package;
  SHELL_STATUS Result;
  if (!Level3Start(u"getmtc", mNoOptions, FALSE, FALSE, FALSE, &Package, &Result)) {
    return Result;
  }
  if (ShellLibArgPositional(Package, 1) != nullptr) {
    Level3Print(STR_GEN_TOO_MANY, u"getmtc");
    Result = SHELL_INVALID_PARAMETER;
  } else {
    UINT64 Count = 0;
    EFI_STATUS Status = gBS->GetNextMonotonicCount(&Count);
    if (Status == EFI_SECURITY_VIOLATION) {
      Result = SHELL_SECURITY_VIOLATION;
    } else if (EFI_ERROR(Status)) {
      Result = SHELL_DEVICE_ERROR;
    } else {
      Level3Print(STR_GET_MTC_OUTPUT, Count);
      Result = SHELL_SUCCESS;
    }
  }
  ShellLibFreeArgs(Package);
  return Result;
}
