// String lengths and sizes.
#include "library/string/StringInternal.h"
#include "library/string/StringLib.h"

namespace {

// Units before the terminator; reports once (with LimitText) when there are more than Limit.
template <typename CharType>
UINTN CountUnits(const CharType *String, UINTN Limit, const CHAR8 *LimitText) {
  UINTN Length = 0;
  for (; String[Length] != 0; Length++) {
    if (Length == Limit) {
      ASSERT_TEXT(FALSE, LimitText);
    }
  }
  return Length;
}

}  // namespace

extern "C" {

// A NULL or misaligned string is reported and counts as empty. An over-long string is reported
// once (not for every character beyond the limit) and still measured to its terminator.
UINTN StrLen(const CHAR16 *String) {
  ASSERT_TEXT(String != nullptr, "String != ((void *) 0)");
  ASSERT_TEXT(!IsOddAddress(String), "((UINTN) String & 0x00000001) == 0");
  if (String == nullptr || IsOddAddress(String)) {
    return 0;
  }
  return CountUnits(String, STRING_MAX_UNICODE, "Length < _gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength");
}

// 0 for a string that StrLen rejects, so "StrSize (X) != 0" checks catch it.
UINTN StrSize(const CHAR16 *String) {
  UINTN Length = StrLen(String);
  if (String == nullptr || IsOddAddress(String)) {
    return 0;
  }
  return (Length + 1) * sizeof(CHAR16);
}

UINTN AsciiStrLength(const CHAR8 *String) {
  ASSERT_TEXT(String != nullptr, "String != ((void *) 0)");
  if (String == nullptr) {
    return 0;
  }
  return CountUnits(String, STRING_MAX_ASCII, "Length < _gPcd_FixedAtBuild_PcdMaximumAsciiStringLength");
}

UINTN AsciiStrSize(const CHAR8 *String) {
  UINTN Length = AsciiStrLength(String);
  return String == nullptr ? 0 : Length + 1;
}

UINTN StrnLenS(const CHAR16 *String, UINTN MaxSize) {
  if (String == nullptr || MaxSize == 0) {
    return 0;
  }
  ASSERT_TEXT(!IsOddAddress(String), "((UINTN) String & 0x00000001) == 0");
  UINTN Length = 0;
  while (Length < MaxSize && LoadUnit(String + Length) != 0) {
    Length++;
  }
  return Length;
}

UINTN AsciiStrnLenS(const CHAR8 *String, UINTN MaxSize) {
  if (String == nullptr || MaxSize == 0) {
    return 0;
  }
  UINTN Length = 0;
  while (Length < MaxSize && String[Length] != 0) {
    Length++;
  }
  return Length;
}

}  // extern "C"
