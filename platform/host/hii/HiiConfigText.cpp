// Configuration-string conversions of the HII configuration-routing protocol.
#include "platform/host/hii/HiiConfigText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/host/hii/HiiConfigRequest.h"

namespace kapuhost {

namespace {

constexpr char16_t kHexDigits[] = u"0123456789abcdef";

bool HexValue(char16_t C, unsigned &V) {
  if (C >= u'0' && C <= u'9')
    V = unsigned(C - u'0');
  else if (C >= u'a' && C <= u'f')
    V = unsigned(C - u'a' + 10);
  else if (C >= u'A' && C <= u'F')
    V = unsigned(C - u'A' + 10);
  else
    return false;
  return true;
}

// Reads "NAME=<hex>" at At; the number may be as long as the text allows (a width or an offset).
bool ReadNumber(std::u16string_view Text, size_t &At, std::u16string_view Name, uint64_t &Value) {
  if (Text.substr(At, Name.size()) != Name) return false;
  size_t I = At + Name.size();
  size_t Start = I;
  Value = 0;
  unsigned Digit;
  while (I < Text.size() && HexValue(Text[I], Digit)) {
    if (Value >> 60) return false;
    Value = (Value << 4) | Digit;
    I++;
  }
  if (I == Start || (I < Text.size() && Text[I] != u'&')) return false;
  At = I;
  return true;
}

// Where the block part starts: after the header (GUID=..&NAME=..&PATH=..), at its '&'; 0 when the
// text starts with "OFFSET=" itself; npos when the header is malformed.
size_t BlockStart(std::u16string_view Text) {
  if (Text.substr(0, 7) == u"OFFSET=") return 0;
  ConfigHeader Header;
  return ParseConfigHeader(Text, Header) ? Header.Length : std::u16string_view::npos;
}

}  // namespace

ConfigTextResult BlockToConfigText(std::u16string_view Request, const uint8_t *Block, size_t BlockSize) {
  ConfigTextResult R;
  size_t At = BlockStart(Request);
  if (At == std::u16string_view::npos) {
    R.Status = EFI_INVALID_PARAMETER;
    return R;
  }
  R.Text = std::u16string(Request.substr(0, At));
  while (At < Request.size()) {
    size_t Element = At;
    if (Request[At] == u'&') At++;
    uint64_t Offset, Width;
    bool Ok = ReadNumber(Request, At, u"OFFSET=", Offset) && At < Request.size() && Request[At++] == u'&' &&
              ReadNumber(Request, At, u"WIDTH=", Width) && Width > 0;
    if (!Ok) {
      R.Status = EFI_INVALID_PARAMETER;
      R.Progress = Element;
      R.Text.clear();
      return R;
    }
    if (Offset > BlockSize || Width > BlockSize - Offset) {
      R.Status = EFI_DEVICE_ERROR;  // the request names bytes the block does not have
      R.Progress = Element;
      R.Text.clear();
      return R;
    }
    R.Text += Request.substr(Element, At - Element);
    R.Text += u"&VALUE=";
    // The value is the number the bytes hold, little-endian, written most significant digit first.
    for (uint64_t I = Width; I-- > 0;) {
      uint8_t Byte = Block[Offset + I];
      R.Text += kHexDigits[Byte >> 4];
      R.Text += kHexDigits[Byte & 15];
    }
  }
  R.Progress = Request.size();
  return R;
}

ConfigTextResult ConfigTextToBlock(std::u16string_view Response, uint8_t *Block, size_t BlockCapacity) {
  ConfigTextResult R;
  // The digits are kept as text until every triple is checked: a wide WIDTH costs no memory
  // before the block is known to hold it.
  struct Triple {
    uint64_t Offset, Width;
    std::u16string_view Hex;
  };
  std::vector<Triple> Triples;
  size_t At = BlockStart(Response);
  if (At == std::u16string_view::npos) {
    R.Status = EFI_INVALID_PARAMETER;
    return R;
  }
  while (At < Response.size()) {
    size_t Element = At;
    if (Response[At] == u'&') At++;
    Triple T;
    bool Ok = ReadNumber(Response, At, u"OFFSET=", T.Offset) && At < Response.size() && Response[At++] == u'&' &&
              ReadNumber(Response, At, u"WIDTH=", T.Width) && T.Width > 0 && T.Width < (1u << 24) &&
              T.Offset <= SIZE_MAX - T.Width && At < Response.size() && Response[At++] == u'&' &&
              Response.substr(At, 6) == u"VALUE=";
    if (Ok) {
      At += 6;
      size_t Start = At;
      unsigned Digit;
      while (At < Response.size() && HexValue(Response[At], Digit)) At++;
      T.Hex = Response.substr(Start, At - Start);
      Ok = !T.Hex.empty() && T.Hex.size() <= T.Width * 2 && (At == Response.size() || Response[At] == u'&');
    }
    if (!Ok) {
      R.Status = EFI_INVALID_PARAMETER;
      R.Progress = Element;
      return R;
    }
    R.BlockSize = std::max<size_t>(R.BlockSize, size_t(T.Offset + T.Width));
    Triples.push_back(T);
  }
  R.Progress = Response.size();
  if (R.BlockSize > BlockCapacity) {
    R.Status = EFI_BUFFER_TOO_SMALL;
    return R;
  }
  if (!Block) {
    R.Status = EFI_INVALID_PARAMETER;
    return R;
  }
  for (const Triple &T : Triples) {
    // Digits from the end are the low bytes; missing high digits are zeros.
    uint8_t *Bytes = Block + T.Offset;
    std::memset(Bytes, 0, size_t(T.Width));
    for (size_t K = 0; K < T.Hex.size(); K++) {
      unsigned Digit;
      HexValue(T.Hex[T.Hex.size() - 1 - K], Digit);
      Bytes[K / 2] |= uint8_t(Digit << (4 * (K % 2)));
    }
  }
  return R;
}

namespace {

std::u16string HexOf(const uint8_t *Data, size_t Size) {
  std::u16string Out;
  for (size_t I = 0; I < Size; I++) {
    Out += kHexDigits[Data[I] >> 4];
    Out += kHexDigits[Data[I] & 15];
  }
  return Out;
}

// NAME= holds each UTF-16 character as four hex digits.
std::u16string NameHex(const char16_t *Name) {
  std::u16string Out;
  for (; *Name; Name++) {
    for (int Shift = 12; Shift >= 0; Shift -= 4) Out += kHexDigits[(*Name >> Shift) & 15];
  }
  return Out;
}

bool SameHex(std::u16string_view A, std::u16string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); I++) {
    unsigned X, Y;
    if (!HexValue(A[I], X) || !HexValue(B[I], Y) || X != Y) return false;
  }
  return true;
}

