// Boot-sector checks: every field the driver relies on is range-checked, and the volume it
// describes must lie inside the device, so a damaged sector is refused rather than followed.
#include "platform/host/storage/fat/FatBootSector.h"

#include <cstring>

#include "platform/host/storage/fat/FatLayout.h"

namespace kapuhost::fat {

namespace {

// Turns the raw bytes of a boot sector into a FatGeometry, or refuses them with a short reason.
// ParseBootSector reads the fields, rejects impossible values before it divides by them, and works
// out the cluster count; FatTypeFor takes the FAT type from that count alone, not from a type
// string in the sector. FatBytesUsed then shows whether one FAT copy has room for an entry per
// cluster. The geometry is reset first and filled along the way, so it is complete only when the
// result is true.
bool PowerOfTwo(uint32_t Value) { return Value != 0 && (Value & (Value - 1)) == 0; }

bool Refuse(const char **Reason, const char *Why) {
  if (Reason) *Reason = Why;
  return false;
}

}  // namespace

FatType FatTypeFor(uint32_t ClusterCount) {
  if (ClusterCount < 4085) return FatType::Fat12;
  if (ClusterCount < 65525) return FatType::Fat16;
  return FatType::Fat32;
}

uint64_t FatGeometry::FatBytesUsed() const {
  // Entries 0 and 1 stand for no cluster, as data clusters are numbered from 2, yet they take up
  // room in the FAT.
  uint64_t Entries = uint64_t(ClusterCount) + 2;
  switch (Type) {
    case FatType::Fat12:
      // Two 12-bit entries share three bytes, and an odd count rounds up: 5 entries are 60 bits,
      // and (15 + 1) / 2 gives 8 bytes.
      return (Entries * 3 + 1) / 2;
    case FatType::Fat16:
      return Entries * 2;
    case FatType::Fat32:
      return Entries * 4;
  }
  return 0;
}

bool ParseBootSector(const uint8_t *B, size_t Size, uint64_t DeviceBytes, FatGeometry &G, const char **Reason) {
  G = FatGeometry{};
  if (!B || Size < 512) return Refuse(Reason, "shorter than a sector");
  if (B[boot::kSignatureOffset] != 0x55 || B[boot::kSignatureOffset + 1] != 0xAA) return Refuse(Reason, "no 55 AA");
  if (B[0] != 0xEB && B[0] != 0xE9) return Refuse(Reason, "no jump instruction");
  uint32_t BytesPerSector = Load16(B + boot::kBytesPerSector);
  uint32_t SectorsPerCluster = B[boot::kSectorsPerCluster];
  uint32_t Reserved = Load16(B + boot::kReservedSectors);
  uint32_t FatCount = B[boot::kFatCount];
  uint32_t RootEntries = Load16(B + boot::kRootEntries);
  uint64_t TotalSectors = Load16(B + boot::kTotalSectors16);
  // A zero 16-bit count means that the 32-bit field holds the number.
  if (TotalSectors == 0) TotalSectors = Load32(B + boot::kTotalSectors32);
  uint8_t Media = B[boot::kMedia];
  uint64_t FatSectors = Load16(B + boot::kFatSectors16);
  // A zero 16-bit FAT size marks the FAT32 field layout. It is kept to be compared with the type
  // that the cluster count gives.
  bool Fat32Layout = FatSectors == 0;
  if (Fat32Layout) FatSectors = Load32(B + boot::kFatSectors32);

  if (BytesPerSector < 512 || BytesPerSector > 4096 || !PowerOfTwo(BytesPerSector))
    return Refuse(Reason, "bad sector size");
  // PowerOfTwo also refuses zero, which keeps the divisions below defined. The largest cluster
  // allowed is 64 KiB, such as 128 sectors of 512 bytes.
  if (!PowerOfTwo(SectorsPerCluster) || SectorsPerCluster * BytesPerSector > 65536)
    return Refuse(Reason, "bad cluster size");
  if (Reserved == 0) return Refuse(Reason, "no reserved sectors");
  if (FatCount == 0 || FatCount > 4) return Refuse(Reason, "bad FAT count");
  if (Media != 0xF0 && Media < 0xF8) return Refuse(Reason, "bad media byte");
  if (TotalSectors == 0 || FatSectors == 0) return Refuse(Reason, "no sectors");
  uint64_t VolumeBytes = TotalSectors * BytesPerSector;
  if (VolumeBytes > DeviceBytes) return Refuse(Reason, "larger than the device");

  // Rounded up to whole sectors: 512 entries of 32 bytes are 16384 bytes, or 32 sectors of 512.
  uint64_t RootSectors = (uint64_t(RootEntries) * kEntryBytes + BytesPerSector - 1) / BytesPerSector;
  uint64_t MetaSectors = Reserved + uint64_t(FatCount) * FatSectors + RootSectors;
  if (MetaSectors >= TotalSectors) return Refuse(Reason, "no data area");
  // Sectors left over at the end that do not fill a cluster are not counted.
  uint64_t Clusters = (TotalSectors - MetaSectors) / SectorsPerCluster;
  if (Clusters == 0) return Refuse(Reason, "no clusters");
  // The highest cluster number is the count plus 1, so this limit keeps it at 0x0FFFFFF6, just
  // below the FAT32 bad-cluster mark 0x0FFFFFF7.
  if (Clusters > 0x0FFFFFF5) return Refuse(Reason, "too many clusters");

  G.Type = FatTypeFor(uint32_t(Clusters));
  bool Fat32 = G.Type == FatType::Fat32;
  if (Fat32 != Fat32Layout) return Refuse(Reason, "layout does not match the cluster count");
  // FAT32 keeps its root directory in a cluster chain and must have no fixed entries; FAT12 and
  // FAT16 have only the fixed area and need some.
  if (Fat32 ? RootEntries != 0 : RootEntries == 0) return Refuse(Reason, "bad root entry count");
  G.BytesPerSector = BytesPerSector;
  G.ClusterBytes = SectorsPerCluster * BytesPerSector;
  G.FatCount = FatCount;
  G.FatOffset = uint64_t(Reserved) * BytesPerSector;
  G.FatBytes = FatSectors * BytesPerSector;
  G.RootOffset = G.FatOffset + FatCount * G.FatBytes;
  G.RootBytes = uint32_t(RootEntries * kEntryBytes);
  G.DataOffset = MetaSectors * BytesPerSector;
  G.ClusterCount = uint32_t(Clusters);
  G.VolumeBytes = VolumeBytes;
  // Works only after Type and ClusterCount are set, as FatBytesUsed reads both.
  if (G.FatBytesUsed() > G.FatBytes) return Refuse(Reason, "FAT too small for the clusters");

  size_t SignatureAt = boot::kSignature16, LabelAt = boot::kLabel16;
  if (Fat32) {
    uint16_t Flags = Load16(B + boot::kExtendedFlags);
    // Bit 7 turns mirroring off and the low four bits then name the copy in use: 0x81 gives
    // ActiveFat 1 with Mirrored false.
    G.Mirrored = (Flags & 0x80) == 0;
    G.ActiveFat = G.Mirrored ? 0 : (Flags & 0x0F);
    if (G.ActiveFat >= FatCount) return Refuse(Reason, "bad active FAT");
    G.RootCluster = Load32(B + boot::kRootCluster);
    if (G.RootCluster < 2 || G.RootCluster > G.LastCluster()) return Refuse(Reason, "bad root cluster");
    uint32_t FsInfo = Load16(B + boot::kFsInfoSector);
    uint32_t Backup = Load16(B + boot::kBackupBootSector);
    // These two sectors are optional, so a number outside the reserved area becomes 0 instead of
    // refusing the volume. A backup that falls on the FSInfo sector is dropped too, since one
    // sector cannot hold both.
    G.FsInfoSector = (FsInfo >= 1 && FsInfo < Reserved) ? FsInfo : 0;
    G.BackupBootSector = (Backup >= 1 && Backup < Reserved && Backup != G.FsInfoSector) ? Backup : 0;
    SignatureAt = boot::kSignature32;
    LabelAt = boot::kLabel32;
  }
  if (B[SignatureAt] == boot::kExtendedSignature) {
    G.LabelOffset = LabelAt;
    std::memcpy(G.Label, B + LabelAt, sizeof(G.Label));
  }
  return true;
}

}  // namespace kapuhost::fat
