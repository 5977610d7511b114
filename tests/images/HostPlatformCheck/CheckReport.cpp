// Reporting for HostPlatformCheck: lines on the console and the debug log, and the first failure.
#include "library/debug/DebugLib.h"
#include "library/print/PrintLib.h"
#include "tests/images/HostPlatformCheck/CheckRun.h"

extern "C" {

EFIAPI EFI_STATUS CheckFail(CHECK_RUN *Run, EFI_STATUS Status, const CHAR16 *Format, ...) {
  if (!EFI_ERROR(Run->Status)) {
    PRINT_VA_LIST Marker;
    PRINT_VA_START(Marker, Format);
    UnicodeBufferVPrint(Run->Failure, sizeof Run->Failure, Format, Marker);
    PRINT_VA_END(Marker);
    Run->Status = EFI_ERROR(Status) ? Status : EFI_ABORTED;
  }
  return Run->Status;
}

EFIAPI VOID CheckSay(const CHAR16 *Format, ...) {
  CHAR16 Line[CHECK_TEXT_SIZE];
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  UnicodeBufferVPrint(Line, sizeof Line, Format, Marker);
  PRINT_VA_END(Marker);
  ConsolePrint(u"%s", Line);
  DEBUG((DEBUG_INFO, "HostPlatformCheck: %s", Line));
}

}  // extern "C"
