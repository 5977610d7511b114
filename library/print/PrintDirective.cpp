// Reading a directive: flags, width, precision and '*' arguments up to the conversion character.
#include "library/print/PrintInternal.h"

// Reads what follows a '%', gathering flags and numbers in a PRINT_DIRECTIVE until a conversion
// character appears, and writes line ends in one normal form. The parser leaves the format on the
// conversion character, whereas PrintLineEnd moves past what it handled. A '*' takes its argument
// during parsing, before the conversion takes its own.
inline namespace PRINT_VARIANT {

namespace {

// Sets the precision once '.' was seen, the width otherwise.
VOID SetNumber(PRINT_DIRECTIVE &Directive, UINTN Value) {
  if ((Directive.Flags & PRINT_PRECISION) != 0) {
    Directive.Precision = Value;
  } else {
    Directive.Width = Value;
    Directive.Flags |= PRINT_WIDTH;
  }
}

// A decimal number of the format; saturates instead of wrapping.
UINTN ReadNumber(PRINT_FORMAT &Format) {
  UINTN Value = 0;
  for (CHAR16 Character = Format.Peek(); Character >= '0' && Character <= '9'; Character = Format.Peek()) {
    UINTN Digit = (UINTN)(Character - '0');
    // The test comes before the multiplication, so the product cannot wrap.
    Value = Value > (~(UINTN)0 - Digit) / 10 ? ~(UINTN)0 : Value * 10 + Digit;
    Format.Advance();
  }
  return Value;
}

}  // namespace

BOOLEAN PrintParseDirective(PRINT_FORMAT &Format, PRINT_ARGUMENTS &Arguments, UINTN CallerFlags,
                            PRINT_DIRECTIVE &Directive) {
  Directive.Flags = CallerFlags;
  Directive.Width = 0;
  Directive.Precision = 1;
  for (;;) {
    CHAR16 Character = Format.Peek();
    switch (Character) {
      case 0:
        // The format ended inside the directive; the engine then stops, so "ab%-5" prints just
        // "ab".
        return FALSE;
      case '.':
        Directive.Flags |= PRINT_PRECISION;
        Directive.Precision = 0;
        break;
      case '-':
        Directive.Flags |= PRINT_LEFT_ALIGN;
        break;
      case '+':
        Directive.Flags |= PRINT_PLUS_SIGN;
        break;
      case ' ':
        Directive.Flags |= PRINT_SPACE_SIGN;
        break;
      case ',':
        Directive.Flags |= PRINT_THOUSANDS;
        break;
      case 'L':
      case 'l':
        Directive.Flags |= PRINT_LONG_ARG;
        break;
      case '*':
        SetNumber(Directive, (UINTN)PrintNextArgument(Arguments));
        break;
      case '0':
        // A leading 0 as in "%05d" asks for zero padding; after '.' it is only a digit.
        if ((Directive.Flags & PRINT_PRECISION) == 0) {
          Directive.Flags |= PRINT_ZERO_PAD;
        }
        [[fallthrough]];
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        SetNumber(Directive, ReadNumber(Format));
        // ReadNumber already moved past the digits, so the shared Advance below would lose a
        // character.
        continue;
      default:
        Directive.Conversion = Character;
        return TRUE;
    }
    Format.Advance();
  }
}

VOID PrintLineEnd(PRINT_FORMAT &Format, PRINT_WRITER &Writer) {
  CHAR16 First = Format.Peek();
  CHAR16 Second = Format.Peek(1);
  if (First == '\r' && Second != '\n') {
    PrintWriterPut(Writer, '\r');
    Format.Advance();
    return;
  }
  PrintWriterPut(Writer, '\r');
  PrintWriterPut(Writer, '\n');
  Format.Advance();
  // Either order of the pair counts as one line end; in "\n\n" the second is left for the next
  // call.
  if ((First == '\n' && Second == '\r') || First == '\r') {
    Format.Advance();
  }
}

}  // namespace PRINT_VARIANT
