// FAT12 entries are 12 bits packed two in three bytes, FAT16 16 bits, FAT32 28 bits of 32.
#include "platform/host/storage/fat/FatTable.h"

namespace kapuhost::fat {

// Keeps one FAT copy in memory and reads, changes and searches its entries. Load must run first,
// as it sets the geometry that the other methods decode by and counts the free entries. Changes go
// through Set, which logs the old value, and Store, which alone writes entries and keeps the free
// count and the dirty sectors in step; RollBack replays the log through Store. FindFree only
// proposes clusters, and the caller claims them with Set.
void FatTable::Load(const FatGeometry &Geometry, std::vector<uint8_t> Bytes) {
  mGeometry = Geometry;
  // Rounded up because SectorBytes hands out whole sectors: 4274 used bytes at 512 per sector
  // become 9 sectors, 4608 bytes.
  uint64_t Sectors = (Geometry.FatBytesUsed() + Geometry.BytesPerSector - 1) / Geometry.BytesPerSector;
  Bytes.resize(Sectors * Geometry.BytesPerSector, 0);
  mBytes = std::move(Bytes);
  mLog.clear();
  mDirty.clear();
  mFree = 0;
  for (uint32_t Cluster = 2; Cluster <= Geometry.LastCluster(); Cluster++) mFree += Get(Cluster) == 0;
  mNextFree = 2;
}

uint32_t FatTable::Get(uint32_t Cluster) const {
  const uint8_t *B = mBytes.data();
  switch (mGeometry.Type) {
    case FatType::Fat12: {
      // One and a half bytes per entry: cluster 2 is the low 12 bits at byte 3, cluster 3 the high
      // 12 bits at byte 4.
      size_t At = Cluster + Cluster / 2;
      uint32_t Pair = B[At] | (B[At + 1] << 8);
      return (Cluster & 1) ? Pair >> 4 : Pair & 0xFFF;
    }
    case FatType::Fat16:
      return B[size_t(Cluster) * 2] | (B[size_t(Cluster) * 2 + 1] << 8);
    case FatType::Fat32: {
      size_t At = size_t(Cluster) * 4;
      return (B[At] | (B[At + 1] << 8) | (B[At + 2] << 16) | (uint32_t(B[At + 3]) << 24)) & 0x0FFFFFFF;
    }
  }
  return 0;
}

void FatTable::Store(uint32_t Cluster, uint32_t Value) {
  uint8_t *B = mBytes.data();
  uint32_t Before = Get(Cluster);
  if (Before != 0 && Value == 0) mFree++;
  if (Before == 0 && Value != 0) mFree--;
  switch (mGeometry.Type) {
    case FatType::Fat12: {
      size_t At = Cluster + Cluster / 2;
      uint32_t Pair = B[At] | (B[At + 1] << 8);
      // The pair shares a byte with a neighbouring entry, whose four bits must survive.
      Pair = (Cluster & 1) ? (Pair & 0x000F) | ((Value & 0xFFF) << 4) : (Pair & 0xF000) | (Value & 0xFFF);
      B[At] = uint8_t(Pair);
      B[At + 1] = uint8_t(Pair >> 8);
      MarkByte(At);
      // An entry can straddle two sectors: cluster 341 takes bytes 511 and 512.
      MarkByte(At + 1);
      break;
    }
    case FatType::Fat16:
      B[size_t(Cluster) * 2] = uint8_t(Value);
      B[size_t(Cluster) * 2 + 1] = uint8_t(Value >> 8);
      MarkByte(size_t(Cluster) * 2);
      break;
    case FatType::Fat32: {
      size_t At = size_t(Cluster) * 4;
      B[At] = uint8_t(Value);
      B[At + 1] = uint8_t(Value >> 8);
      B[At + 2] = uint8_t(Value >> 16);
      B[At + 3] = uint8_t((B[At + 3] & 0xF0) | ((Value >> 24) & 0x0F));
      MarkByte(At);
      break;
    }
  }
}

void FatTable::Set(uint32_t Cluster, uint32_t Value) {
  mLog.emplace_back(Cluster, Get(Cluster));
  Store(Cluster, Value);
}

// Undoes the newest change first, so a cluster set twice ends with its oldest value. Store is used
// because Set would log again.
void FatTable::RollBack(size_t Mark) {
  while (mLog.size() > Mark) {
    auto [Cluster, Before] = mLog.back();
    mLog.pop_back();
    Store(Cluster, Before);
  }
}

uint32_t FatTable::EndOfChain() const {
  switch (mGeometry.Type) {
    case FatType::Fat12:
      return 0xFFF;
    case FatType::Fat16:
      return 0xFFFF;
    case FatType::Fat32:
      return 0x0FFFFFFF;
  }
  return 0;
}

bool FatTable::IsEnd(uint32_t Value) const {
  switch (mGeometry.Type) {
    case FatType::Fat12:
      return Value >= 0xFF8;
    case FatType::Fat16:
      return Value >= 0xFFF8;
    case FatType::Fat32:
      return Value >= 0x0FFFFFF8;
  }
  return true;
}

EFI_STATUS FatTable::Chain(uint32_t First, std::vector<uint32_t> &Clusters) const {
  Clusters.clear();
  if (First == 0) return EFI_SUCCESS;
  uint32_t Cluster = First;
  while (true) {
    // Checked before Get, which has no bounds check of its own. The length limit ends loops such
    // as 2, 3, 2.
    if (!IsNext(Cluster) || Clusters.size() >= mGeometry.ClusterCount) return EFI_VOLUME_CORRUPTED;
    Clusters.push_back(Cluster);
    uint32_t Next = Get(Cluster);
    if (IsEnd(Next)) return EFI_SUCCESS;
    Cluster = Next;
  }
}

EFI_STATUS FatTable::FindFree(uint32_t Count, std::vector<uint32_t> &Clusters) {
  Clusters.clear();
  if (Count > mFree) return EFI_VOLUME_FULL;
  uint32_t Last = mGeometry.LastCluster();
  uint32_t Cluster = (mNextFree >= 2 && mNextFree <= Last) ? mNextFree : 2;
  for (uint32_t Seen = 0; Clusters.size() < Count && Seen < mGeometry.ClusterCount; Seen++) {
    if (Get(Cluster) == 0) Clusters.push_back(Cluster);
    // Wraps past the end: with Last 10, a start at 9 and all free, three clusters are 9, 10 and 2.
    Cluster = Cluster == Last ? 2 : Cluster + 1;
  }
  if (Clusters.size() < Count) {
    Clusters.clear();
    return EFI_VOLUME_FULL;
  }
  mNextFree = Cluster;
  return EFI_SUCCESS;
}

}  // namespace kapuhost::fat
