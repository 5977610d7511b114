// Firmware file system records (PI layouts): FFS file headers, file types, attributes and
// states, and the section headers and section types found inside files.
#pragma once

#include "Uefi/UefiBaseType.h"

// Describes how files and their sections lie in the bytes of a firmware volume. A reader steps
// from file header to file header by size, then walks the sections inside a file through their
// common header, whose type selects the longer record to lay over the same bytes. Files and
// sections both have a 24-bit size and a second header form for larger ones. The records are
// packed because they mirror stored bytes.
typedef UINT8 EFI_FV_FILETYPE;
typedef UINT8 EFI_FFS_FILE_ATTRIBUTES;
typedef UINT8 EFI_FFS_FILE_STATE;
typedef UINT8 EFI_SECTION_TYPE;

// A search filter that matches files of every type, not a type stored in a header.
#define EFI_FV_FILETYPE_ALL 0x00
#define EFI_FV_FILETYPE_RAW 0x01
#define EFI_FV_FILETYPE_FREEFORM 0x02
#define EFI_FV_FILETYPE_SECURITY_CORE 0x03
#define EFI_FV_FILETYPE_PEI_CORE 0x04
#define EFI_FV_FILETYPE_DXE_CORE 0x05
#define EFI_FV_FILETYPE_PEIM 0x06
#define EFI_FV_FILETYPE_DRIVER 0x07
#define EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER 0x08
#define EFI_FV_FILETYPE_APPLICATION 0x09
#define EFI_FV_FILETYPE_MM 0x0A
#define EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE 0x0B
#define EFI_FV_FILETYPE_FFS_PAD 0xF0

// Tells a reader to use EFI_FFS_FILE_HEADER2: the size comes from ExtendedSize and the contents
// start at byte 32 instead of 24.
#define FFS_ATTRIB_LARGE_FILE 0x01
#define FFS_ATTRIB_DATA_ALIGNMENT_2 0x02
#define FFS_ATTRIB_FIXED 0x04
// Bits 3 to 5 hold an index from 0 to 7, not an exponent: 0x18 gives 3, which means 512-byte
// alignment.
#define FFS_ATTRIB_DATA_ALIGNMENT 0x38
#define FFS_ATTRIB_DATA_ALIGNMENT_SHIFT 3
#define FFS_ATTRIB_CHECKSUM 0x40

// State bits accumulate as a file is written and retired, and the highest one set is the current
// state: 0x07 means the data is valid. In a volume with EFI_FVB2_ERASE_POLARITY the byte is stored
// inverted, so the same file shows 0xF8.
#define EFI_FILE_HEADER_CONSTRUCTION 0x01
#define EFI_FILE_HEADER_VALID 0x02
#define EFI_FILE_DATA_VALID 0x04
#define EFI_FILE_MARKED_FOR_UPDATE 0x08
#define EFI_FILE_DELETED 0x10
#define EFI_FILE_HEADER_INVALID 0x20

// File checksum value of a file whose attributes do not ask for a data checksum.
#define FFS_FIXED_CHECKSUM 0xAA
// Largest size a 24-bit size field holds; larger files and sections need FFS3 headers.
#define MAX_FFS_SIZE 0x01000000
#define MAX_SECTION_SIZE 0x01000000

#pragma pack(push, 1)
// Header makes the 8-bit sum of the file header zero, with File and State counted as zero so that
// later state changes don't disturb it.
union EFI_FFS_INTEGRITY_CHECK {
  struct {
    UINT8 Header;
    UINT8 File;
  } Checksum;
  UINT16 Checksum16;
};

struct EFI_FFS_FILE_HEADER {
  EFI_GUID Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  EFI_FV_FILETYPE Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  // Little-endian and inclusive of the header: bytes 34 12 00 mean 0x1234, which leaves 0x121C
  // bytes of contents after the 24-byte header.
  UINT8 Size[3];
  EFI_FFS_FILE_STATE State;
};

// Starts with the same fields as the short header, so Attributes can be read through either type
// before the form is known.
struct EFI_FFS_FILE_HEADER2 {
  EFI_GUID Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  EFI_FV_FILETYPE Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  UINT8 Size[3];
  EFI_FFS_FILE_STATE State;
  UINT64 ExtendedSize;
};

#define EFI_SECTION_ALL 0x00
#define EFI_SECTION_COMPRESSION 0x01
#define EFI_SECTION_GUID_DEFINED 0x02
#define EFI_SECTION_DISPOSABLE 0x03
#define EFI_SECTION_PE32 0x10
#define EFI_SECTION_PIC 0x11
#define EFI_SECTION_TE 0x12
#define EFI_SECTION_DXE_DEPEX 0x13
#define EFI_SECTION_VERSION 0x14
#define EFI_SECTION_USER_INTERFACE 0x15
#define EFI_SECTION_COMPATIBILITY16 0x16
#define EFI_SECTION_FIRMWARE_VOLUME_IMAGE 0x17
#define EFI_SECTION_FREEFORM_SUBTYPE_GUID 0x18
#define EFI_SECTION_RAW 0x19
#define EFI_SECTION_PEI_DEPEX 0x1B
#define EFI_SECTION_MM_DEPEX 0x1C

struct EFI_COMMON_SECTION_HEADER {
  UINT8 Size[3];
  EFI_SECTION_TYPE Type;
};

// Applies when all three Size bytes are 0xFF; sections have no attribute bit for this.
struct EFI_COMMON_SECTION_HEADER2 {
  UINT8 Size[3];
  EFI_SECTION_TYPE Type;
  UINT32 ExtendedSize;
};

// Compression types of a compression section.
#define EFI_NOT_COMPRESSED 0x00
#define EFI_STANDARD_COMPRESSION 0x01

// Packing makes this 9 bytes, so the data starts at an odd offset.
struct EFI_COMPRESSION_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  UINT32 UncompressedLength;
  UINT8 CompressionType;
};

#define EFI_GUIDED_SECTION_PROCESSING_REQUIRED 0x01
#define EFI_GUIDED_SECTION_AUTH_STATUS_VALID 0x02

struct EFI_GUID_DEFINED_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  EFI_GUID SectionDefinitionGuid;
  // Counted from the start of the section, so it also skips any GUID-specific header that follows
  // this record.
  UINT16 DataOffset;
  UINT16 Attributes;
};

struct EFI_FREEFORM_SUBTYPE_GUID_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  EFI_GUID SubTypeGuid;
};
#pragma pack(pop)

static_assert(sizeof(EFI_FFS_FILE_HEADER) == 24, "FFS file header");
static_assert(sizeof(EFI_FFS_FILE_HEADER2) == 32, "FFS large-file header");
static_assert(offsetof(EFI_FFS_FILE_HEADER, Type) == 0x12, "FFS file header");
static_assert(offsetof(EFI_FFS_FILE_HEADER, State) == 0x17, "FFS file header");
static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4, "section header");
static_assert(sizeof(EFI_COMMON_SECTION_HEADER2) == 8, "large section header");
static_assert(sizeof(EFI_COMPRESSION_SECTION) == 9, "compression section");
static_assert(sizeof(EFI_GUID_DEFINED_SECTION) == 24, "GUID-defined section");
static_assert(sizeof(EFI_FREEFORM_SUBTYPE_GUID_SECTION) == 20, "freeform subtype section");
