// Number texts of command arguments: the number test, the converters, and the option-shape test
// that depends on them.
#include "library/debug/DebugLib.h"
#include "shell/core/arguments/ShellArguments.h"

namespace {

constexpr UINT64 MaxUint64 = ~(UINT64)0;

BOOLEAN IsDecimalDigit(CHAR16 Char) { return Char >= u'0' && Char <= u'9'; }

UINT64 DigitValue(CHAR16 Char) {
  if (IsDecimalDigit(Char)) {
    return Char - u'0';
  }
  if (Char >= u'a' && Char <= u'f') {
    return Char - u'a' + 10;
  }
  return Char - u'A' + 10;
}

const CHAR16 *SkipBlanksAndTabs(const CHAR16 *Text) {
  while (*Text == u' ' || *Text == u'\t') {
    Text++;
  }
  return Text;
}

// Reads digits of Base from Text (already known to be a number) until the first other
// character, or the first blank with StopAtSpace. Each digit is added only when the result
// still fits; otherwise EFI_DEVICE_ERROR with the value read so far.
EFI_STATUS ConvertDigits(const CHAR16 *Text, UINT64 Base, BOOLEAN StopAtSpace, UINT64 *Value) {
  *Value = 0;
  for (; *Text != 0; Text++) {
    if (StopAtSpace && *Text == u' ') {
      break;
    }
    BOOLEAN IsDigit = Base == 16 ? ShellLibIsHexDigit(*Text) : IsDecimalDigit(*Text);
    if (!IsDigit) {
      break;
    }
    UINT64 Digit = DigitValue(*Text);
    if (*Value > (MaxUint64 - Digit) / Base) {
      return EFI_DEVICE_ERROR;
    }
    *Value = *Value * Base + Digit;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ConvertHex(const CHAR16 *Text, BOOLEAN StopAtSpace, UINT64 *Value) {
  *Value = 0;
  Text = SkipBlanksAndTabs(Text);
  while (*Text == u'0') {
    Text++;
  }
  if (*Text == u'x' || *Text == u'X') {
    Text++;
    if (*Text == u' ') {
      return EFI_INVALID_PARAMETER;
    }
  }
  return ConvertDigits(Text, 16, StopAtSpace, Value);
}

EFI_STATUS ConvertDecimal(const CHAR16 *Text, BOOLEAN StopAtSpace, UINT64 *Value) {
  Text = SkipBlanksAndTabs(Text);
  while (*Text == u'0') {
    Text++;
  }
  return ConvertDigits(Text, 10, StopAtSpace, Value);
}

}  // namespace

extern "C" {

BOOLEAN ShellLibIsHexDigit(CHAR16 Char) {
  return IsDecimalDigit(Char) || (Char >= u'A' && Char <= u'F') || (Char >= u'a' && Char <= u'f');
}

BOOLEAN ShellLibIsHexOrDecimal(const CHAR16 *Text, BOOLEAN ForceHex, BOOLEAN StopAtSpace, BOOLEAN TimeNumbers) {
  if (Text == nullptr) {
    return FALSE;
  }
  if (*Text == u'-') {
    Text++;
  }
  if (*Text == 0) {
    return FALSE;
  }
  BOOLEAN SkippedZero = FALSE;
  while (*Text == u'0') {
    Text++;
    SkippedZero = TRUE;
  }
  BOOLEAN Hex = ForceHex;
  if (*Text == u'x' || *Text == u'X') {
    if (!SkippedZero) {
      return FALSE;  // 'x' counts only as the second character of "0x"
    }
    Text++;
    Hex = TRUE;
  }
  for (;; Text++) {
    if (*Text == 0 || (StopAtSpace && *Text == u' ')) {
      return TRUE;
    }
    if (TimeNumbers && *Text == u':') {
      continue;
    }
    if (Hex ? !ShellLibIsHexDigit(*Text) : !IsDecimalDigit(*Text)) {
      return FALSE;
    }
  }
}

EFI_STATUS ShellLibStrToUint64(const CHAR16 *Text, UINT64 *Value, BOOLEAN ForceHex, BOOLEAN StopAtSpace) {
  BOOLEAN Hex = ForceHex;
  if (!ShellLibIsHexOrDecimal(Text, ForceHex, StopAtSpace, FALSE)) {
    // Not decimal: a text such as "1F" is still read as hexadecimal.
    if (ForceHex || !ShellLibIsHexOrDecimal(Text, TRUE, StopAtSpace, FALSE)) {
      return EFI_INVALID_PARAMETER;
    }
    Hex = TRUE;
  }
  while (*Text == u' ') {
    Text++;
  }
  if (*Text == 0 || !ShellLibIsHexOrDecimal(Text, Hex, StopAtSpace, FALSE)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Result = 0;
  BOOLEAN HexPrefix = Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X');
  EFI_STATUS Status =
      (Hex || HexPrefix) ? ConvertHex(Text, StopAtSpace, &Result) : ConvertDecimal(Text, StopAtSpace, &Result);
  if (Value == nullptr) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  if (Status != EFI_INVALID_PARAMETER) {
    *Value = Result;  // after an overflow, the value read before it
  }
  return Status;
}

UINTN ShellLibStrToUintn(const CHAR16 *Text) {
  BOOLEAN ForceHex = !ShellLibIsHexOrDecimal(Text, FALSE, TRUE, FALSE);
  UINT64 Value = 0;
  if (EFI_ERROR(ShellLibStrToUint64(Text, &Value, ForceHex, TRUE))) {
    return (UINTN)-1;
  }
  return Value;
}

BOOLEAN ShellLibIsNumber(const CHAR16 *Text, BOOLEAN ForceHex) {
  return ShellLibStrToUint64(Text, nullptr, ForceHex, FALSE) == EFI_NOT_FOUND;
}

BOOLEAN ShellLibLooksLikeOption(const CHAR16 *Word, BOOLEAN AlwaysAllowNumbers, BOOLEAN TimeNumbers) {
  ASSERT_TEXT(Word != nullptr, "Name != ((void *) 0)");
  if (Word == nullptr) {
    return FALSE;
  }
  if ((Word[0] == u'-' || Word[0] == u'+') && AlwaysAllowNumbers &&
      ShellLibIsHexOrDecimal(Word + 1, FALSE, FALSE, TimeNumbers)) {
    return FALSE;
  }
  return Word[0] == u'-' || Word[0] == u'+' || Word[0] == u'/';
}

}  // extern "C"
