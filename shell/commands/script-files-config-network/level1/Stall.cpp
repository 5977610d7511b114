// stall time: waits the given number of microseconds through the boot services.
#include "Level1Strings.h"
#include "library/globals/UefiGlobals.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" SHELL_STATUS EFIAPI RunStallCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  SHELL_ARG_PACKAGE *Package;
  SHELL_STATUS Result;
  if (!Level1Start(u"stall", gLevel1NoOptions, &Package, &Result)) {
    return Result;
  }
  const CHAR16 *TimeText = ShellLibArgPositional(Package, 1);
  UINT64 Microseconds = 0;
  if (ShellLibArgPositional(Package, 2) != nullptr) {
    LEVEL1_PRINT(STR_GEN_TOO_MANY, u"stall");
    Result = SHELL_INVALID_PARAMETER;
  } else if (TimeText == nullptr) {
    LEVEL1_PRINT(STR_GEN_TOO_FEW, u"stall");
    Result = SHELL_INVALID_PARAMETER;
  } else if (!Level1ReadNumber(TimeText, &Microseconds)) {
    LEVEL1_PRINT(STR_GEN_PARAM_INV, u"stall", TimeText);
    Result = SHELL_INVALID_PARAMETER;
  } else if (EFI_ERROR(gBS->Stall((UINTN)Microseconds))) {
    LEVEL1_PRINT(STR_STALL_FAILED, u"stall");
    Result = SHELL_DEVICE_ERROR;
  } else {
    Result = SHELL_SUCCESS;
  }
  ShellLibFreeArgs(Package);
  return Result;
}
