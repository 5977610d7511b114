// File contents: cluster chains, reads, writes that grow a file, and new sizes.
#include <algorithm>
#include <cstring>

#include "platform/host/storage/fat/FatVolume.h"

namespace kapuhost::fat {

namespace {

// Moves file contents between buffers and cluster chains, and grows or shrinks the chains. ChainOf
// supplies a node's clusters, walked once and then kept on the node; ReadFile and WriteClusters
// turn a byte position into runs of neighbouring clusters, one transfer per run where possible.
// WriteFile puts the data down first, then the FAT, then the directory entry, while Resize shrinks
// the other way round, entry before FAT, so an entry is not left claiming clusters that are
// already free. Both finish their FatTransaction on each path after opening it.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFF;

// Rounds up: with 4096-byte clusters, 0 bytes need 0 clusters, 4096 need 1 and 4097 need 2.
uint64_t ClustersFor(uint64_t Bytes, uint32_t ClusterBytes) { return (Bytes + ClusterBytes - 1) / ClusterBytes; }

}  // namespace

// Chain is pointed at the node's own vector, so it holds only until that vector is replaced;
// WriteFile and Resize take a copy before changing anything.
EFI_STATUS FatVolume::ChainOf(FatNode &Node, const std::vector<uint32_t> *&Chain) {
  if (!mDiskIo) return EFI_MEDIA_CHANGED;
  if (!Node.ChainKnown) {
    std::vector<uint32_t> Walked;
    // The FAT12/16 root directory is a fixed area outside the clusters, so its chain is empty.
    if (!(Node.IsRoot && mGeometry.Type != FatType::Fat32)) {
      EFI_STATUS Status = mTable.Chain(Node.FirstCluster(), Walked);
      if (EFI_ERROR(Status)) return Status;
    }
    // Stored only after a walk that succeeded, so a failed one is tried again on the next call.
    Node.Chain = std::move(Walked);
    Node.ChainKnown = true;
  }
  Chain = &Node.Chain;
  return EFI_SUCCESS;
}

// Links the free clusters it finds in order: 5, 6, 9 become 5 to 6, 6 to 9 and 9 to the end mark.
// Nothing is flushed here, and no file leads to the new chain until the caller links it.
EFI_STATUS FatVolume::NewChain(uint32_t Count, std::vector<uint32_t> &Clusters) {
  EFI_STATUS Status = mTable.FindFree(Count, Clusters);
  if (EFI_ERROR(Status)) return Status;
  for (size_t I = 0; I < Clusters.size(); I++) {
    mTable.Set(Clusters[I], I + 1 < Clusters.size() ? Clusters[I + 1] : mTable.EndOfChain());
  }
  return EFI_SUCCESS;
}

// Writes Size bytes (zeros when Buffer is nullptr) at Position of the contents held by Chain, one
// device write per run of consecutive clusters.
EFI_STATUS FatVolume::WriteClusters(const std::vector<uint32_t> &Chain, uint64_t Position, size_t Size,
                                    const uint8_t *Buffer) {
  static const std::vector<uint8_t> kZeros(1 << 20, 0);
  const uint32_t ClusterBytes = mGeometry.ClusterBytes;
  size_t Done = 0;
  while (Done < Size) {
    uint64_t At = Position + Done;
    // With 4096-byte clusters, chain 10, 11, 12, 20 and At 5000, Index is 1 and the run is
    // clusters 11 and 12. The piece starts 904 bytes into cluster 11 and can be 8192 - 904 = 7288
    // bytes; the next one starts at 12288, in cluster 20.
    size_t Index = size_t(At / ClusterBytes);
    size_t Run = 1;
    while (Index + Run < Chain.size() && Chain[Index + Run] == Chain[Index] + Run) Run++;
    size_t Piece = std::min<uint64_t>(Size - Done, Run * uint64_t(ClusterBytes) - At % ClusterBytes);
    // Zeros come from one shared 1 MiB block, so a longer gap takes several writes.
    if (!Buffer) Piece = std::min(Piece, kZeros.size());
    uint64_t Offset = mGeometry.ClusterOffset(Chain[Index]) + At % ClusterBytes;
    EFI_STATUS Status = WriteBytes(Offset, Piece, Buffer ? Buffer + Done : kZeros.data());
    if (EFI_ERROR(Status)) return Status;
    Done += Piece;
  }
  return EFI_SUCCESS;
}

// Keep is the number of clusters that stay. With Keep 0 there is no last cluster to mark, so the
// directory entry must have let go of the chain already, as Resize sees to.
EFI_STATUS FatVolume::FreeChainFrom(const std::vector<uint32_t> &Chain, size_t Keep) {
  if (Keep >= Chain.size()) return EFI_SUCCESS;
  // The new end first, so the kept part never leads into free clusters.
  if (Keep > 0) {
    mTable.Set(Chain[Keep - 1], mTable.EndOfChain());
    EFI_STATUS Status = FlushFat();
    if (EFI_ERROR(Status)) return Status;
  }
  for (size_t I = Keep; I < Chain.size(); I++) mTable.Set(Chain[I], 0);
  return FlushFat();
}

// Only the chain bounds the read, not the file's size: a range that runs past the size but stays
// in the last cluster returns whatever bytes lie there, so clipping is up to the caller.
EFI_STATUS FatVolume::ReadFile(FatNode &Node, uint64_t Position, size_t Size, uint8_t *Buffer) {
  const std::vector<uint32_t> *Chain = nullptr;
  EFI_STATUS Status = ChainOf(Node, Chain);
  if (EFI_ERROR(Status)) return Status;
  if (Size == 0) return EFI_SUCCESS;
  const uint32_t ClusterBytes = mGeometry.ClusterBytes;
  if (ClustersFor(Position + Size, ClusterBytes) > Chain->size()) return EFI_VOLUME_CORRUPTED;  // shorter than its size
  size_t Done = 0;
  while (Done < Size) {
    uint64_t At = Position + Done;
    size_t Index = size_t(At / ClusterBytes);
    size_t Run = 1;
    while (Index + Run < Chain->size() && (*Chain)[Index + Run] == (*Chain)[Index] + Run) Run++;
    size_t Piece = std::min<uint64_t>(Size - Done, Run * uint64_t(ClusterBytes) - At % ClusterBytes);
    Status = ReadBytes(mGeometry.ClusterOffset((*Chain)[Index]) + At % ClusterBytes, Piece, Buffer + Done);
    if (EFI_ERROR(Status)) return Status;
    Done += Piece;
  }
  return EFI_SUCCESS;
}

EFI_STATUS FatVolume::WriteFile(const FatNodeRef &Node, uint64_t Position, size_t Size, const uint8_t *Buffer) {
  if (!mDiskIo) return EFI_MEDIA_CHANGED;
  if (mReadOnly) return EFI_WRITE_PROTECTED;
  if (Size == 0) return EFI_SUCCESS;
  uint64_t OldSize = Node->Size();
  // Subtracting from the limit instead of adding Position and Size keeps the test from wrapping
  // around.
  if (Position > kMaxFileSize || Size > kMaxFileSize - Position) return EFI_VOLUME_FULL;  // past 4 GiB - 1
  uint64_t End = Position + Size;
  const std::vector<uint32_t> *Known = nullptr;
  EFI_STATUS Status = ChainOf(*Node, Known);
  if (EFI_ERROR(Status)) return Status;
  // The steps below work on copies, and the node's chain is replaced only once everything is
  // written.
  std::vector<uint32_t> Old = *Known;
  uint64_t NewSize = std::max(End, OldSize);
  FatTransaction Transaction(*this);
  Transaction.Touch(Node);
  // With 4096-byte clusters, a 5000-byte file in 2 clusters and 100 bytes written at 10000,
  // NewSize is 10100 and Needed is 3. One cluster is added and bytes 5000 to 9999 are zeroed. A
  // chain already longer than needed keeps its surplus.
  uint64_t Needed = ClustersFor(NewSize, mGeometry.ClusterBytes);
  std::vector<uint32_t> Added;
  if (Needed > Old.size()) Status = NewChain(uint32_t(Needed - Old.size()), Added);
  if (EFI_ERROR(Status)) return Transaction.Finish(Status);
  std::vector<uint32_t> Full = Old;
  Full.insert(Full.end(), Added.begin(), Added.end());
  // Data: zeros between the old end and Position, then the bytes.
  if (Position > OldSize) Status = WriteClusters(Full, OldSize, size_t(Position - OldSize), nullptr);
  if (!EFI_ERROR(Status)) Status = WriteClusters(Full, Position, Size, Buffer);
  // Chain: the new clusters' entries, then the link to them.
  if (!EFI_ERROR(Status) && !Added.empty()) {
    Status = FlushFat();
    if (!EFI_ERROR(Status)) {
      if (Old.empty()) {
        // An empty file has no last cluster to link from, so its entry takes the first one and is
        // written below together with the size.
        SetFirstCluster(Node->State.Entry, Added[0]);
      } else {
        mTable.Set(Old.back(), Added[0]);
        Status = FlushFat();
      }
    }
  }
  // Entry: size, time, archive bit.
  if (!EFI_ERROR(Status)) {
    Node->State.Entry.FileSize = uint32_t(NewSize);
    Node->State.Entry.Attributes |= kAttrArchive;
    Stamp(Node->State.Entry, false, true);
    Status = WriteEntry(Node);
  }
  if (EFI_ERROR(Status)) return Transaction.Finish(Status);
  Node->Chain = std::move(Full);
  Node->ChainKnown = true;
  return Transaction.Finish(EFI_SUCCESS);
}

EFI_STATUS FatVolume::Resize(const FatNodeRef &Node, uint64_t NewSize) {
  if (!mDiskIo) return EFI_MEDIA_CHANGED;
  uint64_t OldSize = Node->Size();
  // Tested before the read-only check, so setting the size a file already has succeeds on a
  // read-only volume.
  if (NewSize == OldSize) return EFI_SUCCESS;
  if (mReadOnly) return EFI_WRITE_PROTECTED;
  if (NewSize > kMaxFileSize) return EFI_VOLUME_FULL;
  // Growing: zeros from the old end to the new one.
  if (NewSize > OldSize) return WriteFile(Node, OldSize, size_t(NewSize - OldSize), nullptr);
  // Shrinking: the entry first, then the clusters it no longer holds.
  const std::vector<uint32_t> *Known = nullptr;
  EFI_STATUS Status = ChainOf(*Node, Known);
  if (EFI_ERROR(Status)) return Status;
  std::vector<uint32_t> Chain = *Known;
  // The chain may be shorter than the size promises, so Keep is capped at what is there.
  size_t Keep = size_t(std::min<uint64_t>(ClustersFor(NewSize, mGeometry.ClusterBytes), Chain.size()));
  FatTransaction Transaction(*this);
  Transaction.Touch(Node);
  Node->State.Entry.FileSize = uint32_t(NewSize);
  // A file without clusters has first cluster 0; the old number would lead into clusters about to
  // be freed.
  if (Keep == 0) SetFirstCluster(Node->State.Entry, 0);
  Node->State.Entry.Attributes |= kAttrArchive;
  Stamp(Node->State.Entry, false, true);
  Status = WriteEntry(Node);
  if (!EFI_ERROR(Status)) Status = FreeChainFrom(Chain, Keep);
  if (EFI_ERROR(Status)) return Transaction.Finish(Status);
  Chain.resize(Keep);
  Node->Chain = std::move(Chain);
  return Transaction.Finish(EFI_SUCCESS);
}

}  // namespace kapuhost::fat
