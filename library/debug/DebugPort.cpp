// Debug console output and the assertion report.
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugInternal.h"
#include "library/debug/DebugLib.h"
#include "library/print/PrintLib.h"

namespace {
BOOLEAN mDebugPortProbed = FALSE;
BOOLEAN mDebugPortPresent = FALSE;

// Writes the formatted text in Buffer (terminated within its DEBUG_MESSAGE_BUFFER_SIZE bytes).
VOID WriteMessage(const CHAR8 *Buffer) {
  UINTN Length = 0;
  while (Length < DEBUG_MESSAGE_BUFFER_SIZE - 1 && Buffer[Length] != 0) {
    Length++;
  }
  PortWriteFifo8(DEBUG_PORT, Length, Buffer);
}
}  // namespace

BOOLEAN DebugLevelEnabled(const DEBUG_IMAGE_SETTINGS *Settings, UINTN ErrorLevel) {
  return !Settings->LevelFilter || (ErrorLevel & Settings->LevelMask) != 0;
}

VOID DebugPortVPrint(const DEBUG_IMAGE_SETTINGS *Settings, UINTN ErrorLevel, const CHAR8 *Format,
                     PRINT_VA_LIST Marker) {
  if (!DebugLevelEnabled(Settings, ErrorLevel)) {
    return;
  }
  // Without a console the message is not even formatted.
  if (!DebugPortPresent()) {
    return;
  }
  CHAR8 Buffer[DEBUG_MESSAGE_BUFFER_SIZE];
  Buffer[0] = 0;
  PrintEngine(Buffer, sizeof(Buffer), 0, Format, Marker);
  WriteMessage(Buffer);
}

VOID DebugPortAssertWith(const DEBUG_IMAGE_SETTINGS *Settings, const CHAR8 *FileName, UINTN LineNumber,
                         const CHAR8 *Description) {
  CHAR8 Buffer[DEBUG_MESSAGE_BUFFER_SIZE];
  Buffer[0] = 0;
  AsciiBufferPrint(Buffer, sizeof(Buffer), "ASSERT %a(%Lu): %a\n", FileName, (UINT64)LineNumber, Description);
  if (DebugPortPresent()) {
    WriteMessage(Buffer);
  }
  switch (Settings->AssertAction) {
    case DebugAssertBREAKPOINT:
      // The Shell: stop in the debugger, carry on when resumed.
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

extern "C" {

BOOLEAN DebugPortPresent() {
  if (!mDebugPortProbed) {
    mDebugPortPresent = IoRead8(DEBUG_PORT) == DEBUG_PORT_PROBE_VALUE;
    mDebugPortProbed = TRUE;
  }
  return mDebugPortPresent;
}

VOID DebugPortResetProbe() {
  mDebugPortProbed = FALSE;
  mDebugPortPresent = FALSE;
}

EFIAPI VOID DebugPortPrint(UINTN ErrorLevel, const CHAR8 *Format, ...) {
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  DebugPortVPrint(&gDebugImageSettings, ErrorLevel, Format, Marker);
  PRINT_VA_END(Marker);
}

VOID DebugPortAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description) {
  DebugPortAssertWith(&gDebugImageSettings, FileName, LineNumber, Description);
}

BOOLEAN DebugAssertActive() { return TRUE; }
BOOLEAN DebugPrintActive() { return TRUE; }
BOOLEAN DebugCodeActive() { return TRUE; }

}  // extern "C"
