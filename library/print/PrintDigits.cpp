// The digit and fill steps of the engine, and the small decimal-text helper built on them.
#include "library/debug/DebugLib.h"
#include "library/print/PrintLib.h"

namespace {
// Turns integers into digits and writes runs of a fill character. ValueToDigits stores the digits
// least significant first above a zero byte, so a caller such as DecimalValueToBuffer reads from
// the returned pointer down to the start of the scratch.
constexpr CHAR8 mDigits[] = "0123456789ABCDEF";
}  // namespace

extern "C" {

CHAR8 *ValueToDigits(CHAR8 *Scratch, INT64 Value, UINTN Radix) {
  ASSERT(Radix >= 2 && Radix <= 16);
  *Scratch = 0;
  if (Radix < 2 || Radix > 16) {
    return Scratch;
  }
  UINT64 Remaining = (UINT64)Value;
  // The body runs at least once, so 0 still yields the digit '0'.
  do {
    *++Scratch = mDigits[Remaining % Radix];
    Remaining /= Radix;
  } while (Remaining != 0);
  return Scratch;
}

CHAR8 *PrintFillChars(CHAR8 *Buffer, CHAR8 *EndBuffer, INTN Count, UINTN Character, UINTN Increment) {
  for (INTN Index = 0; Index < Count && Buffer < EndBuffer; Index++) {
    *Buffer = (CHAR8)Character;
    if (Increment != 1) {
      Buffer[1] = (CHAR8)(Character >> 8);
    }
    Buffer += Increment;
  }
  return Buffer;
}

EFI_STATUS DecimalValueToBuffer(CHAR16 *Buffer, INT64 Value) {
  const UINTN BufferSize = 3 * sizeof(CHAR16);
  const UINTN Increment = sizeof(CHAR16);
  ASSERT(Buffer != ((void *)0));
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR8 Scratch[PRINT_NESTED_BUFFER_SIZE];
  // Negating as unsigned keeps the smallest INT64 well defined; its magnitude 2^63 fits in UINT64.
  UINT64 Magnitude = Value < 0 ? 0 - (UINT64)Value : (UINT64)Value;
  CHAR8 *Digit = ValueToDigits(Scratch, (INT64)Magnitude, 10);
  UINTN Width = (UINTN)(Digit - Scratch) + (Value < 0 ? 1 : 0);
  // Three UTF-16 units include the terminator, so 99 and -9 fit but 100 and -10 do not.
  if (BufferSize < (Width + 1) * Increment) {
    ASSERT_TEXT(FALSE, "(BufferSize >= (Width + 1) * Increment)");
    return EFI_BUFFER_TOO_SMALL;
  }
  UINTN Index = 0;
  if (Value < 0) {
    Buffer[Index++] = u'-';
  }
  for (; Digit > Scratch; Digit--) {
    Buffer[Index++] = (CHAR16)*Digit;
  }
  Buffer[Index] = 0;
  return EFI_SUCCESS;
}

}  // extern "C"
