// Numbers: d (signed decimal), u (unsigned decimal), x and X (hexadecimal) and p (pointer).
// The conversion's flags are already set by the engine; this reads the value and lays out the
// digits, sign and padding.
#include "library/print/PrintInternal.h"

inline namespace PRINT_VARIANT {

namespace {

// The argument as the directive reads it: 64-bit with 'L', else the low 32 bits, sign-extended
// unless the number is unsigned.
UINT64 ReadValue(PRINT_ARGUMENTS &Arguments, UINTN Flags) {
  UINT64 Slot = PrintNextArgument(Arguments);
  if ((Flags & PRINT_LONG_ARG) != 0) {
    return Slot;
  }
  if ((Flags & PRINT_UNSIGNED) != 0) {
    return (UINT32)Slot;
  }
  return (UINT64)(INT64)(INT32)(UINT32)Slot;
}

}  // namespace

VOID PrintConvertNumber(PRINT_WRITER &Writer, PRINT_DIRECTIVE &Directive, PRINT_ARGUMENTS &Arguments) {
  UINTN &Flags = Directive.Flags;
  UINT64 Value = ReadValue(Arguments, Flags);
  BOOLEAN Hex = (Flags & PRINT_HEX) != 0;
  if (Hex) {
    Flags &= ~(UINTN)PRINT_THOUSANDS;
  }
  CHAR8 Prefix = 0;
  if ((Flags & PRINT_PLUS_SIGN) != 0) {
    Prefix = '+';
  } else if ((Flags & PRINT_SPACE_SIGN) != 0) {
    Prefix = ' ';
  }
  if ((Flags & PRINT_THOUSANDS) != 0) {
    Directive.Precision = 1;
    Flags &= ~(UINTN)PRINT_ZERO_PAD;
  }
  if ((Flags & PRINT_UNSIGNED) == 0 && (INT64)Value < 0) {
    Flags |= PRINT_PLUS_SIGN;
    Prefix = '-';
    Value = 0 - Value;
  }

  CHAR8 Scratch[PRINT_NESTED_BUFFER_SIZE];
  const CHAR8 *LastDigit = ValueToDigits(Scratch, (INT64)Value, Hex ? 16 : 10);
  UINTN DigitCount = (UINTN)(LastDigit - Scratch);
  if (Value == 0 && Directive.Precision == 0) {
    DigitCount = 0;
  }
  UINTN Count = DigitCount;
  if ((Flags & PRINT_THOUSANDS) != 0 && Count > 0) {
    Count += (Count - 1) / 3;
  }
  if (Prefix != 0) {
    Count++;
    if (Directive.Precision != ~(UINTN)0) {
      Directive.Precision++;
    }
  }
  if ((Flags & (PRINT_ZERO_PAD | PRINT_WIDTH | PRINT_LEFT_ALIGN | PRINT_PRECISION)) == (PRINT_ZERO_PAD | PRINT_WIDTH)) {
    Directive.Precision = Directive.Width;
  }
  Flags |= PRINT_REVERSED_ARG;
  PrintEmitNumber(Writer, Directive, LastDigit, DigitCount, Count, Prefix);
}

}  // namespace PRINT_VARIANT
