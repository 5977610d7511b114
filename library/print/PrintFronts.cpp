// ASCII fronts of the engine: into a caller's buffer and into the engine's own scratch texts.
#include "library/print/PrintLib.h"

extern "C" {

EFIAPI UINTN PrintEngineNested(CHAR8 *Buffer, const CHAR8 *Format, ...) {
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  UINTN Count = PrintEngine(Buffer, PRINT_NESTED_BUFFER_SIZE, 0, Format, Marker);
  PRINT_VA_END(Marker);
  return Count;
}

EFIAPI UINTN AsciiBufferPrint(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...) {
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  UINTN Count = PrintEngine(Buffer, BufferSize, 0, Format, Marker);
  PRINT_VA_END(Marker);
  return Count;
}

}  // extern "C"
