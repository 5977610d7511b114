// The engine's inner parts: format reading, argument reading, the parsed directive, the common
// emitter and one converter per conversion kind.
#pragma once

#include "library/print/PrintLib.h"
#include "library/print/PrintWriter.h"

inline namespace PRINT_VARIANT {

// The only flags a caller may pass; they are all that is kept from one directive to the next.
#define PRINT_CALLER_FLAGS (PRINT_WIDE_OUTPUT | PRINT_WIDE_FORMAT | PRINT_COUNT_ONLY)

// One character of a text of CharacterSize-byte characters. Reads bytes, so a text at any
// address is read without an unaligned access.
inline CHAR16 PrintCharacterAt(const UINT8 *Position, UINTN CharacterSize) {
  if (CharacterSize == 1) {
    return Position[0];
  }
  return (CHAR16)(Position[0] | (Position[1] << 8));
}

// The format as it is read: ASCII or UTF-16 characters.
struct PRINT_FORMAT {
  const UINT8 *Position;
  UINTN CharacterSize;

  CHAR16 Peek(UINTN Ahead = 0) const {
#if PRINT_WIDE_PATHS
    return PrintCharacterAt(Position + Ahead * CharacterSize, CharacterSize);
#else
    return Position[Ahead];
#endif
  }
  VOID Advance() { Position += CharacterSize; }
};

// The arguments, consumed in order as 64-bit slots.
struct PRINT_ARGUMENTS {
  PRINT_VA_LIST List;
};

inline UINT64 PrintNextArgument(PRINT_ARGUMENTS &Arguments) { return PRINT_VA_ARG(Arguments.List, UINT64); }

inline const VOID *PrintNextPointer(PRINT_ARGUMENTS &Arguments) {
  return (const VOID *)(UINTN)PrintNextArgument(Arguments);
}

// A directive after its flags, width and precision; Conversion is the character that ends it.
struct PRINT_DIRECTIVE {
  UINTN Flags;
  UINTN Width;
  UINTN Precision;
  CHAR16 Conversion;
};

// A terminated text to emit: ASCII (CharacterSize 1) or UTF-16 (CharacterSize 2).
struct PRINT_TEXT {
  const UINT8 *Characters;
  UINTN CharacterSize;
};

// Reads the directive after a '%'. Returns FALSE when the format ends inside it; otherwise the
// format is left on the conversion character.
BOOLEAN PrintParseDirective(PRINT_FORMAT &Format, PRINT_ARGUMENTS &Arguments, UINTN CallerFlags,
                            PRINT_DIRECTIVE &Directive);

// Writes a line end for the '\n' or '\r' the format is on, and steps past what it consumed.
VOID PrintLineEnd(PRINT_FORMAT &Format, PRINT_WRITER &Writer);

// Emits Count characters of a number: the optional prefix, then the digits read backwards from
// LastDigit, with a comma between groups of three when PRINT_THOUSANDS is set. Directive holds
// the final width and precision.
VOID PrintEmitNumber(PRINT_WRITER &Writer, const PRINT_DIRECTIVE &Directive, const CHAR8 *LastDigit, UINTN DigitCount,
                     UINTN Count, CHAR8 Prefix);
// Emits a text with the width and precision of Directive (precision: minimum length, and with
// PRINT_PRECISION also the maximum number of characters taken).
VOID PrintEmitText(PRINT_WRITER &Writer, const PRINT_DIRECTIVE &Directive, PRINT_TEXT Text);

// Converters, one per conversion kind; each reads its argument and emits the item.
VOID PrintConvertNumber(PRINT_WRITER &Writer, PRINT_DIRECTIVE &Directive, PRINT_ARGUMENTS &Arguments);
VOID PrintConvertString(PRINT_WRITER &Writer, PRINT_DIRECTIVE &Directive, PRINT_ARGUMENTS &Arguments);
VOID PrintConvertCharacter(PRINT_WRITER &Writer, PRINT_DIRECTIVE &Directive, CHAR16 Character);
VOID PrintConvertGuid(PRINT_WRITER &Writer, PRINT_DIRECTIVE &Directive, PRINT_ARGUMENTS &Arguments);
VOID PrintConvertTime(PRINT_WRITER &Writer, PRINT_DIRECTIVE &Directive, PRINT_ARGUMENTS &Arguments);
VOID PrintConvertStatus(PRINT_WRITER &Writer, PRINT_DIRECTIVE &Directive, PRINT_ARGUMENTS &Arguments);

// Emits an ASCII text as a string item (no minimum length unless '.' was given).
VOID PrintEmitAsciiString(PRINT_WRITER &Writer, PRINT_DIRECTIVE &Directive, const CHAR8 *Text);

// The pointer argument of a text, GUID or time; for a NULL pointer it prints NullText in its
// place and gives NULL.
const UINT8 *PrintNextPointerOrNullText(PRINT_WRITER &Writer, PRINT_DIRECTIVE &Directive, PRINT_ARGUMENTS &Arguments,
                                        const CHAR8 *NullText);

// The text of a status from the status table, NULL for a value the table does not name.
const CHAR8 *PrintStatusText(EFI_STATUS Status);

}  // namespace PRINT_VARIANT
