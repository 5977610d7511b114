#include "tools/fv/PeImage.h"

#include <algorithm>
#include <cstring>

namespace kapu::tools {
namespace {

constexpr uint32_t kCoffHeaderSize = 20;
constexpr uint32_t kOptionalHeaderFixedSize = 112;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kDirectorySecurity = 4;
constexpr uint32_t kDirectoryRelocation = 5;
constexpr uint32_t kDirectoryDebug = 6;
constexpr uint32_t kDebugEntrySize = 28;

// Offsets inside the optional header.
constexpr uint32_t kOptImageBase = 24;
constexpr uint32_t kOptSectionAlignment = 32;
constexpr uint32_t kOptFileAlignment = 36;
constexpr uint32_t kOptSizeOfImage = 56;
constexpr uint32_t kOptSizeOfHeaders = 60;
constexpr uint32_t kOptCheckSum = 64;
constexpr uint32_t kOptSubsystem = 68;
constexpr uint32_t kOptDirectoryCount = 108;

bool Fail(std::string &Error, const std::string &Message) {
  Error = "PE32+ image: " + Message;
  return false;
}

uint32_t OptionalHeaderOffset(const PeImageInfo &Info) {
  return Info.PeHeaderOffset + 4 + kCoffHeaderSize;
}

uint32_t DirectoryOffset(const PeImageInfo &Info, uint32_t Index) {
  return OptionalHeaderOffset(Info) + kOptionalHeaderFixedSize + 8 * Index;
}

uint32_t SectionTableOffset(const PeImageInfo &Info, const Bytes &Image) {
  return OptionalHeaderOffset(Info) + GetLe16(&Image[Info.PeHeaderOffset + 4 + 16]);
}

bool ApplyRelocations(Bytes &Image, const PeImageInfo &Info, uint64_t Adjust, std::string &Error) {
  if (Info.RelocationSize == 0) {
    return true;
  }
  uint64_t End = uint64_t(Info.RelocationRva) + Info.RelocationSize;
  if (End > Image.size()) {
    return Fail(Error, "relocation directory lies outside the image");
  }
  uint64_t Block = Info.RelocationRva;
  while (Block + 8 <= End) {
    uint32_t PageRva = GetLe32(&Image[Block]);
    uint32_t BlockSize = GetLe32(&Image[Block + 4]);
    if (BlockSize < 8 || Block + BlockSize > End) {
      return Fail(Error, "relocation block at " + Hex(Block) + " has a bad size " + Hex(BlockSize));
    }
    for (uint64_t Entry = Block + 8; Entry + 2 <= Block + BlockSize; Entry += 2) {
      uint16_t Value = GetLe16(&Image[Entry]);
      unsigned Type = Value >> 12;
      uint64_t Target = uint64_t(PageRva) + (Value & 0xFFF);
      unsigned Width = Type == 10 ? 8 : Type == 3 ? 4 : (Type == 1 || Type == 2) ? 2 : 0;
      if (Type == 0) {
        continue;
      }
      if (Width == 0) {
        return Fail(Error, "relocation type " + std::to_string(Type) + " at " + Hex(Target) + " is not supported");
      }
      if (Target + Width > Info.SizeOfImage || Target + Width > Image.size()) {
        return Fail(Error, "relocation at " + Hex(Target) + " lies outside the image");
      }
      uint8_t *Field = &Image[Target];
      if (Type == 10) {
        PutLe(Image, Target, GetLe64(Field) + Adjust, 8);
      } else if (Type == 3) {
        PutLe(Image, Target, uint32_t(GetLe32(Field) + uint32_t(Adjust)), 4);
      } else if (Type == 2) {
        PutLe(Image, Target, uint16_t(GetLe16(Field) + uint16_t(Adjust)), 2);
      } else {
        PutLe(Image, Target, uint16_t(GetLe16(Field) + uint16_t(Adjust >> 16)), 2);
      }
    }
    Block += AlignUp(BlockSize, 4);
  }
  return true;
}

}  // namespace

bool PeImageInfo::LaidOutInPlace() const {
  for (const PeSection &Section : Sections) {
    if (Section.SizeOfRawData != 0 && Section.PointerToRawData != Section.VirtualAddress) {
      return false;
    }
  }
  return true;
}

bool ReadPeImage(const Bytes &Image, PeImageInfo &Info, std::string &Error) {
  Info = PeImageInfo();
  if (Image.size() < 64 || Image[0] != 'M' || Image[1] != 'Z') {
    return Fail(Error, "no DOS header");
  }
  Info.PeHeaderOffset = GetLe32(&Image[0x3C]);
  uint64_t Optional = uint64_t(Info.PeHeaderOffset) + 4 + kCoffHeaderSize;
  if (Optional + kOptionalHeaderFixedSize > Image.size() || GetLe32(&Image[Info.PeHeaderOffset]) != 0x00004550) {
    return Fail(Error, "no PE header");
  }
  const uint8_t *Coff = &Image[Info.PeHeaderOffset + 4];
  Info.Machine = GetLe16(Coff);
  uint16_t SectionCount = GetLe16(Coff + 2);
  uint16_t OptionalSize = GetLe16(Coff + 16);
  Info.Characteristics = GetLe16(Coff + 18);
  const uint8_t *Opt = &Image[Optional];
  if (GetLe16(Opt) != 0x20B) {
    return Fail(Error, "optional-header magic is not PE32+ (0x20B)");
  }
  if (Info.Machine != 0x8664) {
    return Fail(Error, "machine " + Hex(Info.Machine, 4) + " is not x86-64 (0x8664)");
  }
  uint32_t Directories = GetLe32(Opt + kOptDirectoryCount);
  if (Directories > 16 || OptionalSize != kOptionalHeaderFixedSize + 8 * Directories) {
    return Fail(Error, "optional-header size does not match its data-directory count");
  }
  Info.AddressOfEntryPoint = GetLe32(Opt + 16);
  Info.ImageBase = GetLe64(Opt + kOptImageBase);
  Info.SectionAlignment = GetLe32(Opt + kOptSectionAlignment);
  Info.FileAlignment = GetLe32(Opt + kOptFileAlignment);
  Info.SizeOfImage = GetLe32(Opt + kOptSizeOfImage);
  Info.SizeOfHeaders = GetLe32(Opt + kOptSizeOfHeaders);
  Info.Subsystem = GetLe16(Opt + kOptSubsystem);
  if (!IsPowerOfTwo(Info.SectionAlignment)) {
    return Fail(Error, "section alignment " + Hex(Info.SectionAlignment) + " is not a power of two");
  }
  uint64_t Table = Optional + OptionalSize;
  uint64_t TableEnd = Table + uint64_t(SectionCount) * kSectionHeaderSize;
  if (TableEnd > Info.SizeOfHeaders || Info.SizeOfHeaders >= Info.SizeOfImage || Info.SizeOfHeaders > Image.size()) {
    return Fail(Error, "section table, headers and image sizes are inconsistent");
  }
  if (Directories > kDirectoryRelocation) {
    Info.RelocationRva = GetLe32(&Image[DirectoryOffset(Info, kDirectoryRelocation)]);
    Info.RelocationSize = GetLe32(&Image[DirectoryOffset(Info, kDirectoryRelocation) + 4]);
  }
  for (uint16_t Index = 0; Index < SectionCount; Index++) {
    const uint8_t *Header = &Image[Table + uint64_t(Index) * kSectionHeaderSize];
    PeSection Section;
    Section.Name.assign(reinterpret_cast<const char *>(Header), strnlen(reinterpret_cast<const char *>(Header), 8));
    Section.VirtualSize = GetLe32(Header + 8);
    Section.VirtualAddress = GetLe32(Header + 12);
    Section.SizeOfRawData = GetLe32(Header + 16);
    Section.PointerToRawData = GetLe32(Header + 20);
    uint64_t MemoryEnd = uint64_t(Section.VirtualAddress) + std::max(Section.VirtualSize, Section.SizeOfRawData);
    if (Section.VirtualAddress < Info.SizeOfHeaders || MemoryEnd > Info.SizeOfImage) {
      return Fail(Error, "section '" + Section.Name + "' lies outside the image");
    }
    if (Section.SizeOfRawData != 0 && (Section.PointerToRawData < Info.SizeOfHeaders ||
                                       uint64_t(Section.PointerToRawData) + Section.SizeOfRawData > Image.size())) {
      return Fail(Error, "raw data of section '" + Section.Name + "' lies outside the file");
    }
    Info.Sections.push_back(Section);
  }
  return true;
}

bool MakeInPlaceImage(const Bytes &Image, uint64_t RunAddress, Bytes &Out, std::string &Error) {
  PeImageInfo Info;
  if (!ReadPeImage(Image, Info, Error)) {
    return false;
  }
  const uint32_t Alignment = Info.SectionAlignment;
  if (RunAddress % Alignment != 0) {
    return Fail(Error,
                "run address " + Hex(RunAddress) + " is not a multiple of the section alignment " + Hex(Alignment));
  }
  if (Info.RelocationsStripped() && RunAddress != Info.ImageBase) {
    return Fail(Error,
                "relocations are stripped, so it cannot move from " + Hex(Info.ImageBase) + " to " + Hex(RunAddress));
  }
  uint32_t Directories = GetLe32(&Image[OptionalHeaderOffset(Info) + kOptDirectoryCount]);
  if (Directories > kDirectorySecurity && GetLe32(&Image[DirectoryOffset(Info, kDirectorySecurity) + 4]) != 0) {
    return Fail(Error, "a signed image (security directory present) cannot be rewritten to run in place");
  }
  uint32_t HeaderEnd = uint32_t(AlignUp(Info.SizeOfHeaders, Alignment));
  for (const PeSection &Section : Info.Sections) {
    if (Section.VirtualAddress % Alignment != 0 || Section.VirtualAddress < HeaderEnd) {
      return Fail(Error, "section '" + Section.Name + "' is not on a section-alignment boundary");
    }
  }

  Out.assign(Info.SizeOfImage, 0);
  std::copy(Image.begin(), Image.begin() + Info.SizeOfHeaders, Out.begin());
  const uint32_t Table = SectionTableOffset(Info, Image);
  for (size_t Index = 0; Index < Info.Sections.size(); Index++) {
    const PeSection &Section = Info.Sections[Index];
    uint32_t MemorySize = Section.VirtualSize != 0 ? Section.VirtualSize : Section.SizeOfRawData;
    uint32_t Copied = std::min(Section.SizeOfRawData, MemorySize);
    std::copy(Image.begin() + Section.PointerToRawData, Image.begin() + Section.PointerToRawData + Copied,
              Out.begin() + Section.VirtualAddress);
    uint64_t Size = std::min<uint64_t>(AlignUp(MemorySize, Alignment), Info.SizeOfImage - Section.VirtualAddress);
    uint32_t Header = Table + uint32_t(Index) * kSectionHeaderSize;
    PutLe(Out, Header + 8, Size, 4);
    PutLe(Out, Header + 16, Size, 4);
    PutLe(Out, Header + 20, Size != 0 ? Section.VirtualAddress : 0, 4);
  }
  for (size_t Index = 1; Index < Info.Sections.size(); Index++) {
    const PeSection &Previous = Info.Sections[Index - 1];
    uint64_t PreviousEnd =
        uint64_t(Previous.VirtualAddress) +
        AlignUp(Previous.VirtualSize != 0 ? Previous.VirtualSize : Previous.SizeOfRawData, Alignment);
    if (Info.Sections[Index].VirtualAddress < PreviousEnd) {
      return Fail(Error, "sections '" + Previous.Name + "' and '" + Info.Sections[Index].Name + "' overlap");
    }
  }
  // File offsets are now equal to memory offsets: fix the fields that hold file offsets.
  const uint32_t Optional = OptionalHeaderOffset(Info);
  PutLe(Out, Optional + kOptFileAlignment, Alignment, 4);
  PutLe(Out, Optional + kOptSizeOfHeaders, std::min<uint64_t>(HeaderEnd, Info.SizeOfImage), 4);
  PutLe(Out, Optional + kOptCheckSum, 0, 4);
  PutLe(Out, Info.PeHeaderOffset + 4 + 8, 0, 8);  // COFF symbol table pointer and count
  if (Directories > kDirectoryDebug) {
    uint32_t DebugRva = GetLe32(&Out[DirectoryOffset(Info, kDirectoryDebug)]);
    uint32_t DebugSize = GetLe32(&Out[DirectoryOffset(Info, kDirectoryDebug) + 4]);
    if (uint64_t(DebugRva) + DebugSize > Out.size()) {
      return Fail(Error, "debug directory lies outside the image");
    }
    for (uint32_t Entry = DebugRva; DebugSize != 0 && Entry + kDebugEntrySize <= DebugRva + DebugSize;
         Entry += kDebugEntrySize) {
      PutLe(Out, Entry + 24, GetLe32(&Out[Entry + 20]), 4);
    }
  }
  if (!ApplyRelocations(Out, Info, RunAddress - Info.ImageBase, Error)) {
    return false;
  }
  PutLe(Out, Optional + kOptImageBase, RunAddress, 8);
  return true;
}

}  // namespace kapu::tools
