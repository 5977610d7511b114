// PE32+ header parsing: every field is checked against the file and the image size before use.
#include <cstring>

#include "platform/host/common/HostLog.h"
#include "platform/host/loader/HostLoader.h"
#include "platform/host/loader/PeFormat.h"

namespace kapuhost {
namespace {

// Largest image accepted; images of this system are a few MiB at most.
constexpr uint64_t kMaxImageSize = 256ull * 1024 * 1024;
constexpr uint32_t kPageSize = 4096;

template <typename T>
bool ReadAt(const uint8_t *Data, size_t Size, uint64_t Offset, T &Out) {
  if (Offset > Size || Size - Offset < sizeof(T)) {
    return false;
  }
  std::memcpy(&Out, Data + Offset, sizeof(T));
  return true;
}

bool Fail(std::string &Error, std::string Text) {
  Error = std::move(Text);
  return false;
}

PeVerdict Corrupt(std::string &Error, std::string Text) {
  Error = std::move(Text);
  return PeVerdict::Corrupt;
}

PeVerdict Unsupported(std::string &Error, std::string Text) {
  Error = std::move(Text);
  return PeVerdict::Unsupported;
}

bool RangeInsideImage(const pe::DataDirectory &Directory, uint32_t SizeOfImage) {
  return static_cast<uint64_t>(Directory.VirtualAddress) + Directory.Size <= SizeOfImage;
}

bool ParseSections(const uint8_t *Data, size_t Size, const PeHeaderRecords &Records, unsigned Count,
                   PeImageInfo &Info, std::string &Error) {
  uint64_t PreviousEnd = Info.SizeOfHeaders;
  for (unsigned Index = 0; Index < Count; Index++) {
    pe::SectionHeader Header;
    if (!ReadPeSectionHeader(Data, Size, Records, Index, Header)) {
      return Fail(Error, "section table runs past the end of the file");
    }
    PeSection Section;
    Section.Name.assign(Header.Name, strnlen(Header.Name, sizeof Header.Name));
    Section.VirtualAddress = Header.VirtualAddress;
    Section.VirtualSize = Header.VirtualSize != 0 ? Header.VirtualSize : Header.SizeOfRawData;
    Section.RawOffset = Header.PointerToRawData;
    Section.RawSize = Header.SizeOfRawData < Section.VirtualSize ? Header.SizeOfRawData : Section.VirtualSize;
    Section.Characteristics = Header.Characteristics;
    const std::string Label = "section " + std::to_string(Index) + " (" + Section.Name + ")";
    if (Section.VirtualAddress % Info.SectionAlignment != 0) {
      return Fail(Error, Label + " is not aligned to the section alignment");
    }
    if (Section.VirtualAddress < PreviousEnd) {
      return Fail(Error, Label + " overlaps the headers or the section before it");
    }
    uint64_t End = static_cast<uint64_t>(Section.VirtualAddress) + Section.VirtualSize;
    if (End > Info.SizeOfImage) {
      return Fail(Error, Label + " ends past the size of the image");
    }
    if (Section.RawSize != 0 && static_cast<uint64_t>(Section.RawOffset) + Section.RawSize > Size) {
      return Fail(Error, Label + " has raw data past the end of the file");
    }
    PreviousEnd = End;
    Info.Sections.push_back(std::move(Section));
  }
  return true;
}

bool EntryInsideCode(const PeImageInfo &Info) {
  for (const PeSection &Section : Info.Sections) {
    if ((Section.Characteristics & (pe::kSectionExecute | pe::kSectionCode)) != 0 &&
        Info.EntryRva >= Section.VirtualAddress &&
        Info.EntryRva < static_cast<uint64_t>(Section.VirtualAddress) + Section.VirtualSize) {
      return true;
    }
  }
  return false;
}

}  // namespace

PeHeaderRead ReadPeHeaderRecords(const uint8_t *Data, size_t Size, PeHeaderRecords &Records) {
  Records = PeHeaderRecords{};
  uint16_t DosMagic = 0;
  if (!ReadAt(Data, Size, 0, DosMagic) || !ReadAt(Data, Size, pe::kDosLfanewOffset, Records.PeOffset)) {
    return PeHeaderRead::NoDosHeader;
  }
  if (DosMagic != pe::kDosMagic) {
    return PeHeaderRead::NoMzSignature;
  }
  uint32_t Signature = 0;
  if (!ReadAt(Data, Size, Records.PeOffset, Signature) ||
      !ReadAt(Data, Size, uint64_t{Records.PeOffset} + 4, Records.File)) {
    return PeHeaderRead::PeHeaderTruncated;
  }
  if (Signature != pe::kPeSignature) {
    return PeHeaderRead::NoPeSignature;
  }
  Records.OptionalOffset = uint64_t{Records.PeOffset} + 4 + sizeof(pe::FileHeader);
  Records.SectionTableOffset = Records.OptionalOffset + Records.File.SizeOfOptionalHeader;
  if (!ReadAt(Data, Size, Records.OptionalOffset, Records.Optional)) {
    return PeHeaderRead::OptionalHeaderTruncated;
  }
  return PeHeaderRead::Complete;
}

pe::DataDirectory ReadPeDataDirectory(const uint8_t *Data, size_t Size, const PeHeaderRecords &Records,
                                      unsigned Index) {
  pe::DataDirectory Directory = {};
  if (Index < pe::kMaxDirectories && Index < Records.Optional.NumberOfRvaAndSizes) {
    ReadAt(Data, Size, Records.OptionalOffset + sizeof(pe::OptionalHeader64) + Index * sizeof(pe::DataDirectory),
           Directory);
  }
  return Directory;
}

bool ReadPeSectionHeader(const uint8_t *Data, size_t Size, const PeHeaderRecords &Records, unsigned Index,
                         pe::SectionHeader &Header) {
  return ReadAt(Data, Size, Records.SectionTableOffset + uint64_t{Index} * sizeof(pe::SectionHeader), Header);
}

PeVerdict ParsePeHeaders(const uint8_t *Data, size_t Size, PeImageInfo &Info, std::string &Error) {
  Info = PeImageInfo{};
  Error.clear();
  PeHeaderRecords Records;
  const PeHeaderRead Read = ReadPeHeaderRecords(Data, Size, Records);
  switch (Read) {
    case PeHeaderRead::NoDosHeader:
      return Corrupt(Error, "file is too small for a DOS header");
    case PeHeaderRead::NoMzSignature:
      return Corrupt(Error, "no MZ signature: not a PE image");
    case PeHeaderRead::PeHeaderTruncated:
      return Corrupt(Error, "PE header lies past the end of the file");
    case PeHeaderRead::NoPeSignature:
      return Corrupt(Error, "no PE signature at offset " + HexText(Records.PeOffset));
    case PeHeaderRead::OptionalHeaderTruncated:
    case PeHeaderRead::Complete:
      break;
  }
  const pe::FileHeader &File = Records.File;
  const pe::OptionalHeader64 &Optional = Records.Optional;
  const uint64_t OptionalOffset = Records.OptionalOffset;
  if (File.Machine != pe::kMachineX64) {
    return Unsupported(Error, "machine " + HexText(File.Machine) + " is not x86-64 (0x8664)");
  }
  if (File.SizeOfOptionalHeader < sizeof(Optional) || Read != PeHeaderRead::Complete) {
    return Corrupt(Error, "optional header is truncated");
  }
  if (Optional.Magic != pe::kPe32PlusMagic) {
    return Unsupported(Error, "optional-header magic " + HexText(Optional.Magic) + " is not PE32+ (0x20b)");
  }
  if (OptionalOffset + File.SizeOfOptionalHeader > Size) {
    return Corrupt(Error, "optional header runs past the end of the file");
  }
  if (Optional.NumberOfRvaAndSizes > pe::kMaxDirectories ||
      sizeof(Optional) + uint64_t{Optional.NumberOfRvaAndSizes} * sizeof(pe::DataDirectory) >
          File.SizeOfOptionalHeader) {
    return Corrupt(Error, "data directory count " + std::to_string(Optional.NumberOfRvaAndSizes) +
                           " does not fit the optional header");
  }
  if (Optional.SectionAlignment < kPageSize || (Optional.SectionAlignment & (Optional.SectionAlignment - 1)) != 0) {
    return Corrupt(Error, "section alignment " + HexText(Optional.SectionAlignment) +
                           " is not a power of two of at least one page");
  }
  if (Optional.SizeOfImage == 0 || Optional.SizeOfImage > kMaxImageSize) {
    return Corrupt(Error, "size of image " + HexText(Optional.SizeOfImage) + " is out of range");
  }
  const uint64_t SectionTableOffset = Records.SectionTableOffset;
  const uint64_t HeadersEnd = SectionTableOffset + uint64_t{File.NumberOfSections} * sizeof(pe::SectionHeader);
  if (HeadersEnd > Size) {
    return Corrupt(Error, "section table runs past the end of the file");
  }
  if (Optional.SizeOfHeaders < HeadersEnd || Optional.SizeOfHeaders > Size ||
      Optional.SizeOfHeaders > Optional.SizeOfImage) {
    return Corrupt(Error, "size of headers " + HexText(Optional.SizeOfHeaders) + " is inconsistent");
  }
  if (File.NumberOfSections == 0) {
    return Corrupt(Error, "image has no sections");
  }

  Info.Machine = File.Machine;
  Info.Subsystem = Optional.Subsystem;
  Info.FileCharacteristics = File.Characteristics;
  Info.PreferredBase = Optional.ImageBase;
  Info.SizeOfImage = Optional.SizeOfImage;
  Info.SizeOfHeaders = Optional.SizeOfHeaders;
  Info.SectionAlignment = Optional.SectionAlignment;
  Info.EntryRva = Optional.AddressOfEntryPoint;

  pe::DataDirectory Directories[pe::kMaxDirectories] = {};
  for (unsigned Index = 0; Index < pe::kMaxDirectories; Index++) {
    Directories[Index] = ReadPeDataDirectory(Data, Size, Records, Index);
  }
  if (Directories[pe::kDirectoryImport].Size != 0 || Directories[pe::kDirectoryDelayImport].Size != 0) {
    return Unsupported(Error, "image has an import table; images must not import anything");
  }
  const pe::DataDirectory &Relocations = Directories[pe::kDirectoryBaseRelocation];
  const pe::DataDirectory &Resources = Directories[pe::kDirectoryResource];
  if (!RangeInsideImage(Relocations, Info.SizeOfImage)) {
    return Corrupt(Error, "base relocation table lies outside the image");
  }
  if (!RangeInsideImage(Resources, Info.SizeOfImage)) {
    return Corrupt(Error, "resource table lies outside the image");
  }
  Info.Relocations = {Relocations.VirtualAddress, Relocations.Size};
  Info.Resources = {Resources.VirtualAddress, Resources.Size};

  if (!ParseSections(Data, Size, Records, File.NumberOfSections, Info, Error)) {
    return PeVerdict::Corrupt;
  }
  if (!EntryInsideCode(Info)) {
    return Corrupt(Error, "entry point " + HexText(Info.EntryRva) + " is not inside a code section");
  }
  return PeVerdict::Valid;
}

}  // namespace kapuhost
