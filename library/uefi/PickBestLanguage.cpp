// Choosing the best supported language for a list of requested ones.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"

namespace {

constexpr UINTN ISO639_CODE_LENGTH = 3;

// Length of the entry at Text: ISO639_CODE_LENGTH characters in an ISO 639-2 run, up to the
// next ';' in an RFC 4646 list; never past the terminator.
UINTN EntryLength(const CHAR8 *Text, BOOLEAN Iso639) {
  if (Iso639) {
    return AsciiStrnLenS(Text, ISO639_CODE_LENGTH);
  }
  UINTN Length = 0;
  while (Text[Length] != 0 && Text[Length] != ';') {
    Length++;
  }
  return Length;
}

// The first supported entry whose first Length characters equal Request's, with its length.
const CHAR8 *FindSupported(const CHAR8 *Supported, BOOLEAN Iso639, const CHAR8 *Request, UINTN Length,
                           UINTN *EntryFound) {
  while (*Supported != 0) {
    if (!Iso639 && *Supported == ';') {
      Supported++;
      continue;
    }
    UINTN Entry = EntryLength(Supported, Iso639);
    if (Entry >= Length && AsciiStrnCompare(Request, Supported, Length) == 0) {
      *EntryFound = Entry;
      return Supported;
    }
    Supported += Entry;
  }
  return nullptr;
}

// Shortens an RFC 4646 request to just before its last '-' within Length; 0 when none is left.
UINTN ShortenRequest(const CHAR8 *Request, UINTN Length) {
  while (Length > 0) {
    Length--;
    if (Request[Length] == '-') {
      return Length;
    }
  }
  return 0;
}

}  // namespace

extern "C" {

EFIAPI CHAR8 *PickBestLanguage(const CHAR8 *SupportedLanguages, UINTN Iso639Mode, ...) {
  ASSERT_NOT_NULL(SupportedLanguages);
  if (SupportedLanguages == nullptr) {
    return nullptr;
  }
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Iso639Mode);
  BOOLEAN Iso639 = Iso639Mode != FALSE;
  const CHAR8 *Match = nullptr;
  UINTN MatchLength = 0;
  for (const CHAR8 *Request = PRINT_VA_ARG(Marker, const CHAR8 *); Request != nullptr && Match == nullptr;
       Request = PRINT_VA_ARG(Marker, const CHAR8 *)) {
    UINTN Length = EntryLength(Request, Iso639);
    while (Length > 0 && Match == nullptr) {
      Match = FindSupported(SupportedLanguages, Iso639, Request, Length, &MatchLength);
      Length = Iso639 ? 0 : ShortenRequest(Request, Length);
    }
  }
  PRINT_VA_END(Marker);
  if (Match == nullptr) {
    return nullptr;
  }
  CHAR8 *Best = (CHAR8 *)PoolAllocateZeroed(MatchLength + 1);
  if (Best != nullptr) {
    MemCopy(Best, Match, MatchLength);
  }
  return Best;
}

}  // extern "C"
