// Console output: the current text mode answers for its size, and text reaches the screen.
#include "Protocol/SimpleTextOut.h"
#include "library/globals/UefiGlobals.h"
#include "tests/images/HostPlatformCheck/CheckRun.h"

extern "C" EFI_STATUS CheckConsole(CHECK_RUN *Run) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  if (Out == nullptr || Out->Mode == nullptr) {
    return CheckFail(Run, EFI_NOT_FOUND, u"no console output");
  }
  UINTN Columns = 0, Rows = 0;
  EFI_STATUS Status = Out->QueryMode(Out, static_cast<UINTN>(Out->Mode->Mode), &Columns, &Rows);
  if (EFI_ERROR(Status)) {
    return CheckFail(Run, Status, u"console mode %d cannot be queried: %r", Out->Mode->Mode, Status);
  }
  CheckSay(u"console: %lu columns, %lu rows\n", Columns, Rows);
  return EFI_SUCCESS;
}
