// Host tests and fuzzers only: calls PrintEngine (or PrintEngineToSink) with its arguments given
// directly, the way the library's own variadic fronts do.
#pragma once

#include "library/print/PrintLib.h"

inline EFIAPI UINTN CallPrintEngine(VOID *Buffer, UINTN BufferSize, UINTN Flags, const VOID *Format, ...) {
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  UINTN Count = PrintEngine(Buffer, BufferSize, Flags, Format, Marker);
  PRINT_VA_END(Marker);
  return Count;
}

inline EFIAPI UINTN CallPrintEngineToSink(PRINT_SINK *Sink, UINTN Flags, const VOID *Format, ...) {
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  UINTN Count = PrintEngineToSink(Sink, Flags, Format, Marker);
  PRINT_VA_END(Marker);
  return Count;
}
