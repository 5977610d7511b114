// Sections of a firmware file (part of FormatsLib.h): a section's header and size, the walk from
// one section to the next, and the fields behind the header of GUID-defined and compression
// sections, which hold more sections.
#pragma once

#include "Pi/PiFirmwareFile.h"
#include "library/formats/ByteReader.h"

struct FFS_SECTION_ENTRY {
  UINT64 Offset;  // of the header in the area
  EFI_SECTION_TYPE Type;
  BOOLEAN Large;      // the 24-bit size says 0xFFFFFF: the size follows the common header
  UINT32 HeaderSize;  // of EFI_COMMON_SECTION_HEADER, or of EFI_COMMON_SECTION_HEADER2
  UINT64 Size;        // of the whole section, header included
  BYTE_RANGE Data;    // behind the header (with EFI_SUCCESS)
};

#pragma pack(push, 1)
// What follows the common header of a GUID-defined section.
struct FFS_GUIDED_SECTION_FIELDS {
  EFI_GUID SectionDefinitionGuid;
  UINT16 DataOffset;  // from the start of the section
  UINT16 Attributes;  // EFI_GUIDED_SECTION_*
};

// What follows the common header of a compression section.
struct FFS_COMPRESSION_SECTION_FIELDS {
  UINT32 UncompressedLength;
  UINT8 CompressionType;  // EFI_NOT_COMPRESSED: the sections follow as they are
};
#pragma pack(pop)

static_assert(sizeof(FFS_GUIDED_SECTION_FIELDS) == sizeof(EFI_GUID_DEFINED_SECTION) - sizeof(EFI_COMMON_SECTION_HEADER),
              "GUID-defined section fields");
static_assert(sizeof(FFS_COMPRESSION_SECTION_FIELDS) ==
                  sizeof(EFI_COMPRESSION_SECTION) - sizeof(EFI_COMMON_SECTION_HEADER),
              "compression section fields");

// The section at Offset of an area of AreaSize bytes (a file's data, or what an encapsulation
// holds). The fields are filled as far as the bytes go.
//   EFI_NOT_FOUND         no section header fits at Offset: the walk is at its end
//   EFI_BUFFER_TOO_SMALL  a large section's header runs past the area (Type, Large are read)
//   EFI_VOLUME_CORRUPTED  a size that misses the header or runs past the area (Size is read)
inline EFI_STATUS FfsReadSection(const UINT8 *Area, UINT64 AreaSize, UINT64 Offset, FFS_SECTION_ENTRY *Section) {
  *Section = FFS_SECTION_ENTRY{};
  Section->Offset = Offset;
  EFI_COMMON_SECTION_HEADER Header;
  if (ReadRecordAt(Area, AreaSize, Offset, &Header) != EFI_SUCCESS) {
    return EFI_NOT_FOUND;
  }
  Section->Type = Header.Type;
  Section->Size = ReadLe24(Header.Size);
  Section->HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER);
  Section->Large = Section->Size == 0xFFFFFF;
  if (Section->Large) {
    EFI_COMMON_SECTION_HEADER2 Large;
    if (ReadRecordAt(Area, AreaSize, Offset, &Large) != EFI_SUCCESS) {
      return EFI_BUFFER_TOO_SMALL;
    }
    Section->Size = Large.ExtendedSize;
    Section->HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER2);
  }
  if (Section->Size < Section->HeaderSize || Section->Size > AreaSize - Offset) {
    return EFI_VOLUME_CORRUPTED;
  }
  Section->Data = {Offset + Section->HeaderSize, Section->Size - Section->HeaderSize};
  return EFI_SUCCESS;
}

// Where the section behind Section starts: sections are 4-byte aligned from the start of their area.
inline UINT64 FfsNextSectionOffset(const FFS_SECTION_ENTRY *Section) {
  return AlignUp64(Section->Offset + Section->Size, 4);
}

// The fields of a GUID-defined section (EFI_SECTION_GUID_DEFINED) behind its header.
//   EFI_BUFFER_TOO_SMALL  the section is too short to hold them
inline EFI_STATUS FfsReadGuidedSection(const UINT8 *Area, const FFS_SECTION_ENTRY *Section,
                                       FFS_GUIDED_SECTION_FIELDS *Fields) {
  return ReadRecordAt(Area, Section->Offset + Section->Size, Section->Offset + Section->HeaderSize, Fields);
}

// The fields of a compression section (EFI_SECTION_COMPRESSION) behind its header.
//   EFI_BUFFER_TOO_SMALL  the section is too short to hold them
inline EFI_STATUS FfsReadCompressionSection(const UINT8 *Area, const FFS_SECTION_ENTRY *Section,
                                            FFS_COMPRESSION_SECTION_FIELDS *Fields) {
  return ReadRecordAt(Area, Section->Offset + Section->Size, Section->Offset + Section->HeaderSize, Fields);
}
