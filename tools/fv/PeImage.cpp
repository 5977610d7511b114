/*
 * Reads x86-64 PE32+ images and rewrites them to execute at the address where they lie in a
 * volume. The rewrite begins with the reader, because its later copies and header updates index
 * both buffers with values the reader has bounded. It spreads the sections over a zeroed buffer at
 * their virtual addresses, adjusts the header fields that hold file offsets, then applies base
 * relocations and stores the new ImageBase. A refusal returns false with a text in Error, and the
 * output may by then be partly filled, so it is usable only on success.
 */
#include "tools/fv/PeImage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kapu::tools {
namespace {

// Returns false so that a check can set the message and leave in one statement.
bool Fail(std::string &Error, const std::string &Message) {
  Error = "PE32+ image: " + Message;
  return false;
}

// The packer's words for what stopped the base relocations.
std::string RelocationProblem(EFI_STATUS Status, const RELOCATION_FAULT &Fault) {
  // Which field of Fault is used depends on the status: the block size for a corrupted table, the
  // type for an unsupported one. The other statuses use neither.
  if (Status == EFI_VOLUME_CORRUPTED) {
    return "base relocation block size " + std::to_string(Fault.BlockSize) + " overruns the table";
  }
  if (Status == EFI_UNSUPPORTED) {
    return "base relocation type " + std::to_string(Fault.Type) + " is not supported";
  }
  return Status == EFI_BUFFER_TOO_SMALL    ? "base relocation block header is truncated"
         : Status == EFI_INVALID_PARAMETER ? "base relocation table lies outside the image"
                                           : "base relocation target lies outside the image";
}

}  // namespace

bool PeImageInfo::LaidOutInPlace() const {
  for (const PeSection &Section : Sections) {
    // A section without raw data has no bytes in the file, so its pointer does not matter.
    if (Section.SizeOfRawData != 0 && Section.PointerToRawData != Section.VirtualAddress) {
      return false;
    }
  }
  return true;
}

