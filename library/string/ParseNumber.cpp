// Decimal and hexadecimal text to UINTN, and the hex-digit helpers.
#include "library/string/StringInternal.h"
#include "library/string/StringLib.h"

namespace {

constexpr UINTN kAllOnes = ~(UINTN)0;

BOOLEAN IsDecimalDigitChar(CHAR16 Char) { return Char >= u'0' && Char <= u'9'; }

VOID SetEnd(CHAR16 **EndPointer, const CHAR16 *Position) {
  if (EndPointer != nullptr) {
    *EndPointer = (CHAR16 *)Position;
  }
}

// The checks both readers start with, then the blanks, tabs and leading '0' characters they
// skip. On success *Digits is the first character after them and *SkippedZero tells whether a
// '0' was skipped (which is then the character before *Digits).
EFI_STATUS StartNumber(const CHAR16 *String, const UINTN *Data, const CHAR16 **Digits, BOOLEAN *SkippedZero) {
  EFI_STATUS Status = CheckConverterArguments(String, Data, "(Data != ((void *) 0))");
  if (EFI_ERROR(Status)) {
    return Status;
  }
  STRING_CHECK(StrnLenS(String, STRING_MAX_UNICODE + 1) <= STRING_MAX_UNICODE,
               "(StrnLenS (String, (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength) + 1) <= "
               "(_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))",
               EFI_INVALID_PARAMETER);
  const CHAR16 *Cursor = String;
  while (LoadUnit(Cursor) == u' ' || LoadUnit(Cursor) == u'\t') {
    Cursor++;
  }
  *SkippedZero = FALSE;
  while (LoadUnit(Cursor) == u'0') {
    *SkippedZero = TRUE;
    Cursor++;
  }
  *Digits = Cursor;
  return EFI_SUCCESS;
}

// Reads digits of Radix (10 or 16) at Cursor into *Data, ending EndPointer at the first
// non-digit; on overflow *Data is all-ones, EndPointer the digit, and the result EFI_UNSUPPORTED.
EFI_STATUS ReadDigits(const CHAR16 *Cursor, UINTN Radix, CHAR16 **EndPointer, UINTN *Data) {
  UINTN Value = 0;
  for (;; Cursor++) {
    CHAR16 Char = LoadUnit(Cursor);
    if (Radix == 10 ? !IsDecimalDigitChar(Char) : !IsHexDigitChar(Char)) {
      break;
    }
    UINTN Digit = HexCharValue(Char);
    if (Value > (kAllOnes - Digit) / Radix) {
      *Data = kAllOnes;
      SetEnd(EndPointer, Cursor);
      return EFI_UNSUPPORTED;
    }
    Value = Value * Radix + Digit;
  }
  *Data = Value;
  SetEnd(EndPointer, Cursor);
  return EFI_SUCCESS;
}

}  // namespace

extern "C" {

BOOLEAN IsHexDigitChar(CHAR16 Char) {
  return IsDecimalDigitChar(Char) || (Char >= u'A' && Char <= u'F') || (Char >= u'a' && Char <= u'f');
}

UINTN HexCharValue(CHAR16 Char) {
  if (IsDecimalDigitChar(Char)) {
    return Char - u'0';
  }
  if (Char >= u'A' && Char <= u'F') {
    return Char - u'A' + 10;
  }
  if (Char >= u'a' && Char <= u'f') {
    return Char - u'a' + 10;
  }
  return 0;
}

EFI_STATUS ParseDecimalStr(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data) {
  const CHAR16 *Cursor;
  BOOLEAN SkippedZero;
  EFI_STATUS Status = StartNumber(String, Data, &Cursor, &SkippedZero);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return ReadDigits(Cursor, 10, EndPointer, Data);
}

EFI_STATUS ParseHexStr(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data) {
  const CHAR16 *Cursor;
  BOOLEAN SkippedZero;
  EFI_STATUS Status = StartNumber(String, Data, &Cursor, &SkippedZero);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR16 Next = LoadUnit(Cursor);
  if (Next == u'x' || Next == u'X') {
    if (!SkippedZero) {
      // An 'x' without its '0' is not a prefix: the value is 0 and nothing counts as read.
      *Data = 0;
      SetEnd(EndPointer, String);
      return EFI_SUCCESS;
    }
    Cursor++;
  }
  return ReadDigits(Cursor, 16, EndPointer, Data);
}

}  // extern "C"
