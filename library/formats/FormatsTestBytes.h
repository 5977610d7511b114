// Byte-buffer helpers of the walker tests: little-endian stores and small images and volumes
// built field by field, so each damaged case changes one field of a good input.
#pragma once

#include <cstdint>
#include <vector>

#include "library/formats/FormatsLib.h"

namespace formatstest {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes &Data, uint64_t Offset, uint64_t Value, unsigned Width) {
  if (Data.size() < Offset + Width) {
    Data.resize(Offset + Width, 0);
  }
  for (unsigned Index = 0; Index < Width; Index++) {
    Data[Offset + Index] = uint8_t(Value >> (8 * Index));
  }
}

// A PE32+ (or, with Pe32, a PE32) image of 0x400 bytes: DOS header with the PE signature at
// 0x80, sixteen data directories, two section headers, SizeOfImage 0x3000.
struct PeLayout {
  static constexpr uint64_t kPeOffset = 0x80;
  static constexpr uint64_t kFileHeader = kPeOffset + 4;
  static constexpr uint64_t kOptional = kFileHeader + sizeof(EFI_IMAGE_FILE_HEADER);
  bool Pe32 = false;
  uint64_t FixedSize() const {
    return Pe32 ? sizeof(EFI_IMAGE_OPTIONAL_HEADER32) : sizeof(EFI_IMAGE_OPTIONAL_HEADER64);
  }
  uint64_t Directories() const { return kOptional + FixedSize(); }
  uint64_t SectionTable() const { return Directories() + 16 * sizeof(EFI_IMAGE_DATA_DIRECTORY); }
};

inline Bytes MakePeImage(const PeLayout &Layout = {}) {
  Bytes Image(0x400, 0);
  Put(Image, 0, EFI_IMAGE_DOS_SIGNATURE, 2);
  Put(Image, offsetof(EFI_IMAGE_DOS_HEADER, NewHeaderOffset), PeLayout::kPeOffset, 4);
  Put(Image, PeLayout::kPeOffset, EFI_IMAGE_NT_SIGNATURE, 4);
  const uint64_t File = PeLayout::kFileHeader;
  Put(Image, File + offsetof(EFI_IMAGE_FILE_HEADER, Machine), EFI_IMAGE_MACHINE_X64, 2);
  Put(Image, File + offsetof(EFI_IMAGE_FILE_HEADER, NumberOfSections), 2, 2);
  Put(Image, File + offsetof(EFI_IMAGE_FILE_HEADER, SizeOfOptionalHeader), Layout.FixedSize() + 16 * 8, 2);
  const uint64_t Optional = PeLayout::kOptional;
  if (Layout.Pe32) {
    Put(Image, Optional, EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC, 2);
    Put(Image, Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER32, ImageBase), 0x400000, 4);
    Put(Image, Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes), 16, 4);
  } else {
    Put(Image, Optional, EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC, 2);
    Put(Image, Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER64, ImageBase), 0x180000000ull, 8);
    Put(Image, Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes), 16, 4);
  }
  // The fields at the same offsets in both kinds.
  Put(Image, Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER64, AddressOfEntryPoint), 0x1010, 4);
  Put(Image, Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER64, SectionAlignment), 0x1000, 4);
  Put(Image, Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER64, FileAlignment), 0x200, 4);
  Put(Image, Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER64, SizeOfImage), 0x3000, 4);
  Put(Image, Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER64, SizeOfHeaders), 0x200, 4);
  Put(Image, Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER64, Subsystem), 11, 2);
  // Base relocations at 0x2000, 12 bytes.
  Put(Image, Layout.Directories() + 5 * 8, 0x2000, 4);
  Put(Image, Layout.Directories() + 5 * 8 + 4, 12, 4);
  for (unsigned Index = 0; Index < 2; Index++) {
    const uint64_t Header = Layout.SectionTable() + Index * sizeof(EFI_IMAGE_SECTION_HEADER);
    Image[Header] = '.';
    Image[Header + 1] = uint8_t('a' + Index);
    Put(Image, Header + offsetof(EFI_IMAGE_SECTION_HEADER, VirtualSize), 0x100, 4);
    Put(Image, Header + offsetof(EFI_IMAGE_SECTION_HEADER, VirtualAddress), 0x1000 * (Index + 1), 4);
  }
  return Image;
}

// A TE image: the header, two section headers, a little code.
inline Bytes MakeTeImage() {
  Bytes Image(0x100, 0);
  Put(Image, 0, EFI_TE_IMAGE_HEADER_SIGNATURE, 2);
  Put(Image, offsetof(EFI_TE_IMAGE_HEADER, Machine), EFI_IMAGE_MACHINE_X64, 2);
  Image[offsetof(EFI_TE_IMAGE_HEADER, NumberOfSections)] = 2;
  Put(Image, offsetof(EFI_TE_IMAGE_HEADER, StrippedSize), 0x148, 2);
  Put(Image, offsetof(EFI_TE_IMAGE_HEADER, AddressOfEntryPoint), 0x1010, 4);
  Put(Image, offsetof(EFI_TE_IMAGE_HEADER, ImageBase), 0x10000000, 8);
  return Image;
}

}  // namespace formatstest
