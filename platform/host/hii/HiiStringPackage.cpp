// String-block parsing: UCS-2 and SCSU strings (single and runs), fonts, skips, duplicates, extended blocks.
#include "platform/host/hii/HiiStringPackage.h"

#include <cstring>

#include "Protocol/Hii.h"

namespace kapuhost {

namespace {

// Bounds-checked cursor over the package. At must start no larger than Size and stays so, which
// keeps Size - At from wrapping around. A read that does not fit returns false.
struct Reader {
  const uint8_t *Data;
  size_t Size, At;
  bool Take(size_t Bytes) {
    if (Bytes > Size - At) return false;
    At += Bytes;
    return true;
  }
  bool U8(uint8_t &V) {
    if (At >= Size) return false;
    V = Data[At++];
    return true;
  }
  // Put together byte by byte, low byte first, so the position need not be aligned.
  bool U16(uint16_t &V) {
    if (Size - At < 2) return false;
    V = uint16_t(Data[At] | (Data[At + 1] << 8));
    At += 2;
    return true;
  }
  bool U32(uint32_t &V) {
    if (Size - At < 4) return false;
    std::memcpy(&V, Data + At, 4);
    At += 4;
    return true;
  }
  // Reads up to a zero unit, which is consumed but not stored. Running out of data before it is a
  // failure, so a cut-off string is not taken for a complete one.
  bool Ucs2(std::u16string &S) {
    S.clear();
    for (;;) {
      uint16_t C;
      if (!U16(C)) return false;
      if (!C) return true;
      S += char16_t(C);
    }
  }
  // SCSU text in its initial state: bytes below 0x80 are ASCII; other bytes are taken as Latin-1,
  // the tag bytes of the compression scheme are not interpreted.
  bool Scsu(std::u16string &S) {
    S.clear();
    for (;;) {
      uint8_t C;
      if (!U8(C)) return false;
      if (!C) return true;
      S += char16_t(C);
    }
  }
};

}  // namespace

// The blocks do not carry ids: the count starts at 1, grows by one with each string, and SKIP
// blocks move it on. On false, Out may already hold part of the package, so use it only after
// true.
bool ParseStringPackage(const uint8_t *Package, size_t Size, StringPackage &Out) {
  if (Size < offsetof(EFI_HII_STRING_PACKAGE_HDR, Language) + 1) return false;
  uint32_t HdrSize, InfoOffset;
  std::memcpy(&HdrSize, Package + 4, 4);
  std::memcpy(&InfoOffset, Package + 8, 4);
  size_t LanguageAt = offsetof(EFI_HII_STRING_PACKAGE_HDR, Language);
  // The header must leave room for at least one language byte, and the blocks must start at or
  // after its end. The Reader below relies on InfoOffset not exceeding Size.
  if (HdrSize > Size || HdrSize <= LanguageAt || InfoOffset < HdrSize || InfoOffset > Size) return false;
  Out = StringPackage();
  Out.LanguageWindow.assign(Package + 12, Package + 44);
  std::memcpy(&Out.LanguageName, Package + 44, 2);
  const char *Language = reinterpret_cast<const char *>(Package + LanguageAt);
  size_t LanguageLength = strnlen(Language, HdrSize - LanguageAt);
  if (LanguageLength == HdrSize - LanguageAt) return false;  // no terminator inside the header
  Out.Language.assign(Language, LanguageLength);
  Reader R{Package, Size, InfoOffset};
  uint16_t Id = 1;
  auto Add = [&](const std::u16string &Text) {
    Out.Strings[Id] = Text;
    Out.LastId = Id;
    Id++;
  };
  for (;;) {
    uint8_t Type;
    if (!R.U8(Type)) return false;  // the END block is required
    std::u16string Text;
    uint8_t Font, Byte;
    uint16_t Count;
    switch (Type) {
      case EFI_HII_SIBT_END:
        return true;
      case EFI_HII_SIBT_STRING_UCS2_FONT:
        // The font kinds differ from the plain ones by this byte before the text or count. It is
        // read to get past it and then dropped.
        if (!R.U8(Font)) return false;
        [[fallthrough]];
      case EFI_HII_SIBT_STRING_UCS2:
        if (!R.Ucs2(Text)) return false;
        Add(Text);
        break;
      case EFI_HII_SIBT_STRINGS_UCS2_FONT:
        if (!R.U8(Font)) return false;
        [[fallthrough]];
      case EFI_HII_SIBT_STRINGS_UCS2:
        if (!R.U16(Count)) return false;
        while (Count--) {
          if (!R.Ucs2(Text)) return false;
          Add(Text);
        }
        break;
      case EFI_HII_SIBT_STRING_SCSU_FONT:
        if (!R.U8(Font)) return false;
        [[fallthrough]];
      case EFI_HII_SIBT_STRING_SCSU:
        if (!R.Scsu(Text)) return false;
        Add(Text);
        break;
      case EFI_HII_SIBT_STRINGS_SCSU_FONT:
        if (!R.U8(Font)) return false;
        [[fallthrough]];
      case EFI_HII_SIBT_STRINGS_SCSU:
        if (!R.U16(Count)) return false;
        while (Count--) {
          if (!R.Scsu(Text)) return false;
          Add(Text);
        }
        break;
      case EFI_HII_SIBT_DUPLICATE: {
        uint16_t Of;
        if (!R.U16(Of)) return false;
        auto Found = Out.Strings.find(Of);
        // A duplicate of an id that has no string so far becomes an empty string. It still uses up
        // an id, so the ids after it stay in step.
        Add(Found != Out.Strings.end() ? Found->second : std::u16string());
        break;
      }
      case EFI_HII_SIBT_SKIP1:
        if (!R.U8(Byte)) return false;
        Id = uint16_t(Id + Byte);
        // Skipped ids count as used: after string 3, a SKIP1 of 2 makes the next id 6 and LastId
        // 5.
        Out.LastId = uint16_t(Id - 1);
        break;
      case EFI_HII_SIBT_SKIP2:
        if (!R.U16(Count)) return false;
        Id = uint16_t(Id + Count);
        Out.LastId = uint16_t(Id - 1);
        break;
      case EFI_HII_SIBT_EXT1:
      case EFI_HII_SIBT_EXT2:
      case EFI_HII_SIBT_EXT4: {
        // Font and other extended blocks carry their total length; they define no string.
        size_t Start = R.At - 1;
        uint8_t Type2;
        uint32_t Length = 0;
        if (!R.U8(Type2)) return false;
        if (Type == EFI_HII_SIBT_EXT1) {
          if (!R.U8(Byte)) return false;
          Length = Byte;
        } else if (Type == EFI_HII_SIBT_EXT2) {
          if (!R.U16(Count)) return false;
          Length = Count;
        } else if (!R.U32(Length)) {
          return false;
        }
        // Length counts from the type byte, so it must cover the bytes already read and end inside
        // the package. For an EXT1 block of length 6, three bytes are read, three more must
        // remain, and At moves to Start + 6. Comparing remainders avoids a sum that could
        // overflow.
        if (Length < R.At - Start || Length - (R.At - Start) > R.Size - R.At) return false;
        R.At = Start + Length;
        break;
      }
      default:
        return false;  // an unknown block cannot be skipped safely
    }
    if (Id == 0) return false;  // ids ran past 0xFFFF
  }
}

// Strings is ordered by id, so one pass can write the ids upwards and turn holes into SKIP blocks.
// Each string becomes a plain UCS-2 block; font bytes, SCSU coding and duplicate blocks of a
// parsed package are not restored.
std::vector<uint8_t> BuildStringPackage(const StringPackage &P) {
  std::vector<uint8_t> B(offsetof(EFI_HII_STRING_PACKAGE_HDR, Language));
  B.insert(B.end(), P.Language.begin(), P.Language.end());
  B.push_back(0);
  uint32_t HdrSize = uint32_t(B.size());
  std::memcpy(B.data() + 4, &HdrSize, 4);
  // The blocks start right behind the header, so its size is also their offset.
  std::memcpy(B.data() + 8, &HdrSize, 4);
  // LanguageWindow must hold 32 bytes, as its default value and ParseStringPackage provide.
  std::memcpy(B.data() + 12, P.LanguageWindow.data(), 32);
  std::memcpy(B.data() + 44, &P.LanguageName, 2);
  uint16_t Next = 1;
  for (const auto &[Id, Text] : P.Strings) {
    while (Next < Id) {
      // From Next 4 to Id 6 the gap is 2 and fits a SKIP1. From 8 to 264 it is 256, which takes a
      // SKIP2 with the bytes 0x00 0x01.
      unsigned Gap = Id - Next;
      if (Gap <= 0xFF) {
        B.push_back(EFI_HII_SIBT_SKIP1);
        B.push_back(uint8_t(Gap));
      } else {
        B.push_back(EFI_HII_SIBT_SKIP2);
        B.push_back(uint8_t(Gap));
        B.push_back(uint8_t(Gap >> 8));
      }
      Next = Id;
    }
    B.push_back(EFI_HII_SIBT_STRING_UCS2);
    for (char16_t C : Text) {
      B.push_back(uint8_t(C));
      B.push_back(uint8_t(C >> 8));
    }
    B.push_back(0);
    B.push_back(0);
    Next = uint16_t(Id + 1);
  }
  // LastId can lie above the last string, for instance after NewString reserved an id for another
  // language. Without this block the parsed result would have a smaller LastId.
  if (P.LastId >= Next) {  // ids reserved at the end stay reserved
    unsigned Gap = P.LastId - Next + 1;
    B.push_back(EFI_HII_SIBT_SKIP2);
    B.push_back(uint8_t(Gap));
    B.push_back(uint8_t(Gap >> 8));
  }
  B.push_back(EFI_HII_SIBT_END);
  // Written last because the low 24 bits hold the finished package length; the type goes in the
  // top byte.
  uint32_t Word = uint32_t(B.size()) | (uint32_t(EFI_HII_PACKAGE_STRINGS) << 24);
  std::memcpy(B.data(), &Word, 4);
  return B;
}

}  // namespace kapuhost
