// PE32+ header parsing: the format walkers read the headers; every field is checked against the
// file and the image size before use.
#include <cstring>

#include "library/formats/FormatsLib.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/loader/HostLoader.h"

namespace kapuhost {
namespace {

// Largest image accepted; images of this system are a few MiB at most.
constexpr uint64_t kMaxImageSize = 256ull * 1024 * 1024;
// Smallest section alignment accepted, so no two sections can share a page.
constexpr uint32_t kPageSize = 4096;

// Sets the message and returns false, so a bool helper can refuse in a single return statement.
bool Fail(std::string &Error, std::string Text) {
  Error = std::move(Text);
  return false;
}

// For files whose structure contradicts itself or the file length; a well-formed file of the wrong
// kind gets Unsupported instead.
PeVerdict Corrupt(std::string &Error, std::string Text) {
  Error = std::move(Text);
  return PeVerdict::Corrupt;
}

PeVerdict Unsupported(std::string &Error, std::string Text) {
  Error = std::move(Text);
  return PeVerdict::Unsupported;
}

// The sum is taken in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass. An absent
// directory (0, 0) passes too.
bool RangeInsideImage(const EFI_IMAGE_DATA_DIRECTORY &Directory, uint32_t SizeOfImage) {
  return static_cast<uint64_t>(Directory.VirtualAddress) + Directory.Size <= SizeOfImage;
}

// Appends the sections to Info in table order and stops at the first bad one. Info must already
// hold SizeOfHeaders, SectionAlignment and SizeOfImage. PreviousEnd starts at the end of the
// headers, so the sections must come in ascending address order without overlap; gaps between them
// are allowed.
bool ParseSections(const uint8_t *Data, size_t Size, const PE_HEADERS &Pe, PeImageInfo &Info, std::string &Error) {
  uint64_t PreviousEnd = Info.SizeOfHeaders;
  for (unsigned Index = 0; Index < Pe.File.NumberOfSections; Index++) {
    EFI_IMAGE_SECTION_HEADER Header;
    if (PeReadSectionHeader(Data, Size, Pe.SectionTable, Index, &Header) != EFI_SUCCESS) {
      return Fail(Error, "section table runs past the end of the file");
    }
    PeSection Section;
    const auto *Name = reinterpret_cast<const char *>(Header.Name);
    Section.Name.assign(Name, strnlen(Name, sizeof Header.Name));
    Section.VirtualAddress = Header.VirtualAddress;
    // A zero virtual size falls back to the raw size, so the range checks below cover the bytes
    // the file supplies.
    Section.VirtualSize = Header.VirtualSize != 0 ? Header.VirtualSize : Header.SizeOfRawData;
    Section.RawOffset = Header.PointerToRawData;
    // Raw data is padded to the file alignment, so it can exceed the virtual size; six bytes of
    // code stored as 0x200 raw bytes give a RawSize of 6. Without the clamp, a copy of RawSize
    // bytes could run past the section's checked end.
    Section.RawSize = Header.SizeOfRawData < Section.VirtualSize ? Header.SizeOfRawData : Section.VirtualSize;
    Section.Characteristics = Header.Characteristics;
    const std::string Label = "section " + std::to_string(Index) + " (" + Section.Name + ")";
    // The caller has already refused a zero alignment, so this remainder cannot divide by zero.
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
    // A section without raw bytes, such as .bss, may carry any file offset, so the offset is
    // checked only when there is data to read.
    if (Section.RawSize != 0 && static_cast<uint64_t>(Section.RawOffset) + Section.RawSize > Size) {
      return Fail(Error, Label + " has raw data past the end of the file");
    }
    PreviousEnd = End;
    Info.Sections.push_back(std::move(Section));
  }
  return true;
}

// Either the execute or the code flag is enough. The end is exclusive: with code at 0x1000 of size
// 6, entry 0x1005 passes and 0x1006 does not.
bool EntryInsideCode(const PeImageInfo &Info) {
  for (const PeSection &Section : Info.Sections) {
    if ((Section.Characteristics & (EFI_IMAGE_SCN_MEM_EXECUTE | EFI_IMAGE_SCN_CNT_CODE)) != 0 &&
        Info.EntryRva >= Section.VirtualAddress &&
        Info.EntryRva < static_cast<uint64_t>(Section.VirtualAddress) + Section.VirtualSize) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Checks run from the outermost header inwards, each one making the next read possible. Info and
// Error are reset first, so both can be reused between calls. Info can be partly filled when a
// late check fails, so use it only after Valid.
PeVerdict ParsePeHeaders(const uint8_t *Data, size_t Size, PeImageInfo &Info, std::string &Error) {
  Info = PeImageInfo{};
  Error.clear();
  if (Size < sizeof(EFI_IMAGE_DOS_HEADER)) {
    return Corrupt(Error, "file is too small for a DOS header");
  }
  uint32_t PeOffset = 0;
  if (PeReadDosHeader(Data, Size, &PeOffset) != EFI_SUCCESS) {
    return Corrupt(Error, "no MZ signature: not a PE image");
  }
  PE_HEADERS Pe;
  EFI_STATUS Status = PeReadFileHeader(Data, Size, PeOffset, &Pe);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    return Corrupt(Error, "PE header lies past the end of the file");
  }
  if (Status == EFI_NOT_FOUND) {
    return Corrupt(Error, "no PE signature at offset " + HexText(PeOffset));
  }
  const EFI_IMAGE_FILE_HEADER &File = Pe.File;
  // Tested before the optional header's size, so an image for another machine is reported as
  // Unsupported rather than as truncated.
  if (File.Machine != EFI_IMAGE_MACHINE_X64) {
    return Unsupported(Error, "machine " + HexText(File.Machine) + " is not x86-64 (0x8664)");
  }
  // A PE32+ optional header must be there in full, whatever its magic says.
  if (File.SizeOfOptionalHeader < sizeof(EFI_IMAGE_OPTIONAL_HEADER64) ||
      !BytesFit(Size, Pe.OptionalOffset, sizeof(EFI_IMAGE_OPTIONAL_HEADER64))) {
    return Corrupt(Error, "optional header is truncated");
  }
  PeReadOptionalHeader(Data, Size, &Pe);
  if (Pe.Magic != EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    return Unsupported(Error, "optional-header magic " + HexText(Pe.Magic) + " is not PE32+ (0x20b)");
  }
  const EFI_IMAGE_OPTIONAL_HEADER64 &Optional = Pe.Optional.Pe32Plus;
  // The check above covered only the fixed part; the declared size also includes the data
  // directories that follow it.
  if (Pe.OptionalOffset + File.SizeOfOptionalHeader > Size) {
    return Corrupt(Error, "optional header runs past the end of the file");
  }
  // The count has to respect both the sixteen-slot limit and the declared header size: sixteen
  // directories need 128 bytes beyond the fixed part.
  if (Optional.NumberOfRvaAndSizes > EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES ||
      sizeof(Optional) + uint64_t{Optional.NumberOfRvaAndSizes} * sizeof(EFI_IMAGE_DATA_DIRECTORY) >
          File.SizeOfOptionalHeader) {
    return Corrupt(Error, "data directory count " + std::to_string(Optional.NumberOfRvaAndSizes) +
                              " does not fit the optional header");
  }
  // A power of two has a single bit set: 0x1000 & 0xFFF is 0, while 0x3000 & 0x2FFF leaves 0x2000
  // and is refused.
  if (Optional.SectionAlignment < kPageSize || (Optional.SectionAlignment & (Optional.SectionAlignment - 1)) != 0) {
    return Corrupt(Error, "section alignment " + HexText(Optional.SectionAlignment) +
                              " is not a power of two of at least one page");
  }
  if (Optional.SizeOfImage == 0 || Optional.SizeOfImage > kMaxImageSize) {
    return Corrupt(Error, "size of image " + HexText(Optional.SizeOfImage) + " is out of range");
  }
  const uint64_t HeadersEnd = Pe.SectionTable.Offset + Pe.SectionTable.Size;
  if (HeadersEnd > Size) {
    return Corrupt(Error, "section table runs past the end of the file");
  }
  // The headers must contain the whole section table and fit both the file and the image.
  if (Optional.SizeOfHeaders < HeadersEnd || Optional.SizeOfHeaders > Size ||
      Optional.SizeOfHeaders > Optional.SizeOfImage) {
    return Corrupt(Error, "size of headers " + HexText(Optional.SizeOfHeaders) + " is inconsistent");
  }
  if (File.NumberOfSections == 0) {
    return Corrupt(Error, "image has no sections");
  }

  // ParseSections reads its limits from Info, so this assignment has to come before it. Members
  // not named here return to their defaults.
  Info = {.Machine = File.Machine,
          .Subsystem = Pe.Subsystem,
          .FileCharacteristics = File.Characteristics,
          .PreferredBase = Pe.ImageBase,
          .SizeOfImage = Pe.SizeOfImage,
          .SizeOfHeaders = Pe.SizeOfHeaders,
          .SectionAlignment = Pe.SectionAlignment,
          .EntryRva = Pe.AddressOfEntryPoint};

  EFI_IMAGE_DATA_DIRECTORY Directories[EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES];
  for (unsigned Index = 0; Index < EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES; Index++) {
    PeReadDirectory(Data, Size, &Pe, Index, &Directories[Index]);
  }
  // A nonzero size alone marks an import table as present; its address is not consulted.
  if (Directories[EFI_IMAGE_DIRECTORY_ENTRY_IMPORT].Size != 0 ||
      Directories[EFI_IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].Size != 0) {
    return Unsupported(Error, "image has an import table; images must not import anything");
  }
  const EFI_IMAGE_DATA_DIRECTORY &Relocations = Directories[EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC];
  const EFI_IMAGE_DATA_DIRECTORY &Resources = Directories[EFI_IMAGE_DIRECTORY_ENTRY_RESOURCE];
  if (!RangeInsideImage(Relocations, Info.SizeOfImage)) {
    return Corrupt(Error, "base relocation table lies outside the image");
  }
  if (!RangeInsideImage(Resources, Info.SizeOfImage)) {
    return Corrupt(Error, "resource table lies outside the image");
  }
  Info.Relocations = {Relocations.VirtualAddress, Relocations.Size};
  Info.Resources = {Resources.VirtualAddress, Resources.Size};

  // ParseSections has already written the message, so only the verdict is added here.
  if (!ParseSections(Data, Size, Pe, Info, Error)) {
    return PeVerdict::Corrupt;
  }
  // Has to follow ParseSections, since it searches the sections collected there.
  if (!EntryInsideCode(Info)) {
    return Corrupt(Error, "entry point " + HexText(Info.EntryRva) + " is not inside a code section");
  }
  return PeVerdict::Valid;
}

}  // namespace kapuhost
