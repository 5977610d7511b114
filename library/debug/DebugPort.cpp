// Debug console output and the assertion report.
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugInternal.h"
#include "library/debug/DebugLib.h"
#include "library/print/PrintLib.h"

namespace {
BOOLEAN mDebugPortProbed = FALSE;
BOOLEAN mDebugPortPresent = FALSE;

// A message is formatted into one buffer of DEBUG_MESSAGE_BUFFER_SIZE bytes, cut at its last
// character, and written to the port in one transfer at the end.
struct DEBUG_MESSAGE_SINK {
  PRINT_SINK Sink;
  CHAR8 Buffer[DEBUG_MESSAGE_BUFFER_SIZE];
};

BOOLEAN WriteMessage(PRINT_SINK *Sink, UINTN Count) {
  PortWriteFifo8(DEBUG_PORT, Count, BASE_CR(Sink, DEBUG_MESSAGE_SINK, Sink)->Buffer);
  return TRUE;
}

VOID WriteFormatted(const CHAR8 *Format, PRINT_VA_LIST Marker) {
  DEBUG_MESSAGE_SINK Message;
  // Capacity and limit alike, so the buffer is handed on once, when the message is complete.
  Message.Sink = {Message.Buffer, DEBUG_MESSAGE_BUFFER_SIZE - 1, DEBUG_MESSAGE_BUFFER_SIZE - 1, WriteMessage, nullptr,
                  FALSE};
  PrintEngineToSink(&Message.Sink, 0, Format, Marker);
}

EFIAPI VOID WriteReport(const CHAR8 *Format, ...) {
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  WriteFormatted(Format, Marker);
  PRINT_VA_END(Marker);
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
  WriteFormatted(Format, Marker);
}

VOID DebugPortAssertWith(const DEBUG_IMAGE_SETTINGS *Settings, const CHAR8 *FileName, UINTN LineNumber,
                         const CHAR8 *Description) {
  if (DebugPortPresent()) {
    WriteReport("ASSERT %a(%Lu): %a\n", FileName, (UINT64)LineNumber, Description);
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
