// SmbiosStructureBuilder: one structure's bytes.
#include <algorithm>

#include "platform/host/tables/HostTables.h"

namespace kapuhost {

// Assembles one SMBIOS structure: a zero-filled formatted area that the setters write by offset,
// and a list of strings that Bytes() appends behind it. The area is at least 4 bytes, so the
// header writes here stay in bounds. Setters return the builder for chaining.
SmbiosStructureBuilder::SmbiosStructureBuilder(uint8_t Type, uint8_t Length, uint16_t Handle)
    : mFormatted(Length < 4 ? 4 : Length, 0) {
  mFormatted[0] = Type;
  mFormatted[1] = Length;
  mFormatted[2] = static_cast<uint8_t>(Handle);
  mFormatted[3] = static_cast<uint8_t>(Handle >> 8);
}

// Offsets below 4 are refused to protect the header. With Length 0x18 a Dword fits at 0x14 but not
// at 0x15; a refused write is dropped whole and leaves mOverflowed set.
bool SmbiosStructureBuilder::Fits(size_t Offset, size_t Size) {
  if (Offset < 4 || Offset + Size > mFormatted.size()) {
    mOverflowed = true;
    return false;
  }
  return true;
}

SmbiosStructureBuilder &SmbiosStructureBuilder::Byte(size_t Offset, uint8_t Value) { return Put(Offset, Value, 1); }
SmbiosStructureBuilder &SmbiosStructureBuilder::Word(size_t Offset, uint16_t Value) { return Put(Offset, Value, 2); }
SmbiosStructureBuilder &SmbiosStructureBuilder::Dword(size_t Offset, uint32_t Value) { return Put(Offset, Value, 4); }
SmbiosStructureBuilder &SmbiosStructureBuilder::Qword(size_t Offset, uint64_t Value) { return Put(Offset, Value, 8); }

// Stores the low byte first whatever the host's byte order: Word(4, 0x1234) puts 0x34 at 4 and
// 0x12 at 5.
SmbiosStructureBuilder &SmbiosStructureBuilder::Put(size_t Offset, uint64_t Value, size_t Width) {
  if (Fits(Offset, Width)) {
    for (size_t Index = 0; Index < Width; Index++) {
      mFormatted[Offset + Index] = static_cast<uint8_t>(Value >> (8 * Index));
    }
  }
  return *this;
}

SmbiosStructureBuilder &SmbiosStructureBuilder::Raw(size_t Offset, const std::vector<uint8_t> &Data) {
  if (Fits(Offset, Data.size())) {
    std::copy(Data.begin(), Data.end(), mFormatted.begin() + static_cast<std::ptrdiff_t>(Offset));
  }
  return *this;
}

// Returns the string's number, counted from 1; 0 means no string. An empty text is not stored,
// because its lone zero would end the string set early.
uint8_t SmbiosStructureBuilder::AddString(std::string_view Text) {
  if (Text.empty()) {
    return 0;
  }
  mStrings.emplace_back(Text);
  return static_cast<uint8_t>(mStrings.size());
}

SmbiosStructureBuilder &SmbiosStructureBuilder::Str(size_t Offset, std::string_view Text) {
  return Byte(Offset, AddString(Text));
}

std::vector<uint8_t> SmbiosStructureBuilder::Bytes() const {
  std::vector<uint8_t> Out = mFormatted;
  for (const std::string &Text : mStrings) {
    Out.insert(Out.end(), Text.begin(), Text.end());
    Out.push_back(0);
  }
  // Without strings the structure still ends in two zeros, so a bare header gives 6 bytes.
  if (mStrings.empty()) {
    Out.push_back(0);
  }
  Out.push_back(0);
  return Out;
}

}  // namespace kapuhost