// The value of Field ("GUID=") in a header, up to the next '&'.
std::u16string_view FieldOf(std::u16string_view Header, std::u16string_view Field) {
  size_t At = Header.find(Field);
  if (At == std::u16string_view::npos) return {};
  At += Field.size();
  size_t End = Header.find(u'&', At);
  return Header.substr(At, End == std::u16string_view::npos ? std::u16string_view::npos : End - At);
}

}  // namespace

ConfigTextResult AltConfigText(std::u16string_view Response, const EFI_GUID *Guid, const char16_t *Name,
                               const uint8_t *DevicePath, size_t DevicePathSize, const uint16_t *AltCfgId) {
  ConfigTextResult R;
  // Each configuration starts at "GUID=" (at the start or after '&').
  std::vector<size_t> Starts;
  for (size_t At = 0; (At = Response.find(u"GUID=", At)) != std::u16string_view::npos; At += 5) {
    if (At == 0 || Response[At - 1] == u'&') Starts.push_back(At);
  }
  std::u16string WantAlt;
  if (AltCfgId) {
    for (int Shift = 12; Shift >= 0; Shift -= 4) WantAlt += kHexDigits[(*AltCfgId >> Shift) & 15];
  }
  for (size_t K = 0; K < Starts.size(); K++) {
    size_t End = K + 1 < Starts.size() ? Starts[K + 1] - 1 : Response.size();
    std::u16string_view Config = Response.substr(Starts[K], End - Starts[K]);
    size_t HeaderEnd = Config.find(u"&PATH=");
    if (HeaderEnd == std::u16string_view::npos) continue;
    HeaderEnd = Config.find(u'&', HeaderEnd + 6);
    if (HeaderEnd == std::u16string_view::npos) HeaderEnd = Config.size();
    std::u16string_view Header = Config.substr(0, HeaderEnd), Body = Config.substr(HeaderEnd);
    if (Guid && !SameHex(FieldOf(Header, u"GUID="), HexOf(reinterpret_cast<const uint8_t *>(Guid), 16))) continue;
    if (Name && !SameHex(FieldOf(Header, u"NAME="), NameHex(Name))) continue;
    if (DevicePath && !SameHex(FieldOf(Header, u"PATH="), HexOf(DevicePath, DevicePathSize))) continue;
    // The default is the body before the first "&ALTCFG="; an alternative runs from its marker to the next.
    size_t From = 0, To = Body.find(u"&ALTCFG=");
    if (AltCfgId) {
      From = std::u16string_view::npos;
      for (size_t At = Body.find(u"&ALTCFG="); At != std::u16string_view::npos; At = Body.find(u"&ALTCFG=", At + 8)) {
        if (SameHex(Body.substr(At + 8, 4), WantAlt) && (At + 12 == Body.size() || Body[At + 12] == u'&')) {
          From = At + 12;
          break;
        }
      }
      if (From == std::u16string_view::npos) continue;
      To = Body.find(u"&ALTCFG=", From);
    }
    R.Text = std::u16string(Header);
    R.Text += Body.substr(From, To == std::u16string_view::npos ? std::u16string_view::npos : To - From);
    return R;
  }
  R.Status = EFI_NOT_FOUND;
  return R;
}

}  // namespace kapuhost
