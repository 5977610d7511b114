// Fuzzes every walker of the format library directly: the input is read as an image (headers,
// directories, section headers, the CodeView record, then its relocation table applied to a copy
// of it) and as a volume (headers, used size, every file and, through GUID-defined and
// compression sections, every section).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/formats/FormatsLib.h"

namespace {

// Statuses are mostly ignored here, so a damaged image still reaches the later readers.
void WalkImage(const uint8_t *Data, size_t Size) {
  IMAGE_HEADERS Headers;
  PeReadImageHeaders(Data, Size, &Headers);
  EFI_IMAGE_SECTION_HEADER Section;
  // Only EFI_NOT_FOUND ends the loop early; after any other status the next index is tried, up to
  // 96.
  for (UINT32 Index = 0;
       Index < 96 && PeReadSectionHeader(Data, Size, Headers.SectionTable, Index, &Section) != EFI_NOT_FOUND; Index++) {
  }
  if (Headers.Location.IsTe) {
    return;
  }
  EFI_IMAGE_DATA_DIRECTORY Directories[EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES];
  for (UINT32 Index = 0; Index < EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES; Index++) {
    PeReadDirectory(Data, Size, &Headers.Pe, Index, &Directories[Index]);
  }
  const EFI_IMAGE_DATA_DIRECTORY &Debug = Directories[EFI_IMAGE_DIRECTORY_ENTRY_DEBUG];
  EFI_IMAGE_DEBUG_DIRECTORY_ENTRY Entry;
  BYTE_RANGE Name;
  // The directory's address is used directly as an offset into the input, as if the image were
  // already laid out in memory. The range check must come before Data + Entry.RVA is formed.
  if (ReadRecordAt(Data, Size, Debug.VirtualAddress, &Entry) == EFI_SUCCESS &&
      BytesFit(Size, Entry.RVA, Entry.SizeOfData)) {
    PeReadCodeViewName(Data + Entry.RVA, Entry.SizeOfData, &Name);
  }
  const EFI_IMAGE_DATA_DIRECTORY &Relocations = Directories[EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC];
  // Relocating writes to the image, while the fuzzer's input must stay unchanged.
  std::vector<uint8_t> Copy(Data, Data + Size);
  RELOCATION_FAULT Fault;
  PeApplyBaseRelocations(Copy.data(), Copy.size(), {Relocations.VirtualAddress, Relocations.Size}, 0x10001000, &Fault);
}

// Offsets restart at 0 in each nested area, so the 4-byte alignment counts from that area's start.
// A successful read has a size of at least its header, so the walk always advances.
void WalkSections(const uint8_t *Area, uint64_t AreaSize, unsigned Depth) {
  FFS_SECTION_ENTRY Section;
  unsigned Count = 0;
  for (uint64_t Offset = 0; Count < 1024 && FfsReadSection(Area, AreaSize, Offset, &Section) == EFI_SUCCESS;
       Offset = FfsNextSectionOffset(&Section), Count++) {
    // Sections at depth 4 are still read but not opened. This also ends the recursion when
    // DataOffset is 0 and the inner area begins with the very same section.
    if (Depth >= 4) {
      continue;
    }
    FFS_GUIDED_SECTION_FIELDS Guided;
    FFS_COMPRESSION_SECTION_FIELDS Compression;
    if (Section.Type == EFI_SECTION_GUID_DEFINED && FfsReadGuidedSection(Area, &Section, &Guided) == EFI_SUCCESS &&
        Guided.DataOffset <= Section.Size) {
      WalkSections(Area + Section.Offset + Guided.DataOffset, Section.Size - Guided.DataOffset, Depth + 1);
    } else if (Section.Type == EFI_SECTION_COMPRESSION &&
               FfsReadCompressionSection(Area, &Section, &Compression) == EFI_SUCCESS) {
      // The successful read proves that header and fields fit, so the subtraction cannot wrap: a
      // 20-byte section with a 4-byte header leaves 20 - 9 = 11 bytes. CompressionType is not
      // consulted, so packed bytes are walked as sections too.
      const uint64_t Inner = Section.HeaderSize + sizeof(Compression);
      WalkSections(Area + Section.Offset + Inner, Section.Size - Inner, Depth + 1);
    }
  }
}

void WalkVolume(const uint8_t *Data, size_t Size) {
  EFI_FIRMWARE_VOLUME_HEADER Header;
  // FvLength bounds the reads below, so it must not exceed the input.
  if (FvReadVolumeHeader(Data, Size, &Header) != EFI_SUCCESS || Header.FvLength > Size) {
    return;
  }
  FvHeaderSum(Data, Header.HeaderLength <= Size ? Header.HeaderLength : 0);
  EFI_FIRMWARE_VOLUME_EXT_HEADER Ext;
  BYTE_RANGE Range;
  const BYTE_RANGE *Extension = nullptr;
  if (Header.ExtHeaderOffset != 0 &&
      FvReadExtHeader(Data, Header.FvLength, Header.ExtHeaderOffset, &Ext, &Range) == EFI_SUCCESS) {
    UINT32 Used;
    BYTE_RANGE Bad;
    FvReadUsedSize(Data, Range, &Used, &Bad);
    Extension = &Range;
  }
  const BOOLEAN Polarity = FvEraseByte(&Header) != 0;
  FFS_FILE_ENTRY File;
  unsigned Count = 0;
  // Files start at multiples of 8 from the volume's start: one at 0x48 of size 0x1D ends at 0x65,
  // and the next is read at 0x68.
  for (uint64_t Offset = FvFirstFileOffset(&Header, Extension);
       Count < 4096 && FfsReadFile(Data, Header.FvLength, Offset, &File) == EFI_SUCCESS;
       Offset = AlignUp64(Offset + File.Size, 8), Count++) {
    FfsFileState(File.Header.State, Polarity);
    if (FfsHeaderChecksumValid(Data, &File)) {
      FfsExpectedFileChecksum(Data, &File);
    }
    FfsDataAlignmentShift(File.Header.Attributes);
    WalkSections(Data + File.Data.Offset, File.Data.Size, 0);
  }
}

}  // namespace

// No result is compared with an expected one; a problem shows only as a crash, a hang or a
// sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  WalkImage(Data, Size);
  WalkVolume(Data, Size);
  return 0;
}
