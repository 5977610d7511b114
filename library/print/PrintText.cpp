// Texts: a (ASCII string), s and S (UTF-16 string), c (one UTF-16 character), and the
// character of an unknown conversion, which prints itself.
#include "library/print/PrintInternal.h"

inline namespace PRINT_VARIANT {

namespace {
constexpr CHAR8 mNullString[] = "<null string>";
}  // namespace

const UINT8 *PrintNextPointerOrNullText(PRINT_WRITER &Writer, PRINT_DIRECTIVE &Directive, PRINT_ARGUMENTS &Arguments,
                                        const CHAR8 *NullText) {
  const UINT8 *Pointer = (const UINT8 *)PrintNextPointer(Arguments);
  if (Pointer == nullptr) {
    PrintEmitAsciiString(Writer, Directive, NullText);
  }
  return Pointer;
}

VOID PrintConvertString(PRINT_WRITER &Writer, PRINT_DIRECTIVE &Directive, PRINT_ARGUMENTS &Arguments) {
  const UINT8 *Text = PrintNextPointerOrNullText(Writer, Directive, Arguments, mNullString);
  if (Text == nullptr) {
    return;
  }
  if (Directive.Conversion == 'a') {
    PrintEmitAsciiString(Writer, Directive, (const CHAR8 *)Text);
    return;
  }
  Directive.Flags |= PRINT_WIDE_ARG;
  if ((Directive.Flags & PRINT_PRECISION) == 0) {
    Directive.Precision = 0;
  }
  PrintEmitText(Writer, Directive, PRINT_TEXT{Text, sizeof(CHAR16)});
}

// A one-character text. It keeps the default precision of 1, so the character 0 (an empty
// text) still fills one position with a blank.
VOID PrintConvertCharacter(PRINT_WRITER &Writer, PRINT_DIRECTIVE &Directive, CHAR16 Character) {
  CHAR16 Text[2] = {Character, 0};
  Directive.Flags |= PRINT_WIDE_ARG;
  PrintEmitText(Writer, Directive, PRINT_TEXT{(const UINT8 *)Text, sizeof(CHAR16)});
}

}  // namespace PRINT_VARIANT
