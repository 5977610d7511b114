// Debug console output and the assertion report.
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/print/PrintLib.h"

namespace {
BOOLEAN mDebugPortProbed = FALSE;
BOOLEAN mDebugPortPresent = FALSE;

UINTN AsciiLength(const CHAR8 *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return Length;
}
}  // namespace

extern "C" {

BOOLEAN DebugPortPresent() {
  if (!mDebugPortProbed) {
    mDebugPortProbed = TRUE;
    mDebugPortPresent = IoRead8(DEBUG_PORT) == DEBUG_PORT_PROBE_VALUE;
  }
  return mDebugPortPresent;
}

VOID DebugPortResetProbe() {
  mDebugPortProbed = FALSE;
  mDebugPortPresent = FALSE;
}

EFIAPI VOID DebugPortPrint(UINTN ErrorLevel, const CHAR8 *Format, ...) {
  if (gDebugImageSettings.LevelFilter && (ErrorLevel & gDebugImageSettings.LevelMask) == 0) {
    return;
  }
  if (!DebugPortPresent()) {
    return;
  }
  CHAR8 Buffer[DEBUG_MESSAGE_BUFFER_SIZE];
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  PrintEngine(Buffer, sizeof(Buffer), 0, Format, Marker);
  PRINT_VA_END(Marker);
  PortWriteFifo8(DEBUG_PORT, AsciiLength(Buffer), Buffer);
}

VOID DebugPortAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description) {
  CHAR8 Buffer[DEBUG_MESSAGE_BUFFER_SIZE];
  AsciiBufferPrint(Buffer, sizeof(Buffer), "ASSERT %a(%Lu): %a\n", FileName, (UINT64)LineNumber, Description);
  if (DebugPortPresent()) {
    PortWriteFifo8(DEBUG_PORT, AsciiLength(Buffer), Buffer);
  }
  switch (gDebugImageSettings.AssertAction) {
    case DebugAssertBREAKPOINT:
      CpuBreakpoint();
      break;
#if KAPU_HOST_BUILD
    case DebugAssertRECORD:
      DebugAssertRecord(FileName, LineNumber, Description);
      break;
#endif
    case DebugAssertDEADLOOP:
    default:
      CpuDeadLoop();
  }
}

BOOLEAN DebugAssertActive() { return TRUE; }
BOOLEAN DebugPrintActive() { return TRUE; }
BOOLEAN DebugCodeActive() { return TRUE; }

}  // extern "C"