// The walkers' reading, with the checks the PEI loader applies on top.
bool ReadPeImage(const Bytes &Image, PeImageInfo &Info, std::string &Error) {
  // Clears what an earlier call left, since sections are appended below.
  Info = PeImageInfo();
  IMAGE_HEADERS Headers;
  const EFI_STATUS Status = PeReadImageHeaders(Image.data(), Image.size(), &Headers);
  if (!Headers.Location.HasDosHeader) {
    return Fail(Error, "no DOS header");
  }
  // A PE32+ optional header must be there in full, whatever its magic says.
  if ((Status != EFI_SUCCESS && Status != EFI_UNSUPPORTED) ||
      !BytesFit(Image.size(), Headers.Pe.OptionalOffset, sizeof(EFI_IMAGE_OPTIONAL_HEADER64))) {
    return Fail(Error, "no PE header");
  }
  // Fills only the inherited header part; the relocation directory and the sections are added
  // further down.
  static_cast<PE_HEADERS &>(Info) = Headers.Pe;
  // EFI_UNSUPPORTED was let through above so that a file with, say, magic 0x10B is told about its
  // magic and not that it has no PE header.
  if (Info.Magic != EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    return Fail(Error, "optional-header magic is not PE32+ (0x20B)");
  }
  if (Info.File.Machine != EFI_IMAGE_MACHINE_X64) {
    return Fail(Error, "machine " + Hex(Info.File.Machine, 4) + " is not x86-64 (0x8664)");
  }
  const uint32_t Directories = Info.NumberOfRvaAndSizes;
  // At most 16 directories are accepted, and the size must match exactly: 112 + 16 * 8 = 240 bytes
  // for a full set.
  if (Directories > EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES ||
      Info.File.SizeOfOptionalHeader !=
          sizeof(EFI_IMAGE_OPTIONAL_HEADER64) + sizeof(EFI_IMAGE_DATA_DIRECTORY) * Directories) {
    return Fail(Error, "optional-header size does not match its data-directory count");
  }
  // The rewrite takes remainders by this value and rounds up to it.
  if (!IsPowerOfTwo(Info.SectionAlignment)) {
    return Fail(Error, "section alignment " + Hex(Info.SectionAlignment) + " is not a power of two");
  }
  const uint64_t TableEnd = Info.SectionTable.Offset + Info.SectionTable.Size;
  // Keeps the header copy in the rewrite inside both the input file and the output image.
  if (TableEnd > Info.SizeOfHeaders || Info.SizeOfHeaders >= Info.SizeOfImage || Info.SizeOfHeaders > Image.size()) {
    return Fail(Error, "section table, headers and image sizes are inconsistent");
  }
  PeReadDirectory(Image.data(), Image.size(), &Info, EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC, &Info.Relocations);
  for (unsigned Index = 0; Index < Info.File.NumberOfSections; Index++) {
    PeSection Section;
    if (PeReadSectionHeader(Image.data(), Image.size(), Info.SectionTable, Index, &Section) != EFI_SUCCESS) {
      return Fail(Error, "section table, headers and image sizes are inconsistent");
    }
    const auto *Name = reinterpret_cast<const char *>(Section.EFI_IMAGE_SECTION_HEADER::Name);
    // A name of exactly eight characters has no terminating zero, so the length is capped.
    Section.Name.assign(Name, strnlen(Name, EFI_IMAGE_SIZEOF_SHORT_NAME));
    // Summed in 64 bits: address 0xFFFFF000 plus size 0x2000 would wrap to 0x1000 in 32 bits and
    // pass. The larger of the two sizes is used so that both fit.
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
  // Without relocations the image works only at its link address, so exactly that address is still
  // accepted.
  if (Info.RelocationsStripped() && RunAddress != Info.ImageBase) {
    return Fail(Error,
                "relocations are stripped, so it cannot move from " + Hex(Info.ImageBase) + " to " + Hex(RunAddress));
  }
  EFI_IMAGE_DATA_DIRECTORY Security;
  PeReadDirectory(Image.data(), Image.size(), &Info, EFI_IMAGE_DIRECTORY_ENTRY_SECURITY, &Security);
  // The signature covers bytes that are about to change.
  if (Security.Size != 0) {
    return Fail(Error, "a signed image (security directory present) cannot be rewritten to run in place");
  }
  // Headers of 0x400 bytes with 0x1000 alignment occupy memory up to 0x1000; no section may start
  // below that.
  uint32_t HeaderEnd = uint32_t(AlignUp(Info.SizeOfHeaders, Alignment));
  for (const PeSection &Section : Info.Sections) {
    if (Section.VirtualAddress % Alignment != 0 || Section.VirtualAddress < HeaderEnd) {
      return Fail(Error, "section '" + Section.Name + "' is not on a section-alignment boundary");
    }
  }

  // The zero fill supplies uninitialised data and gaps. Image is still read afterwards, so Out
  // must be a different object.
  Out.assign(Info.SizeOfImage, 0);
  std::copy(Image.begin(), Image.begin() + Info.SizeOfHeaders, Out.begin());
  for (size_t Index = 0; Index < Info.Sections.size(); Index++) {
    const PeSection &Section = Info.Sections[Index];
    uint32_t MemorySize = Section.VirtualSize != 0 ? Section.VirtualSize : Section.SizeOfRawData;
    // Raw data may be padded beyond the virtual size: with 0x200 raw and 0x180 virtual bytes, only
    // 0x180 are copied.
    uint32_t Copied = std::min(Section.SizeOfRawData, MemorySize);
    std::copy(Image.begin() + Section.PointerToRawData, Image.begin() + Section.PointerToRawData + Copied,
              Out.begin() + Section.VirtualAddress);
    // Rounded up to whole alignment units but cut at the image end, which the reader has ensured
    // is not below the section start.
    uint64_t Size = std::min<uint64_t>(AlignUp(MemorySize, Alignment), Info.SizeOfImage - Section.VirtualAddress);
    const uint64_t Header = Info.SectionTable.Offset + Index * sizeof(EFI_IMAGE_SECTION_HEADER);
    PutLe(Out, Header + offsetof(EFI_IMAGE_SECTION_HEADER, VirtualSize), Size, 4);
    PutLe(Out, Header + offsetof(EFI_IMAGE_SECTION_HEADER, SizeOfRawData), Size, 4);
    PutLe(Out, Header + offsetof(EFI_IMAGE_SECTION_HEADER, PointerToRawData), Size != 0 ? Section.VirtualAddress : 0,
          4);
  }
  // Each section is compared only with the one before it, so headers must be in ascending address
  // order; others are refused too.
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
  const uint64_t Optional = Info.OptionalOffset;
  PutLe(Out, Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER64, FileAlignment), Alignment, 4);
  PutLe(Out, Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER64, SizeOfHeaders),
        std::min<uint64_t>(HeaderEnd, Info.SizeOfImage), 4);
  // The old checksum no longer fits the changed bytes.
  PutLe(Out, Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER64, CheckSum), 0, 4);
  // The COFF symbol table pointer and count.
  PutLe(Out, Info.PeOffset + sizeof(UINT32) + offsetof(EFI_IMAGE_FILE_HEADER, PointerToSymbolTable), 0, 8);
  EFI_IMAGE_DATA_DIRECTORY Debug;
  PeReadDirectory(Image.data(), Image.size(), &Info, EFI_IMAGE_DIRECTORY_ENTRY_DEBUG, &Debug);
  if (uint64_t(Debug.VirtualAddress) + Debug.Size > Out.size()) {
    return Fail(Error, "debug directory lies outside the image");
  }
  EFI_IMAGE_DEBUG_DIRECTORY_ENTRY Entry;
  // Stops before an incomplete last entry. Entries are read from Out because there an RVA is also
  // a buffer offset.
  for (uint64_t Offset = Debug.VirtualAddress;
       Debug.Size != 0 && Offset + sizeof(Entry) <= uint64_t(Debug.VirtualAddress) + Debug.Size;
       Offset += sizeof(Entry)) {
    ReadRecordAt(Out.data(), Out.size(), Offset, &Entry);
    PutLe(Out, Offset + offsetof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY, FileOffset), Entry.RVA, 4);
  }
  if (Info.Relocations.Size != 0) {
    RELOCATION_FAULT Fault;
    EFI_STATUS Status =
        PeApplyBaseRelocations(Out.data(), Info.SizeOfImage, {Info.Relocations.VirtualAddress, Info.Relocations.Size},
                               RunAddress - Info.ImageBase, &Fault);
    if (Status != EFI_SUCCESS) {
      return Fail(Error, RelocationProblem(Status, Fault));
    }
  }
  PutLe(Out, Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER64, ImageBase), RunAddress, 8);
  return true;
}

}  // namespace kapu::tools
