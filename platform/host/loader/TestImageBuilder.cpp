// A small PE32+ writer for tests (see TestImageBuilder.h).
#include "platform/host/loader/TestImageBuilder.h"

#include <cstring>

namespace kapuhost::testimage {
namespace {

// Writes small PE32+ files byte by byte from a Recipe. Build first walks the sections to assign
// file offsets and addresses, then sizes the file once and fills in headers, directories, section
// table and contents at those places. The recipe functions below prepare input for Build, and they
// hard-code addresses that hold only for the section order and default alignment they use. The Put
// helpers write into space that already exists, so a vector must have its final size before they
// are called.
constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kPeOffset = 0x40;
// The fixed part of a PE32+ optional header is 112 bytes, followed by 16 data directories of 8
// bytes, 240 in all.
constexpr uint32_t kOptionalSize = 112 + 16 * 8;

uint32_t RoundUp(uint32_t Value, uint32_t Alignment) { return (Value + Alignment - 1) & ~(Alignment - 1); }

}  // namespace

// memcpy allows unaligned offsets and stores the host's byte order, which is little-endian on x86.
// The vector is not grown, so Offset plus the width must lie within it.
void Put16(std::vector<uint8_t> &Bytes, size_t Offset, uint16_t Value) { std::memcpy(&Bytes[Offset], &Value, 2); }
void Put32(std::vector<uint8_t> &Bytes, size_t Offset, uint32_t Value) { std::memcpy(&Bytes[Offset], &Value, 4); }
void Put64(std::vector<uint8_t> &Bytes, size_t Offset, uint64_t Value) { std::memcpy(&Bytes[Offset], &Value, 8); }

std::vector<uint8_t> Build(const Recipe &Image, Layout *Where) {
  Layout L;
  L.PeOffset = kPeOffset;
  // The signature takes 4 bytes and the file header 20, so the optional header starts at 0x58 and
  // the section table at 0x148.
  L.OptionalOffset = kPeOffset + 4 + 20;
  L.SectionTableOffset = L.OptionalOffset + kOptionalSize;
  // A section header is 40 bytes: three sections end at 0x1C0, which rounds up to 0x200.
  const uint32_t HeadersSize =
      RoundUp(L.SectionTableOffset + 40 * static_cast<uint32_t>(Image.Sections.size()), kFileAlignment);
  uint32_t Raw = HeadersSize;
  const uint32_t SectionAlignment = Image.SectionAlignment;
  uint32_t Rva = SectionAlignment;
  for (const Section &S : Image.Sections) {
    L.SectionRva.push_back(Rva);
    L.SectionRawOffset.push_back(Raw);
    const uint32_t Virtual = S.VirtualSize != 0 ? S.VirtualSize : static_cast<uint32_t>(S.Bytes.size());
    Raw += RoundUp(static_cast<uint32_t>(S.Bytes.size()), kFileAlignment);
    // An empty section still takes one alignment unit, so no two sections share an address.
    Rva += RoundUp(Virtual == 0 ? 1 : Virtual, SectionAlignment);
  }
  // After the loop Raw is the size of the whole file and Rva the end of the last section, which is
  // written below as the image size.
  std::vector<uint8_t> File(Raw, 0);
  Put16(File, 0, 0x5A4D);
  Put32(File, 0x3C, kPeOffset);
  Put32(File, kPeOffset, 0x00004550);
  const uint32_t F = kPeOffset + 4;
  Put16(File, F + 0, Image.Machine);
  Put16(File, F + 2, static_cast<uint16_t>(Image.Sections.size()));
  Put16(File, F + 16, kOptionalSize);
  Put16(File, F + 18, static_cast<uint16_t>(0x0022 | (Image.RelocsStripped ? 0x0001 : 0)));
  const uint32_t O = L.OptionalOffset;
  Put16(File, O + 0, 0x20B);
  Put32(File, O + 16, Image.EntryRva);
  Put64(File, O + 24, Image.PreferredBase);
  Put32(File, O + 32, SectionAlignment);
  Put32(File, O + 36, kFileAlignment);
  Put32(File, O + 56, Rva);          // SizeOfImage
  Put32(File, O + 60, HeadersSize);  // SizeOfHeaders
  Put16(File, O + 68, Image.Subsystem);
  Put32(File, O + 108, 16);  // NumberOfRvaAndSizes
  for (const Directory &D : Image.Directories) {
    Put32(File, O + 112 + D.Index * 8, D.Rva);
    Put32(File, O + 112 + D.Index * 8 + 4, D.Size);
  }
  for (size_t Index = 0; Index < Image.Sections.size(); Index++) {
    const Section &S = Image.Sections[Index];
    const uint32_t H = L.SectionTableOffset + 40 * static_cast<uint32_t>(Index);
    // The field holds 8 bytes: a longer name is cut, and a shorter one is padded by the zeros
    // already in File.
    std::memcpy(&File[H], S.Name.data(), S.Name.size() < 8 ? S.Name.size() : 8);
    Put32(File, H + 8, S.VirtualSize != 0 ? S.VirtualSize : static_cast<uint32_t>(S.Bytes.size()));
    Put32(File, H + 12, L.SectionRva[Index]);
    // The raw size is rounded to the file alignment while the virtual size stays exact, so a
    // 6-byte section has 0x200 raw bytes and a virtual size of 6.
    Put32(File, H + 16, RoundUp(static_cast<uint32_t>(S.Bytes.size()), kFileAlignment));
    Put32(File, H + 20, S.Bytes.empty() ? 0 : L.SectionRawOffset[Index]);
    Put32(File, H + 36, S.Characteristics);
    if (!S.Bytes.empty()) {
      std::memcpy(&File[L.SectionRawOffset[Index]], S.Bytes.data(), S.Bytes.size());
    }
  }
  if (Where != nullptr) {
    *Where = L;
  }
  return File;
}

std::vector<uint8_t> RelocationBlock(uint32_t PageRva, const std::vector<uint16_t> &Entries) {
  std::vector<uint16_t> Padded = Entries;
  // An odd count gets a zero entry, whose type 0 is the format's padding type, so the block size
  // stays a multiple of four: one entry gives 8 + 2 * 2 = 12 bytes.
  if (Padded.size() % 2 != 0) {
    Padded.push_back(0);
  }
  std::vector<uint8_t> Block(8 + Padded.size() * 2);
  Put32(Block, 0, PageRva);
  Put32(Block, 4, static_cast<uint32_t>(Block.size()));
  for (size_t Index = 0; Index < Padded.size(); Index++) {
    Put16(Block, 8 + Index * 2, Padded[Index]);
  }
  return Block;
}

Recipe ReturnsFortyTwo() {
  Recipe Image;
  Image.Sections.push_back({".text", {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3}, kText});
  std::vector<uint8_t> Data(16, 0);
  // The pointer at offset 8 of .data is written for the preferred base, so it is right after
  // loading elsewhere only if the relocation below is applied.
  Put64(Data, 8, Image.PreferredBase + 0x1000);
  Image.Sections.push_back({".data", Data, kData});
  // The sections each fit in one 0x1000 unit, which puts .data at 0x2000 and .reloc at 0x3000. The
  // entry is type 10 (DIR64) with offset 8, or 0xA008. Adding a section before these, or changing
  // the alignment, would make both addresses wrong.
  std::vector<uint8_t> Relocs = RelocationBlock(0x2000, {static_cast<uint16_t>((10 << 12) | 8)});
  Image.Sections.push_back({".reloc", Relocs, kReadOnly});
  Image.Directories.push_back({5, 0x3000, static_cast<uint32_t>(Relocs.size())});
  return Image;
}

Recipe JumpsTo(const void *HostFunction, uint16_t Subsystem) {
  Recipe Image;
  Image.Subsystem = Subsystem;
  std::vector<uint8_t> Code = {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xE0};  // movabs rax, fn; jmp rax
  // The 8-byte operand starts after the two opcode bytes.
  Put64(Code, 2, reinterpret_cast<uint64_t>(HostFunction));
  Image.Sections.push_back({".text", Code, kText});
  return Image;
}

std::vector<uint8_t> HiiResourceSection(uint32_t Rva, const std::vector<uint8_t> &Payload) {
  // Root at 0 (one named entry "HII") -> name directory at 0x18 (one id entry) -> language
  // directory at 0x30 (one id entry) -> data entry at 0x48 -> payload at 0x60; the name at 0x58.
  std::vector<uint8_t> S(0x60 + Payload.size(), 0);
  Put16(S, 12, 1);
  // The high bit says that the name is a string offset; in the next field it says that the target
  // is another directory.
  Put32(S, 0x10, 0x80000000u | 0x58);
  Put32(S, 0x14, 0x80000000u | 0x18);
  Put16(S, 0x18 + 14, 1);
  Put32(S, 0x28, 1);
  Put32(S, 0x2C, 0x80000000u | 0x30);
  Put16(S, 0x30 + 14, 1);
  Put32(S, 0x40, 0x409);
  Put32(S, 0x44, 0x48);
  // This field is relative to the image and not to the section, so Rva must be the address where
  // the section really ends up.
  Put32(S, 0x48, Rva + 0x60);
  Put32(S, 0x4C, static_cast<uint32_t>(Payload.size()));
  Put16(S, 0x58, 3);
  Put16(S, 0x5A, 'H');
  Put16(S, 0x5C, 'I');
  Put16(S, 0x5E, 'I');
  std::memcpy(&S[0x60], Payload.data(), Payload.size());
  return S;
}

}  // namespace kapuhost::testimage
