#include "tools/fv/PeImage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/host/loader/HostLoader.h"

namespace kapu::tools {
namespace {

namespace pe = kapuhost::pe;

// File offsets of the header fields the in-place rewrite changes.
constexpr uint32_t kFileSymbolTable = 4 + offsetof(pe::FileHeader, PointerToSymbolTable);  // and NumberOfSymbols
constexpr uint32_t kOptImageBase = offsetof(pe::OptionalHeader64, ImageBase);
constexpr uint32_t kOptFileAlignment = offsetof(pe::OptionalHeader64, FileAlignment);
constexpr uint32_t kOptSizeOfHeaders = offsetof(pe::OptionalHeader64, SizeOfHeaders);
constexpr uint32_t kOptCheckSum = offsetof(pe::OptionalHeader64, CheckSum);
constexpr uint32_t kSectionVirtualSize = offsetof(pe::SectionHeader, VirtualSize);
constexpr uint32_t kSectionSizeOfRawData = offsetof(pe::SectionHeader, SizeOfRawData);
constexpr uint32_t kSectionPointerToRawData = offsetof(pe::SectionHeader, PointerToRawData);
constexpr uint32_t kDebugAddressOfRawData = offsetof(pe::DebugDirectoryEntry, AddressOfRawData);
constexpr uint32_t kDebugPointerToRawData = offsetof(pe::DebugDirectoryEntry, PointerToRawData);

bool Fail(std::string &Error, const std::string &Message) {
  Error = "PE32+ image: " + Message;
  return false;
}

// The loader's reader, with the checks the PEI loader applies on top.
bool ReadImage(const Bytes &Image, PeImageInfo &Info, kapuhost::PeHeaderRecords &Records, std::string &Error) {
  Info = PeImageInfo();
  switch (kapuhost::ReadPeHeaderRecords(Image.data(), Image.size(), Records)) {
    case kapuhost::PeHeaderRead::NoDosHeader:
    case kapuhost::PeHeaderRead::NoMzSignature:
      return Fail(Error, "no DOS header");
    case kapuhost::PeHeaderRead::PeHeaderTruncated:
    case kapuhost::PeHeaderRead::NoPeSignature:
    case kapuhost::PeHeaderRead::OptionalHeaderTruncated:
      return Fail(Error, "no PE header");
    case kapuhost::PeHeaderRead::Complete:
      break;
  }
  const pe::FileHeader &File = Records.File;
  const pe::OptionalHeader64 &Optional = Records.Optional;
  Info.PeHeaderOffset = Records.PeOffset;
  Info.Machine = File.Machine;
  Info.Characteristics = File.Characteristics;
  if (Optional.Magic != pe::kPe32PlusMagic) {
    return Fail(Error, "optional-header magic is not PE32+ (0x20B)");
  }
  if (Info.Machine != pe::kMachineX64) {
    return Fail(Error, "machine " + Hex(Info.Machine, 4) + " is not x86-64 (0x8664)");
  }
  const uint32_t Directories = Optional.NumberOfRvaAndSizes;
  if (Directories > pe::kMaxDirectories ||
      File.SizeOfOptionalHeader != sizeof(pe::OptionalHeader64) + sizeof(pe::DataDirectory) * Directories) {
    return Fail(Error, "optional-header size does not match its data-directory count");
  }
  Info.AddressOfEntryPoint = Optional.AddressOfEntryPoint;
  Info.ImageBase = Optional.ImageBase;
  Info.SectionAlignment = Optional.SectionAlignment;
  Info.FileAlignment = Optional.FileAlignment;
  Info.SizeOfImage = Optional.SizeOfImage;
  Info.SizeOfHeaders = Optional.SizeOfHeaders;
  Info.Subsystem = Optional.Subsystem;
  if (!IsPowerOfTwo(Info.SectionAlignment)) {
    return Fail(Error, "section alignment " + Hex(Info.SectionAlignment) + " is not a power of two");
  }
  const uint64_t TableEnd = Records.SectionTableOffset + uint64_t(File.NumberOfSections) * sizeof(pe::SectionHeader);
  if (TableEnd > Info.SizeOfHeaders || Info.SizeOfHeaders >= Info.SizeOfImage || Info.SizeOfHeaders > Image.size()) {
    return Fail(Error, "section table, headers and image sizes are inconsistent");
  }
  const pe::DataDirectory Relocations =
      kapuhost::ReadPeDataDirectory(Image.data(), Image.size(), Records, pe::kDirectoryBaseRelocation);
  Info.RelocationRva = Relocations.VirtualAddress;
  Info.RelocationSize = Relocations.Size;
  for (unsigned Index = 0; Index < File.NumberOfSections; Index++) {
    pe::SectionHeader Header;
    if (!kapuhost::ReadPeSectionHeader(Image.data(), Image.size(), Records, Index, Header)) {
      return Fail(Error, "section table, headers and image sizes are inconsistent");
    }
    PeSection Section;
    Section.Name.assign(Header.Name, strnlen(Header.Name, sizeof Header.Name));
    Section.VirtualSize = Header.VirtualSize;
    Section.VirtualAddress = Header.VirtualAddress;
    Section.SizeOfRawData = Header.SizeOfRawData;
    Section.PointerToRawData = Header.PointerToRawData;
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
  kapuhost::PeHeaderRecords Records;
  return ReadImage(Image, Info, Records, Error);
}

bool MakeInPlaceImage(const Bytes &Image, uint64_t RunAddress, Bytes &Out, std::string &Error) {
  PeImageInfo Info;
  kapuhost::PeHeaderRecords Records;
  if (!ReadImage(Image, Info, Records, Error)) {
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
  if (kapuhost::ReadPeDataDirectory(Image.data(), Image.size(), Records, pe::kDirectorySecurity).Size != 0) {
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
  const uint64_t Table = Records.SectionTableOffset;
  for (size_t Index = 0; Index < Info.Sections.size(); Index++) {
    const PeSection &Section = Info.Sections[Index];
    uint32_t MemorySize = Section.VirtualSize != 0 ? Section.VirtualSize : Section.SizeOfRawData;
    uint32_t Copied = std::min(Section.SizeOfRawData, MemorySize);
    std::copy(Image.begin() + Section.PointerToRawData, Image.begin() + Section.PointerToRawData + Copied,
              Out.begin() + Section.VirtualAddress);
    uint64_t Size = std::min<uint64_t>(AlignUp(MemorySize, Alignment), Info.SizeOfImage - Section.VirtualAddress);
    const uint64_t Header = Table + Index * sizeof(pe::SectionHeader);
    PutLe(Out, Header + kSectionVirtualSize, Size, 4);
    PutLe(Out, Header + kSectionSizeOfRawData, Size, 4);
    PutLe(Out, Header + kSectionPointerToRawData, Size != 0 ? Section.VirtualAddress : 0, 4);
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
  const uint64_t Optional = Records.OptionalOffset;
  PutLe(Out, Optional + kOptFileAlignment, Alignment, 4);
  PutLe(Out, Optional + kOptSizeOfHeaders, std::min<uint64_t>(HeaderEnd, Info.SizeOfImage), 4);
  PutLe(Out, Optional + kOptCheckSum, 0, 4);
  PutLe(Out, Info.PeHeaderOffset + kFileSymbolTable, 0, 8);  // COFF symbol table pointer and count
  const pe::DataDirectory Debug =
      kapuhost::ReadPeDataDirectory(Image.data(), Image.size(), Records, pe::kDirectoryDebug);
  if (uint64_t(Debug.VirtualAddress) + Debug.Size > Out.size()) {
    return Fail(Error, "debug directory lies outside the image");
  }
  for (uint64_t Entry = Debug.VirtualAddress;
       Debug.Size != 0 && Entry + sizeof(pe::DebugDirectoryEntry) <= uint64_t(Debug.VirtualAddress) + Debug.Size;
       Entry += sizeof(pe::DebugDirectoryEntry)) {
    PutLe(Out, Entry + kDebugPointerToRawData, GetLe32(&Out[Entry + kDebugAddressOfRawData]), 4);
  }
  const kapuhost::PeRange Relocations = {Info.RelocationRva, Info.RelocationSize};
  std::string RelocationError;
  if (Relocations.Size != 0 && !kapuhost::ApplyBaseRelocations(Out.data(), Info.SizeOfImage, Relocations,
                                                               RunAddress - Info.ImageBase, RelocationError)) {
    return Fail(Error, RelocationError);
  }
  PutLe(Out, Optional + kOptImageBase, RunAddress, 8);
  return true;
}

}  // namespace kapu::tools
