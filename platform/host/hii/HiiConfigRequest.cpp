// Splitting multi-requests and reading their headers.
#include "platform/host/hii/HiiConfigRequest.h"

#include <cstring>

namespace kapuhost {

namespace {

// Converts configuration headers between hex text and binary values. SplitConfigRequests only
// finds where requests begin and end; ParseConfigHeader decodes one of them with Field, which
// moves a shared position along the text; ConfigHeaderText does the reverse. Both letter cases are
// read but lower case is written, so a round trip keeps the values, not necessarily the text.
constexpr char16_t kDigits[] = u"0123456789abcdef";

int Hex(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

// The run of hex digits of Text from At.
std::u16string_view HexRun(std::u16string_view Text, size_t At) {
  size_t End = At;
  while (End < Text.size() && Hex(Text[End]) >= 0) End++;
  return Text.substr(At, End - At);
}

// Reads Field (e.g. u"&NAME=") at At and the hex digits after it; At moves past them.
bool Field(std::u16string_view Text, size_t &At, std::u16string_view Name, std::u16string_view &Digits) {
  // On a mismatch At stays where it was.
  if (Text.substr(At, Name.size()) != Name) return false;
  Digits = HexRun(Text, At + Name.size());
  At += Name.size() + Digits.size();
  return true;
}

void AppendHex(std::u16string &Out, const uint8_t *Data, size_t Size) {
  for (size_t I = 0; I < Size; I++) {
    Out += kDigits[Data[I] >> 4];
    Out += kDigits[Data[I] & 15];
  }
}

}  // namespace

std::vector<ConfigRequestSpan> SplitConfigRequests(std::u16string_view Text) {
  std::vector<ConfigRequestSpan> Spans;
  if (Text.substr(0, 5) != u"GUID=") return Spans;
  size_t Start = 0;
  for (;;) {
    // Searching from Start + 5 skips the request's own keyword. "GUID=1&GUID=2" gives the spans
    // {0, 6} and {7, 6}, the '&' at 6 belonging to neither.
    size_t Next = Text.find(u"&GUID=", Start + 5);
    if (Next == std::u16string_view::npos) {
      Spans.push_back({Start, Text.size() - Start});
      return Spans;
    }
    Spans.push_back({Start, Next - Start});
    Start = Next + 1;
  }
}

bool ParseConfigHeader(std::u16string_view Request, ConfigHeader &Header) {
  size_t At = 0;
  std::u16string_view Guid, Name, Path;
  if (!Field(Request, At, u"GUID=", Guid) || Guid.size() != 32) return false;
  if (!Field(Request, At, u"&NAME=", Name) || Name.size() % 4 != 0) return false;
  if (!Field(Request, At, u"&PATH=", Path) || Path.size() % 2 != 0) return false;
  if (At != Request.size() && Request[At] != u'&') return false;
  // Header is written only from here on, so a refused request leaves it untouched. Hex cannot
  // return -1 now, as the runs hold hex digits only.
  for (size_t I = 0; I < 16; I++) Header.Guid[I] = uint8_t(Hex(Guid[2 * I]) << 4 | Hex(Guid[2 * I + 1]));
  Header.Name.clear();
  for (size_t I = 0; I < Name.size(); I += 4) {
    Header.Name += char16_t(Hex(Name[I]) << 12 | Hex(Name[I + 1]) << 8 | Hex(Name[I + 2]) << 4 | Hex(Name[I + 3]));
  }
  Header.Path.resize(Path.size() / 2);
  for (size_t I = 0; I < Header.Path.size(); I++) {
    Header.Path[I] = uint8_t(Hex(Path[2 * I]) << 4 | Hex(Path[2 * I + 1]));
  }
  Header.Length = At;
  return true;
}

std::u16string ConfigHeaderText(const EFI_GUID &Guid, std::u16string_view Name, const uint8_t *Path, size_t PathSize) {
  uint8_t GuidBytes[16];
  // Memory order matters: on a little-endian host a first field of 0x3E0B7C2A is written as
  // "2a7c0b3e".
  std::memcpy(GuidBytes, &Guid, 16);
  std::u16string Out = u"GUID=";
  AppendHex(Out, GuidBytes, 16);
  Out += u"&NAME=";
  for (char16_t C : Name) {
    for (int Shift = 12; Shift >= 0; Shift -= 4) Out += kDigits[(C >> Shift) & 15];
  }
  Out += u"&PATH=";
  AppendHex(Out, Path, PathSize);
  return Out;
}

}  // namespace kapuhost
