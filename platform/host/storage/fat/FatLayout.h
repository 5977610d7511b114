// Internal: the on-disk records of a FAT volume (boot sector fields, FSInfo, directory entries
// and long-name slots), pinned by static_asserts. Every multi-byte field is little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kapuhost::fat {

// Little-endian fields at any alignment.
inline uint16_t Load16(const uint8_t *At) { return uint16_t(At[0] | (At[1] << 8)); }
inline uint32_t Load32(const uint8_t *At) {
  return uint32_t(At[0]) | (uint32_t(At[1]) << 8) | (uint32_t(At[2]) << 16) | (uint32_t(At[3]) << 24);
}
inline void Store32(uint8_t *At, uint32_t Value) {
  for (int I = 0; I < 4; I++) At[I] = uint8_t(Value >> (8 * I));
}

// Offsets of the BIOS parameter block inside the boot sector.
namespace boot {
constexpr size_t kBytesPerSector = 11;     // UINT16
constexpr size_t kSectorsPerCluster = 13;  // UINT8
constexpr size_t kReservedSectors = 14;    // UINT16
constexpr size_t kFatCount = 16;           // UINT8
constexpr size_t kRootEntries = 17;        // UINT16
constexpr size_t kTotalSectors16 = 19;     // UINT16
constexpr size_t kMedia = 21;              // UINT8
constexpr size_t kFatSectors16 = 22;       // UINT16
constexpr size_t kTotalSectors32 = 32;     // UINT32
// FAT12/16 extended fields.
constexpr size_t kSignature16 = 38;  // 0x29 when the label field is present
constexpr size_t kLabel16 = 43;      // 11 bytes
// FAT32 fields.
constexpr size_t kFatSectors32 = 36;      // UINT32
constexpr size_t kExtendedFlags = 40;     // UINT16: bit 7 = one active FAT, bits 0-3 its number
constexpr size_t kRootCluster = 44;       // UINT32
constexpr size_t kFsInfoSector = 48;      // UINT16
constexpr size_t kBackupBootSector = 50;  // UINT16
constexpr size_t kSignature32 = 66;
constexpr size_t kLabel32 = 71;
constexpr size_t kSignatureOffset = 510;  // 0x55 0xAA
constexpr uint8_t kExtendedSignature = 0x29;
}  // namespace boot

// The FAT32 FSInfo sector: the free-cluster count and where to look for the next free cluster.
namespace fsinfo {
constexpr size_t kLeadSignature = 0;      // 0x41615252
constexpr size_t kStructSignature = 484;  // 0x61417272
constexpr size_t kFreeCount = 488;
constexpr size_t kNextFree = 492;
constexpr uint32_t kLead = 0x41615252;
constexpr uint32_t kStruct = 0x61417272;
constexpr uint32_t kUnknown = 0xFFFFFFFF;
}  // namespace fsinfo

// Directory entry attributes.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolumeId = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
constexpr uint8_t kAttrLongName = 0x0F;  // read-only | hidden | system | volume id
constexpr uint8_t kAttrLongNameMask = 0x3F;

// Byte 12 of a short entry: the 8.3 name was lower case in its base / extension (no long name
// is kept for such names).
constexpr uint8_t kLowerBase = 0x08;
constexpr uint8_t kLowerExtension = 0x10;

constexpr uint8_t kEntryFree = 0xE5;     // first name byte of a deleted entry
constexpr uint8_t kEntryEnd = 0x00;      // first name byte of the entry after the last one
constexpr uint8_t kEntryKanjiE5 = 0x05;  // stands for a first name byte 0xE5
constexpr size_t kEntryBytes = 32;
constexpr uint8_t kLastLongSlot = 0x40;
constexpr size_t kLongSlotChars = 13;
constexpr size_t kMaxLongSlots = 20;  // 255 characters
constexpr size_t kMaxLongName = 255;
constexpr size_t kMaxDirectoryEntries = 65536;

struct __attribute__((packed)) FAT_DIRECTORY_ENTRY {
  uint8_t Name[11];  // 8 + 3, blank padded
  uint8_t Attributes;
  uint8_t CaseFlags;
  uint8_t CreateTenths;  // 0-199: hundredths of two seconds
  uint16_t CreateTime;
  uint16_t CreateDate;
  uint16_t AccessDate;
  uint16_t FirstClusterHigh;
  uint16_t WriteTime;
  uint16_t WriteDate;
  uint16_t FirstClusterLow;
  uint32_t FileSize;
};
static_assert(sizeof(FAT_DIRECTORY_ENTRY) == kEntryBytes, "FAT directory entry");
static_assert(offsetof(FAT_DIRECTORY_ENTRY, CaseFlags) == 12 && offsetof(FAT_DIRECTORY_ENTRY, FirstClusterHigh) == 20 &&
                  offsetof(FAT_DIRECTORY_ENTRY, FirstClusterLow) == 26 && offsetof(FAT_DIRECTORY_ENTRY, FileSize) == 28,
              "FAT directory entry fields");

struct __attribute__((packed)) FAT_LONG_NAME_SLOT {
  uint8_t Order;  // 1-20, kLastLongSlot on the slot holding the end of the name (stored first)
  uint16_t Name1[5];
  uint8_t Attributes;  // kAttrLongName
  uint8_t Type;        // 0
  uint8_t Checksum;    // of the short name that follows
  uint16_t Name2[6];
  uint16_t FirstCluster;  // 0
  uint16_t Name3[2];
};
static_assert(sizeof(FAT_LONG_NAME_SLOT) == kEntryBytes, "FAT long-name slot");
static_assert(offsetof(FAT_LONG_NAME_SLOT, Attributes) == 11 && offsetof(FAT_LONG_NAME_SLOT, Checksum) == 13 &&
                  offsetof(FAT_LONG_NAME_SLOT, Name2) == 14 && offsetof(FAT_LONG_NAME_SLOT, Name3) == 28,
              "FAT long-name slot fields");

inline uint32_t FirstClusterOf(const FAT_DIRECTORY_ENTRY &Entry) {
  return (uint32_t(Entry.FirstClusterHigh) << 16) | Entry.FirstClusterLow;
}
inline void SetFirstCluster(FAT_DIRECTORY_ENTRY &Entry, uint32_t Cluster) {
  Entry.FirstClusterHigh = uint16_t(Cluster >> 16);
  Entry.FirstClusterLow = uint16_t(Cluster & 0xFFFF);
}

}  // namespace kapuhost::fat
