// Block I/O and disk I/O protocols.
#pragma once

// The interface tables keep their parameter lists wrapped under each member (clang-format 14
// would move them onto a line of their own).
// clang-format off

#include "Uefi/UefiBaseType.h"

// Lays out two storage interfaces: one moves whole blocks addressed by LBA, the other moves bytes
// from a byte offset. A caller follows Media to learn the block size and the MediaId, then hands
// that MediaId back with each read or write. The assertions hold the layouts in place, because the
// tables are shared with separately built images.
inline constexpr EFI_GUID gEfiBlockIoProtocolGuid = {
    0x964E5B21, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
inline constexpr EFI_GUID gEfiDiskIoProtocolGuid = {
    0xCE345171, 0xBA0B, 0x11D2, {0x8E, 0x4F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

#define EFI_BLOCK_IO_PROTOCOL_REVISION 0x00010000
#define EFI_BLOCK_IO_PROTOCOL_REVISION2 0x00020001
#define EFI_BLOCK_IO_PROTOCOL_REVISION3 0x0002001F
#define EFI_DISK_IO_PROTOCOL_REVISION 0x00010000

struct EFI_BLOCK_IO_MEDIA {
  UINT32 MediaId;
  BOOLEAN RemovableMedia;
  BOOLEAN MediaPresent;
  BOOLEAN LogicalPartition;
  BOOLEAN ReadOnly;
  BOOLEAN WriteCaching;
  // The UINT32 and five one-byte flags end at byte 9, so three padding bytes put this field at 12.
  UINT32 BlockSize;
  UINT32 IoAlign;
  // An address, not a count: with 512-byte blocks, LastBlock 2047 means 2048 blocks, or 1 MiB.
  EFI_LBA LastBlock;
  EFI_LBA LowestAlignedLba;
  UINT32 LogicalBlocksPerPhysicalBlock;
  UINT32 OptimalTransferLengthGranularity;
};
static_assert(offsetof(EFI_BLOCK_IO_MEDIA, BlockSize) == 12 && offsetof(EFI_BLOCK_IO_MEDIA, LastBlock) == 24 &&
                  sizeof(EFI_BLOCK_IO_MEDIA) == 48,
              "block I/O media");

struct EFI_BLOCK_IO_PROTOCOL {
  UINT64 Revision;
  EFI_BLOCK_IO_MEDIA *Media;
  EFI_STATUS(EFIAPI *Reset)(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN ExtendedVerification);
  // BufferSize is in bytes and must be a multiple of BlockSize; a stale MediaId is answered with
  // EFI_MEDIA_CHANGED.
  EFI_STATUS(EFIAPI *ReadBlocks)(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                 VOID *Buffer);
  EFI_STATUS(EFIAPI *WriteBlocks)(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                  VOID *Buffer);
  EFI_STATUS(EFIAPI *FlushBlocks)(EFI_BLOCK_IO_PROTOCOL *This);
};
static_assert(sizeof(EFI_BLOCK_IO_PROTOCOL) == 48, "block I/O protocol");

struct EFI_DISK_IO_PROTOCOL {
  UINT64 Revision;
  // Offset counts bytes, so neither it nor BufferSize has to be a multiple of the block size.
  EFI_STATUS(EFIAPI *ReadDisk)(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN BufferSize,
                               VOID *Buffer);
  EFI_STATUS(EFIAPI *WriteDisk)(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN BufferSize,
                                VOID *Buffer);
};
static_assert(sizeof(EFI_DISK_IO_PROTOCOL) == 24, "disk I/O protocol");
// clang-format on
