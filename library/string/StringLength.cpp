// String lengths and sizes.
#include "library/debug/DebugLib.h"
#include "library/string/StringLib.h"

extern "C" {

UINTN StrLen(const CHAR16 *String) {
  ASSERT(String != ((void *)0));
  ASSERT(((UINTN)String & 0x00000001) == 0);
  if (String == nullptr) {
    return 0;
  }
  UINTN Length = 0;
  for (; String[Length] != 0; Length++) {
    if (Length >= _gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength) {
      ASSERT(Length < _gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength);
    }
  }
  return Length;
}

UINTN StrSize(const CHAR16 *String) { return (StrLen(String) + 1) * sizeof(CHAR16); }

UINTN AsciiStrLength(const CHAR8 *String) {
  ASSERT(String != ((void *)0));
  if (String == nullptr) {
    return 0;
  }
  UINTN Length = 0;
  for (; String[Length] != 0; Length++) {
    if (Length >= _gPcd_FixedAtBuild_PcdMaximumAsciiStringLength) {
      ASSERT(Length < _gPcd_FixedAtBuild_PcdMaximumAsciiStringLength);
    }
  }
  return Length;
}

UINTN AsciiStrSize(const CHAR8 *String) { return AsciiStrLength(String) + 1; }

UINTN StrnLenS(const CHAR16 *String, UINTN MaxSize) {
  if (String == nullptr || MaxSize == 0) {
    return 0;
  }
  ASSERT(((UINTN)String & 0x00000001) == 0);
  UINTN Length = 0;
  while (Length < MaxSize && String[Length] != 0) {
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
