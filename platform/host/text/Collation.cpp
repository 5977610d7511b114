// Unicode collation 2 ("en" RFC 4646 languages) and the older form ("eng" ISO 639-2).
#include "platform/host/text/Collation.h"

#include "Protocol/UnicodeCollation.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/text/CaseFold.h"

namespace kapuhost {

int CollateNoCase(std::u16string_view A, std::u16string_view B) {
  size_t I = 0;
  for (; I < A.size() && I < B.size(); I++) {
    char16_t X = CharToUpper(A[I]), Y = CharToUpper(B[I]);
    if (X != Y) return int(X) - int(Y);
  }
  return I < A.size() ? 1 : I < B.size() ? -1 : 0;
}

namespace {

// Does pattern element P[At] ('?', a "[...]" set or a character) match C? Length is its size in P.
bool MatchOne(char16_t C, std::u16string_view P, size_t At, size_t &Length) {
  char16_t Want = CharToUpper(C);
  if (P[At] == u'?') {
    Length = 1;
    return true;
  }
  if (P[At] != u'[') {
    Length = 1;
    return CharToUpper(P[At]) == Want;
  }
  size_t End = P.find(u']', At + 1);
  if (End == std::u16string_view::npos) return false;  // an unclosed set matches nothing
  Length = End - At + 1;
  std::u16string_view Set = P.substr(At + 1, End - At - 1);
  for (size_t K = 0; K < Set.size(); K++) {
    char16_t Low = CharToUpper(Set[K]);
    if (K + 2 < Set.size() && Set[K + 1] == u'-') {
      if (Want >= Low && Want <= CharToUpper(Set[K + 2])) return true;
      K += 2;
    } else if (Want == Low) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Greedy match with one back-tracking point (the last '*'), so time stays proportional to
// string length times pattern length whatever the number of stars.
bool MetaMatchNoCase(std::u16string_view S, std::u16string_view P) {
  size_t At = 0, PatternAt = 0;
  size_t StarPattern = std::u16string_view::npos, StarString = 0;
  while (At < S.size()) {
    size_t Length = 0;
    if (PatternAt < P.size() && P[PatternAt] == u'*') {
      StarPattern = ++PatternAt;
      StarString = At;
    } else if (PatternAt < P.size() && MatchOne(S[At], P, PatternAt, Length)) {
      At++;
      PatternAt += Length;
    } else if (StarPattern != std::u16string_view::npos) {
      PatternAt = StarPattern;  // let the last '*' take one more character
      At = ++StarString;
    } else {
      return false;
    }
  }
  while (PatternAt < P.size() && P[PatternAt] == u'*') PatternAt++;
  return PatternAt == P.size();
}

namespace {

INTN EFIAPI StriColl(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str1, CHAR16 *Str2) {
  if (!Str1 || !Str2) return Str1 == Str2 ? 0 : Str1 ? 1 : -1;
  return CollateNoCase(devices::View16(Str1), devices::View16(Str2));
}

BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, CHAR16 *Pattern) {
  if (!String || !Pattern) return FALSE;
  return MetaMatchNoCase(devices::View16(String), devices::View16(Pattern)) ? TRUE : FALSE;
}

VOID EFIAPI StrLwr(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str) {
  for (; Str && *Str; Str++) *Str = CharToLower(*Str);
}

VOID EFIAPI StrUpr(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str) {
  for (; Str && *Str; Str++) *Str = CharToUpper(*Str);
}

// FAT names are OEM code page bytes; this volume code reads them as Latin-1.
VOID EFIAPI FatToStr(EFI_UNICODE_COLLATION_PROTOCOL *This, UINTN FatSize, CHAR8 *Fat, CHAR16 *String) {
  if (!String) return;
  UINTN I = 0;
  for (; Fat && I < FatSize && Fat[I]; I++) String[I] = CHAR16(uint8_t(Fat[I]));
  String[I] = 0;
}

// Characters a FAT short name cannot hold become '_' and make the result FALSE ("lossy"); '.' and
// ' ' are left out; the rest is upper-cased. Fills at most FatSize bytes, no terminator.
BOOLEAN EFIAPI StrToFat(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, UINTN FatSize, CHAR8 *Fat) {
  if (!String || !Fat) return TRUE;
  BOOLEAN Lossy = FALSE;
  UINTN Out = 0;
  for (; *String && Out < FatSize; String++) {
    char16_t C = CharToUpper(*String);
    if (C == u'.' || C == u' ') continue;
    if (C < 0x20 || C > 0xFF || std::u16string_view(u"\"*+,/:;<=>?[\\]|").find(C) != std::u16string_view::npos) {
      Fat[Out++] = '_';
      Lossy = TRUE;
    } else {
      Fat[Out++] = CHAR8(C);
    }
  }
  if (*String) Lossy = TRUE;
  return Lossy;
}

CHAR8 mLanguages2[] = "en;en-US";
CHAR8 mLanguages1[] = "eng";

EFI_UNICODE_COLLATION_PROTOCOL mCollation2 = {StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, mLanguages2};
EFI_UNICODE_COLLATION_PROTOCOL mCollation1 = {StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, mLanguages1};

}  // namespace

EFI_UNICODE_COLLATION_PROTOCOL *Collation2Interface() { return &mCollation2; }
EFI_UNICODE_COLLATION_PROTOCOL *Collation1Interface() { return &mCollation1; }

}  // namespace kapuhost
