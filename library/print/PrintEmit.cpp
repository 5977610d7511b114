// Emitting one item: alignment blanks, the sign or blank prefix, zeros or blanks up to the
// precision, then the characters.
#include "library/print/PrintInternal.h"

// Lays out one number or text in a fixed order: leading blanks when right-aligned, a number's
// prefix, the fill up to the precision, the characters, then trailing blanks when left-aligned.
// Numbers fill the precision with zeros and texts with blanks. All output goes through the writer,
// and the character loops end once it is full.
inline namespace PRINT_VARIANT {

namespace {

// Without PRINT_WIDTH neither alignment test holds, so no width padding is written.
BOOLEAN RightAligned(const PRINT_DIRECTIVE &Directive) {
  return (Directive.Flags & (PRINT_WIDTH | PRINT_LEFT_ALIGN)) == PRINT_WIDTH;
}

BOOLEAN LeftAligned(const PRINT_DIRECTIVE &Directive) {
  return (Directive.Flags & (PRINT_WIDTH | PRINT_LEFT_ALIGN)) == (PRINT_WIDTH | PRINT_LEFT_ALIGN);
}

// Blanks that fill the width beyond Precision characters.
VOID PadWidth(PRINT_WRITER &Writer, const PRINT_DIRECTIVE &Directive, UINTN Precision) {
  if (Directive.Width > Precision) {
    PrintWriterFill(Writer, Directive.Width - Precision, ' ');
  }
}

// Characters of the text up to its terminator, at most Limit.
UINTN TextLength(PRINT_TEXT Text, UINTN Limit) {
  UINTN Length = 0;
  const UINT8 *Position = Text.Characters;
  // Limit is tested before the read, so a text with a precision needs no terminator within that
  // length.
  while (Length < Limit && PrintCharacterAt(Position, Text.CharacterSize) != 0) {
    Length++;
    Position += Text.CharacterSize;
  }
  return Length;
}

}  // namespace

// LastDigit points at the most significant digit, as ValueToDigits returns it, and is read
// downwards. Count, not DigitCount, decides the padding.
VOID PrintEmitNumber(PRINT_WRITER &Writer, const PRINT_DIRECTIVE &Directive, const CHAR8 *LastDigit, UINTN DigitCount,
                     UINTN Count, CHAR8 Prefix) {
  UINTN Precision = Directive.Precision > Count ? Directive.Precision : Count;
  if (RightAligned(Directive)) {
    PadWidth(Writer, Directive, Precision);
  }
  if (Prefix != 0) {
    PrintWriterPut(Writer, (UINTN)Prefix);
  }
  PrintWriterFill(Writer, Precision - Count, '0');
  BOOLEAN Commas = (Directive.Flags & PRINT_THOUSANDS) != 0;
  for (UINTN Index = 0; Index < DigitCount && !PrintWriterFull(Writer); Index++) {
    // The digits still to come decide the comma: in 1234567 it goes before the 2 (six left) and
    // the 5 (three left).
    if (Commas && Index > 0 && (DigitCount - Index) % 3 == 0) {
      PrintWriterPut(Writer, ',');
    }
    PrintWriterPut(Writer, (UINTN)(UINT8)LastDigit[-(INTN)Index]);
  }
  if (LeftAligned(Directive)) {
    PadWidth(Writer, Directive, Precision);
  }
}

VOID PrintEmitText(PRINT_WRITER &Writer, const PRINT_DIRECTIVE &Directive, PRINT_TEXT Text) {
  // With "abc", "%.2a" stops at "ab", while "%.5a" gives two blanks and then "abc".
  UINTN Limit = (Directive.Flags & PRINT_PRECISION) != 0 ? Directive.Precision : ~(UINTN)0;
  UINTN Length = TextLength(Text, Limit);
  UINTN Precision = Directive.Precision > Length ? Directive.Precision : Length;
  if (RightAligned(Directive)) {
    PadWidth(Writer, Directive, Precision);
  }
  PrintWriterFill(Writer, Precision - Length, ' ');
  const UINT8 *Position = Text.Characters;
  for (UINTN Index = 0; Index < Length && !PrintWriterFull(Writer); Index++) {
    PrintWriterPut(Writer, PrintCharacterAt(Position, Text.CharacterSize));
    Position += Text.CharacterSize;
  }
  if (LeftAligned(Directive)) {
    PadWidth(Writer, Directive, Precision);
  }
}

VOID PrintEmitAsciiString(PRINT_WRITER &Writer, PRINT_DIRECTIVE &Directive, const CHAR8 *Text) {
  if ((Directive.Flags & PRINT_PRECISION) == 0) {
    // The parser's default precision of 1 would turn an empty string into one blank. This changes
    // the caller's directive.
    Directive.Precision = 0;
  }
  PrintEmitText(Writer, Directive, PRINT_TEXT{(const UINT8 *)Text, 1});
}

}  // namespace PRINT_VARIANT
