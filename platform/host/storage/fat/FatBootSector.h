// Internal: the geometry of a FAT volume as its boot sector gives it, checked against the device.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kapuhost::fat {

enum class FatType : uint8_t {
  Fat12 = 12,
  Fat16 = 16,
  Fat32 = 32
};

struct FatGeometry {
  FatType Type = FatType::Fat12;
  uint32_t BytesPerSector = 0;
  uint32_t ClusterBytes = 0;
  uint32_t FatCount = 0;    // copies of the FAT on the volume
  uint64_t FatOffset = 0;   // byte offset of the first FAT
  uint64_t FatBytes = 0;    // bytes of one FAT copy
  bool Mirrored = true;     // every copy is written; else only ActiveFat
  uint32_t ActiveFat = 0;   // the copy that is read
  uint64_t RootOffset = 0;  // FAT12/16: the fixed root directory
  uint32_t RootBytes = 0;
  uint32_t RootCluster = 0;   // FAT32: the root directory's first cluster
  uint64_t DataOffset = 0;    // byte offset of cluster 2
  uint32_t ClusterCount = 0;  // data clusters: numbers 2 .. ClusterCount + 1
  uint64_t VolumeBytes = 0;
  uint32_t FsInfoSector = 0;      // FAT32: 0 when there is none
  uint32_t BackupBootSector = 0;  // FAT32: 0 when there is none
  size_t LabelOffset = 0;         // offset of the label field in the boot sector; 0 when absent
  uint8_t Label[11] = {};

  uint32_t LastCluster() const { return ClusterCount + 1; }
  uint64_t ClusterOffset(uint32_t Cluster) const { return DataOffset + uint64_t(Cluster - 2) * ClusterBytes; }
  // Bytes of the FAT that hold entries 0 .. LastCluster().
  uint64_t FatBytesUsed() const;
};

// The FAT type of a volume with this many data clusters: under 4085 FAT12, under 65525 FAT16.
FatType FatTypeFor(uint32_t ClusterCount);

// Reads the boot sector (Size bytes, at least 512) of a volume of DeviceBytes bytes. False, with a
// short reason, when it is not a FAT boot sector or describes a volume that does not fit the device.
bool ParseBootSector(const uint8_t *Sector, size_t Size, uint64_t DeviceBytes, FatGeometry &Geometry,
                     const char **Reason = nullptr);

}  // namespace kapuhost::fat
