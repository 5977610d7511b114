// Compare and search. Strings that StrSize rejects (NULL, misaligned) are reported there; the
// function then returns its neutral result (0, or NULL for StrStr) instead of reading them.
#include "library/string/StringInternal.h"
#include "library/string/StringLib.h"

namespace {

// Compares at most Length (>= 1) characters; the difference at the stopping position, with
// both characters taken as ValueType.
template <typename ValueType, typename CharType>
INTN CompareAtMost(const CharType *FirstString, const CharType *SecondString, UINTN Length) {
  while (Length > 1 && *FirstString != 0 && *FirstString == *SecondString) {
    FirstString++;
    SecondString++;
    Length--;
  }
  return (INTN)(ValueType)*FirstString - (INTN)(ValueType)*SecondString;
}

// StrSize of both strings with their reports; FALSE when either is unusable.
BOOLEAN BothUsable(const CHAR16 *FirstString, const CHAR16 *SecondString) {
  UINTN FirstSize = StrSize(FirstString);
  ASSERT_TEXT(FirstSize != 0, "StrSize (FirstString) != 0");
  UINTN SecondSize = StrSize(SecondString);
  ASSERT_TEXT(SecondSize != 0, "StrSize (SecondString) != 0");
  return FirstSize != 0 && SecondSize != 0;
}

}  // namespace

extern "C" {

INTN StrCompare(const CHAR16 *FirstString, const CHAR16 *SecondString) {
  if (!BothUsable(FirstString, SecondString)) {
    return 0;
  }
  return CompareAtMost<CHAR16>(FirstString, SecondString, ~(UINTN)0);
}

INTN StrnCompare(const CHAR16 *FirstString, const CHAR16 *SecondString, UINTN Length) {
  if (Length == 0) {
    return 0;
  }
  return StrnCompareBody(FirstString, SecondString, Length);
}

INTN StrnCompareBody(const CHAR16 *FirstString, const CHAR16 *SecondString, UINTN Length) {
  BOOLEAN Usable = BothUsable(FirstString, SecondString);
  ASSERT_TEXT(Length <= STRING_MAX_UNICODE, "Length <= _gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength");
  if (!Usable || Length == 0) {
    return 0;
  }
  return CompareAtMost<CHAR16>(FirstString, SecondString, Length);
}

CHAR16 *StrStr(const CHAR16 *String, const CHAR16 *SearchString) {
  UINTN StringSize = StrSize(String);
  ASSERT_TEXT(StringSize != 0, "StrSize (String) != 0");
  UINTN SearchSize = StrSize(SearchString);
  ASSERT_TEXT(SearchSize != 0, "StrSize (SearchString) != 0");
  if (StringSize == 0 || SearchSize == 0) {
    return nullptr;
  }
  if (*SearchString == 0) {
    return (CHAR16 *)String;
  }
  for (; *String != 0; String++) {
    const CHAR16 *Candidate = String;
    const CHAR16 *Search = SearchString;
    while (*Search != 0 && *Candidate == *Search) {
      Candidate++;
      Search++;
    }
    if (*Search == 0) {
      return (CHAR16 *)String;
    }
  }
  return nullptr;
}

// Bytes compare as signed 8-bit values.
INTN AsciiStrnCompare(const CHAR8 *FirstString, const CHAR8 *SecondString, UINTN Length) {
  UINTN FirstSize = AsciiStrSize(FirstString);
  ASSERT_TEXT(FirstSize != 0, "AsciiStrSize (FirstString)");
  UINTN SecondSize = AsciiStrSize(SecondString);
  ASSERT_TEXT(SecondSize != 0, "AsciiStrSize (SecondString)");
  ASSERT_TEXT(Length <= STRING_MAX_ASCII, "Length <= _gPcd_FixedAtBuild_PcdMaximumAsciiStringLength");
  if (FirstSize == 0 || SecondSize == 0 || Length == 0) {
    return 0;
  }
  return CompareAtMost<INT8>(FirstString, SecondString, Length);
}

}  // extern "C"
