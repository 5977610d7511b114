// Internal: the file allocation table of a mounted volume, held in memory. Changes are logged (so
// an operation that fails can put every entry back) and mark the FAT sectors that must be written.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "Uefi/UefiBaseType.h"
#include "platform/host/storage/fat/FatBootSector.h"

namespace kapuhost::fat {

class FatTable {
 public:
  // Bytes: the start of one FAT copy, at least Geometry.FatBytesUsed() long.
  void Load(const FatGeometry &Geometry, std::vector<uint8_t> Bytes);

  // The entry of Cluster (FAT32: the low 28 bits). Cluster must be at most LastCluster().
  uint32_t Get(uint32_t Cluster) const;
  // Stores Value (FAT32 keeps the entry's top four bits), logs the old value, marks the sectors.
  void Set(uint32_t Cluster, uint32_t Value);

  uint32_t EndOfChain() const;
  bool IsEnd(uint32_t Value) const;
  bool IsNext(uint32_t Value) const { return Value >= 2 && Value <= mGeometry.LastCluster(); }
  uint32_t FreeCount() const { return mFree; }

  // The clusters of the chain that starts at First (empty for 0). EFI_VOLUME_CORRUPTED when the
  // chain leaves the volume, reaches a free or bad entry, or is longer than the volume (a loop);
  // Clusters then holds the part that was walked.
  EFI_STATUS Chain(uint32_t First, std::vector<uint32_t> &Clusters) const;
  // Count free clusters, the search starting after the last one handed out; EFI_VOLUME_FULL
  // (and nothing chosen) when there are fewer. They stay free until Set.
  EFI_STATUS FindFree(uint32_t Count, std::vector<uint32_t> &Clusters);
  uint32_t NextFreeHint() const { return mNextFree; }

  // The change log: a mark to roll back to, and the roll-back itself (marks the sectors again).
  size_t LogMark() const { return mLog.size(); }
  void RollBack(size_t Mark);
  void ForgetLog() { mLog.clear(); }

  // Sectors (of one copy, numbered from the start of the FAT) changed since the last TakeDirty.
  std::set<uint32_t> TakeDirty() { return std::exchange(mDirty, {}); }
  const uint8_t *SectorBytes(uint32_t Sector) const {
    return mBytes.data() + size_t(Sector) * mGeometry.BytesPerSector;
  }
  const std::vector<uint8_t> &Bytes() const { return mBytes; }

 private:
  void Store(uint32_t Cluster, uint32_t Value);
  void MarkByte(uint64_t Offset) { mDirty.insert(uint32_t(Offset / mGeometry.BytesPerSector)); }

  FatGeometry mGeometry;
  std::vector<uint8_t> mBytes;                      // whole sectors
  std::vector<std::pair<uint32_t, uint32_t>> mLog;  // cluster, value before
  std::set<uint32_t> mDirty;
  uint32_t mFree = 0;
  uint32_t mNextFree = 2;
};

}  // namespace kapuhost::fat
