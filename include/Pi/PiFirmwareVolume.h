// Firmware volume records (PI layouts): the volume header with its block map, the extension
// header and its entries, the FVB attribute bits and the file-system GUIDs.
#pragma once

#include "Uefi/UefiBaseType.h"

// Describes the records at the front of a firmware volume. A reader checks the signature and
// checksum of the volume header, picks the file format by FileSystemGuid, and finds the first file
// behind the header or, when there is one, behind the extension header. The block map gives the
// flash block layout of the same range.
inline constexpr EFI_GUID gEfiFirmwareFileSystem2Guid = {
    0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3}};
inline constexpr EFI_GUID gEfiFirmwareFileSystem3Guid = {
    0x5473C07A, 0x3DCB, 0x4DCA, {0xBD, 0x6F, 0x1E, 0x96, 0x89, 0xE7, 0x34, 0x9A}};

typedef UINT32 EFI_FVB_ATTRIBUTES_2;

// The CAP bits say what the volume can be switched to; the STATUS bits say what is in effect now.
#define EFI_FVB2_READ_DISABLED_CAP 0x00000001
#define EFI_FVB2_READ_ENABLED_CAP 0x00000002
#define EFI_FVB2_READ_STATUS 0x00000004
#define EFI_FVB2_WRITE_DISABLED_CAP 0x00000008
#define EFI_FVB2_WRITE_ENABLED_CAP 0x00000010
#define EFI_FVB2_WRITE_STATUS 0x00000020
#define EFI_FVB2_LOCK_CAP 0x00000040
#define EFI_FVB2_LOCK_STATUS 0x00000080
#define EFI_FVB2_STICKY_WRITE 0x00000200
#define EFI_FVB2_MEMORY_MAPPED 0x00000400
// Set when erased flash reads as ones, which decides how file State bytes are read.
#define EFI_FVB2_ERASE_POLARITY 0x00000800
#define EFI_FVB2_READ_LOCK_CAP 0x00001000
#define EFI_FVB2_READ_LOCK_STATUS 0x00002000
#define EFI_FVB2_WRITE_LOCK_CAP 0x00004000
#define EFI_FVB2_WRITE_LOCK_STATUS 0x00008000
// This field is an exponent: 0x000C0000 shifted right by 16 gives 12, a 4 KiB alignment.
#define EFI_FVB2_ALIGNMENT 0x001F0000
#define EFI_FVB2_ALIGNMENT_SHIFT 16
#define EFI_FVB2_WEAK_ALIGNMENT 0x80000000

#define EFI_FVH_SIGNATURE 0x4856465F  // "_FVH"
#define EFI_FVH_REVISION 0x02

#pragma pack(push, 1)
// One run of equal blocks: 16 blocks of 0x1000 cover 0x10000 bytes.
struct EFI_FV_BLOCK_MAP_ENTRY {
  UINT32 NumBlocks;
  UINT32 Length;
};

struct EFI_FIRMWARE_VOLUME_HEADER {
  UINT8 ZeroVector[16];
  EFI_GUID FileSystemGuid;
  UINT64 FvLength;
  UINT32 Signature;
  EFI_FVB_ATTRIBUTES_2 Attributes;
  UINT16 HeaderLength;
  // Makes the 16-bit sum over HeaderLength bytes zero, so changing a header field means
  // recomputing it.
  UINT16 Checksum;
  // Counted from the start of the volume; 0 means no extension header.
  UINT16 ExtHeaderOffset;
  UINT8 Reserved[1];
  UINT8 Revision;
  // Really a longer array, ended by an entry of two zeros. One run plus the terminator makes
  // HeaderLength 0x48, so take the header's size from there and not from sizeof.
  EFI_FV_BLOCK_MAP_ENTRY BlockMap[1];
};

// ExtHeaderSize covers this record and the entries behind it.
struct EFI_FIRMWARE_VOLUME_EXT_HEADER {
  EFI_GUID FvName;
  UINT32 ExtHeaderSize;
};

// ExtEntrySize includes these 4 bytes, so adding it to an entry's address gives the next entry.
struct EFI_FIRMWARE_VOLUME_EXT_ENTRY {
  UINT16 ExtEntrySize;
  UINT16 ExtEntryType;
};

#define EFI_FV_EXT_TYPE_OEM_TYPE 0x01
#define EFI_FV_EXT_TYPE_GUID_TYPE 0x02
#define EFI_FV_EXT_TYPE_USED_SIZE_TYPE 0x03

struct EFI_FIRMWARE_VOLUME_EXT_ENTRY_USED_SIZE_TYPE {
  EFI_FIRMWARE_VOLUME_EXT_ENTRY Hdr;
  UINT32 UsedSize;
};
#pragma pack(pop)

static_assert(sizeof(EFI_FV_BLOCK_MAP_ENTRY) == 8, "block map entry");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength) == 0x20, "volume header");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature) == 0x28, "volume header");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength) == 0x30, "volume header");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Revision) == 0x37, "volume header");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) == 0x38, "volume header");
static_assert(sizeof(EFI_FIRMWARE_VOLUME_HEADER) == 0x40, "volume header with one block-map entry");
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) == 20, "volume extension header");
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_ENTRY_USED_SIZE_TYPE) == 8, "used-size entry");
