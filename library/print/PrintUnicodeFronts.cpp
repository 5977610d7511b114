// UTF-16 fronts of the engine: a UTF-16 format into a UTF-16 buffer sized in bytes.
#include "library/debug/DebugLib.h"
#include "library/print/PrintLib.h"

extern "C" {

// The list form converts the byte size to characters and runs the engine with both wide flags; the
// variadic form wraps its arguments in a list and goes through it.
EFIAPI UINTN UnicodeBufferVPrint(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR16 *FormatString,
                                 PRINT_VA_LIST Arguments) {
  ASSERT_TEXT((((UINTN)(StartOfBuffer)) & 0x01) == 0, "(((UINTN) (StartOfBuffer)) & 0x01) == 0");
  ASSERT_TEXT((((UINTN)(FormatString)) & 0x01) == 0, "(((UINTN) (FormatString)) & 0x01) == 0");
  // The division drops an odd last byte: 21 bytes become 10 characters, of which 9 can be text.
  return PrintEngine(StartOfBuffer, BufferSize / sizeof(CHAR16), PRINT_WIDE_FORMAT | PRINT_WIDE_OUTPUT, FormatString,
                     Arguments);
}

EFIAPI UINTN UnicodeBufferPrint(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR16 *FormatString, ...) {
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, FormatString);
  UINTN Count = UnicodeBufferVPrint(StartOfBuffer, BufferSize, FormatString, Marker);
  PRINT_VA_END(Marker);
  return Count;
}

}  // extern "C"
