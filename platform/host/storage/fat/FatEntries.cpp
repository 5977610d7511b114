// Directories: their bytes, looking names up, and the entries created, renamed and removed.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "platform/host/storage/fat/FatNames.h"
#include "platform/host/storage/fat/FatVolume.h"
#include "platform/host/text/CaseFold.h"

namespace kapuhost::fat {

namespace {

// Keeps a directory's bytes in its node: Listing loads them once, lookups walk that copy, and
// WriteSlots changes disk and copy together. Create, Delete and Rename check their arguments, open
// a FatTransaction, change entries through PlaceEntry and RemoveSlots, and end through Finish with
// the status reached. GrowDirectory, PlaceEntry, RemoveSlots and WriteEntry use mTransaction, so a
// transaction must be open when they run. Nodes are shared: as long as one is in use, NodeFor
// returns it again for the same entry. The limit below bounds both reading and growing a
// directory.
constexpr size_t kMaxDirectoryBytes = kMaxDirectoryEntries * kEntryBytes;

// Starts from a copy of the new directory's own entry to take over its times, then replaces the
// other fields that matter. The name is padded to 11 bytes: "." is followed by ten spaces, ".." by
// nine.
FAT_DIRECTORY_ENTRY DotEntry(const char *Name, uint32_t Cluster, const FAT_DIRECTORY_ENTRY &Times) {
  FAT_DIRECTORY_ENTRY Entry = Times;
  std::memset(Entry.Name, ' ', 11);
  std::memcpy(Entry.Name, Name, std::strlen(Name));
  Entry.Attributes = kAttrDirectory;
  Entry.CaseFlags = 0;
  Entry.FileSize = 0;
  SetFirstCluster(Entry, Cluster);
  return Entry;
}

}  // namespace

// Bytes points at the node's own vector, so later writes show through it, and a directory that
// grows may move the data; pointers into the data must not be kept across GrowDirectory.
EFI_STATUS FatVolume::Listing(FatNode &Directory, const std::vector<uint8_t> *&Bytes) {
  if (!mDiskIo) return EFI_MEDIA_CHANGED;
  if (!Directory.ListingKnown) {
    std::vector<uint8_t> Read;
    // On FAT12 and FAT16 the root is a fixed area outside the clusters and has no chain; on FAT32
    // it is read like other directories.
    if (Directory.IsRoot && mGeometry.Type != FatType::Fat32) {
      Read.resize(mGeometry.RootBytes);
      EFI_STATUS Status = ReadBytes(mGeometry.RootOffset, Read.size(), Read.data());
      if (EFI_ERROR(Status)) return Status;
    } else {
      const std::vector<uint32_t> *Chain = nullptr;
      EFI_STATUS Status = ChainOf(Directory, Chain);
      if (EFI_ERROR(Status)) return Status;
      if (Chain->empty()) return EFI_VOLUME_CORRUPTED;  // a directory always has a cluster
      // However long the chain is, the read stops at most one cluster past the limit, which bounds
      // the buffer.
      size_t Clusters = std::min(Chain->size(), kMaxDirectoryBytes / mGeometry.ClusterBytes + 1);
      Read.resize(Clusters * mGeometry.ClusterBytes);
      for (size_t I = 0; I < Clusters;) {
        // Clusters that follow one another on disk are read in one go: the chain 5, 6, 7, 12 takes
        // one read of three clusters and one of a single cluster.
        size_t Run = 1;
        while (I + Run < Clusters && (*Chain)[I + Run] == (*Chain)[I] + Run) Run++;
        Status = ReadBytes(mGeometry.ClusterOffset((*Chain)[I]), Run * mGeometry.ClusterBytes,
                           Read.data() + I * mGeometry.ClusterBytes);
        if (EFI_ERROR(Status)) return Status;
        I += Run;
      }
    }
    // Stored after the last read has succeeded, so a failed read leaves the listing unknown and
    // the next call tries again.
    Directory.Listing = std::move(Read);
    Directory.ListingKnown = true;
  }
  Bytes = &Directory.Listing;
  return EFI_SUCCESS;
}

EFI_STATUS FatVolume::Find(FatNode &Directory, std::u16string_view Name, FatDirRecord &Found) {
  const std::vector<uint8_t> *Bytes = nullptr;
  EFI_STATUS Status = Listing(Directory, Bytes);
  if (EFI_ERROR(Status)) return Status;
  bool Matched = false;
  WalkDirectory(Bytes->data(), Bytes->size(), [&](const FatDirView &View) {
    if (View.IsLabel() || View.IsDot()) return true;
    // An entry answers to its long name and to its short one, and the first match in directory
    // order wins. The test for an empty long name keeps an entry without one from being compared
    // by it.
    if ((!View.LongName.empty() && EqualNoCase16(View.LongName, Name)) || EqualNoCase16(View.ShortName, Name)) {
      // Just the match is turned into a full record. ParseDirectory starts at the entry's first
      // slot and counts from there: for slots 32 to 96 it returns offset 64 and first slot 0, and
      // adding 32 gives 96 and 32.
      Found = ParseDirectory(Bytes->data() + View.FirstSlot, Bytes->size() - View.FirstSlot, 1).front();
      Found.Offset += View.FirstSlot;
      Found.FirstSlot += View.FirstSlot;
      Matched = true;
      return false;
    }
    return true;
  });
  if (Matched) return EFI_SUCCESS;
  return EFI_NOT_FOUND;
}

EFI_STATUS FatVolume::IsEmpty(FatNode &Directory, bool &Empty) {
  const std::vector<uint8_t> *Bytes = nullptr;
  EFI_STATUS Status = Listing(Directory, Bytes);
  if (EFI_ERROR(Status)) return Status;
  Empty = true;
  WalkDirectory(Bytes->data(), Bytes->size(), [&Empty](const FatDirView &View) {
    // Ends at the first entry that is neither a dot entry nor a label; a directory without entries
    // stays empty.
    Empty = View.IsDot() || View.IsLabel();
    return Empty;
  });
  return EFI_SUCCESS;
}

FatNodeRef FatVolume::NodeFor(const FatNodeRef &Directory, const FatDirRecord &Record) {
  std::erase_if(mNodes, [](const std::weak_ptr<FatNode> &Weak) { return Weak.expired(); });
  // An entry is known by its parent node and its offset, so two opens of one file share a node and
  // see each other's changes. Deleted nodes are passed over, because a new file may have taken
  // their slots.
  for (const std::weak_ptr<FatNode> &Weak : mNodes) {
    FatNodeRef Node = Weak.lock();
    if (Node && !Node->State.Deleted && Node->State.Parent == Directory && Node->State.EntryOffset == Record.Offset) {
      return Node;
    }
  }
  auto Node = std::make_shared<FatNode>();
  Node->State.Parent = Directory;
  Node->State.EntryOffset = Record.Offset;
  Node->State.FirstSlot = Record.FirstSlot;
  Node->State.Entry = Record.Entry;
  Node->State.Name = Record.Name();
  mNodes.push_back(Node);
  return Node;
}

// Chain must be loaded and Position must lie inside it; WriteSlots sees to both through Listing.
// With clusters of 2048 bytes, position 5000 is in the third cluster (index 2), 904 bytes in.
uint64_t FatVolume::DirectoryByteOffset(FatNode &Directory, uint64_t Position) {
  if (Directory.IsRoot && mGeometry.Type != FatType::Fat32) return mGeometry.RootOffset + Position;
  return mGeometry.ClusterOffset(Directory.Chain[Position / mGeometry.ClusterBytes]) +
         Position % mGeometry.ClusterBytes;
}

EFI_STATUS FatVolume::WriteSlots(FatNode &Directory, uint64_t Position, const uint8_t *Bytes, size_t Size) {
  const std::vector<uint8_t> *Listed = nullptr;
  EFI_STATUS Status = Listing(Directory, Listed);
  if (EFI_ERROR(Status)) return Status;
  if (Position + Size > Directory.Listing.size()) return EFI_VOLUME_CORRUPTED;
  size_t Done = 0;
  while (Done < Size) {
    uint64_t At = Position + Done;
    size_t Piece = Size - Done;
    if (!(Directory.IsRoot && mGeometry.Type != FatType::Fat32)) {
      // Neighbouring clusters of a directory may lie apart on disk, so a write is cut at cluster
      // borders: 96 bytes at 2016 with 2048-byte clusters become 32 and then 64.
      Piece = std::min<size_t>(Piece, mGeometry.ClusterBytes - At % mGeometry.ClusterBytes);
    }
    // WriteMeta is given the new bytes and the ones the listing still holds, so the listing must
    // not be updated before it returns. After a failure the listing has changed for the finished
    // pieces only.
    Status = WriteMeta(DirectoryByteOffset(Directory, At), Piece, Bytes + Done, Directory.Listing.data() + At);
    if (EFI_ERROR(Status)) return Status;
    std::memcpy(Directory.Listing.data() + At, Bytes + Done, Piece);
    Done += Piece;
  }
  return EFI_SUCCESS;
}

EFI_STATUS FatVolume::GrowDirectory(const FatNodeRef &Directory) {
  if (Directory->IsRoot && mGeometry.Type != FatType::Fat32) return EFI_VOLUME_FULL;  // a fixed root
  const std::vector<uint8_t> *Bytes = nullptr;
  EFI_STATUS Status = Listing(*Directory, Bytes);
  if (EFI_ERROR(Status)) return Status;
  if (Bytes->size() + mGeometry.ClusterBytes > kMaxDirectoryBytes) return EFI_VOLUME_FULL;
  mTransaction->Touch(Directory);
  std::vector<uint32_t> Added;
  Status = NewChain(1, Added);
  if (EFI_ERROR(Status)) return Status;
  // The zeroed cluster, then its end-of-chain entry, then the link from the directory's last cluster.
  std::vector<uint8_t> Zeros(mGeometry.ClusterBytes, 0);
  Status = WriteBytes(mGeometry.ClusterOffset(Added[0]), Zeros.size(), Zeros.data());
  if (!EFI_ERROR(Status)) Status = FlushFat();
  if (EFI_ERROR(Status)) return Status;
  // Chain and Listing get longer after this link has been flushed; when the flush fails both still
  // have their old length.
  mTable.Set(Directory->Chain.back(), Added[0]);
  Status = FlushFat();
  if (EFI_ERROR(Status)) return Status;
  Directory->Chain.push_back(Added[0]);
  Directory->Listing.insert(Directory->Listing.end(), Zeros.begin(), Zeros.end());
  return EFI_SUCCESS;
}

// One search may find room only after growing, and a run may begin in the old last cluster and go
// on in the new one. A FAT long name of 255 characters takes 20 slots and its entry one more, 672
// bytes, so two new clusters of 512 bytes are enough.
EFI_STATUS FatVolume::FindSlots(const FatNodeRef &Directory, size_t Count, uint64_t &Position) {
  for (int Attempt = 0; Attempt < 4; Attempt++) {
    const std::vector<uint8_t> *Bytes = nullptr;
    EFI_STATUS Status = Listing(*Directory, Bytes);
    if (EFI_ERROR(Status)) return Status;
    size_t Found = FindFreeSlots(Bytes->data(), Bytes->size(), Count);
    if (Found < Bytes->size()) {
      Position = Found;
      return EFI_SUCCESS;
    }
    Status = GrowDirectory(Directory);
    if (EFI_ERROR(Status)) return Status;
  }
  return EFI_VOLUME_FULL;
}

EFI_STATUS FatVolume::UniqueShortName(FatNode &Directory, std::u16string_view Name, uint8_t Short[11],
                                      uint8_t &CaseFlags, bool &NeedsLongName) {
  const std::vector<uint8_t> *Bytes = nullptr;
  EFI_STATUS Status = Listing(Directory, Bytes);
  if (EFI_ERROR(Status)) return Status;
  // Whether a short name is taken: one pass over the slots, no names built.
  auto Free = [Bytes](const uint8_t *Candidate) {
    bool Taken = false;
    WalkDirectory(Bytes->data(), Bytes->size(), [&](const FatDirView &View) {
      // Labels are left out, since the text of a label is not a file name and may equal one.
      Taken = !View.IsLabel() && std::memcmp(View.Entry->Name, Candidate, 11) == 0;
      return !Taken;
    });
    return !Taken;
  };
  NeedsLongName = false;
  // Name fits a short name as it stands, with CaseFlags recording lower-case parts, so one slot
  // will do.
  if (FitsShortName(Name, Short, CaseFlags) && Free(Short)) return EFI_SUCCESS;
  NeedsLongName = true;
  // From here on the long name carries the case, so flags set by the failed attempt above must not
  // stay.
  CaseFlags = 0;
  uint8_t Basis[11];
  bool Exact = false;
  BasisName(Name, Basis, Exact);
  if (Exact && Free(Basis)) {
    std::memcpy(Short, Basis, 11);
    return EFI_SUCCESS;
  }
  // The tails in use for this basis, from one pass; the first one free.
  std::set<std::string> Taken;
  WalkDirectory(Bytes->data(), Bytes->size(), [&Taken](const FatDirView &View) {
    if (!View.IsLabel() && std::memchr(View.Entry->Name, '~', 8))
      Taken.emplace(reinterpret_cast<const char *>(View.Entry->Name), 11);
    return true;
  });
  // Counts up to the first tail not in the set: with 1 and 2 taken, 3 is used. Six digits and the
  // tilde take 7 of the 8 characters, which is why the count stops at 999999.
  for (uint32_t N = 1; N < 1000000; N++) {
    WithNumericTail(Basis, N, Short);
    if (!Taken.count(std::string(reinterpret_cast<const char *>(Short), 11))) return EFI_SUCCESS;
  }
  return EFI_ACCESS_DENIED;
}

EFI_STATUS FatVolume::PlaceEntry(const FatNodeRef &Directory, const std::u16string &Name, FAT_DIRECTORY_ENTRY Entry,
                                 FatNodeState &Placed) {
  uint8_t Short[11];
  uint8_t CaseFlags = 0;
  bool NeedsLongName = false;
  EFI_STATUS Status = UniqueShortName(*Directory, Name, Short, CaseFlags, NeedsLongName);
  if (EFI_ERROR(Status)) return Status;
  std::memcpy(Entry.Name, Short, 11);
  // The name decides the two case bits; other bits of the field stay as the caller gave them,
  // which matters when Rename passes an existing entry.
  Entry.CaseFlags = uint8_t((Entry.CaseFlags & ~(kLowerBase | kLowerExtension)) | CaseFlags);
  std::vector<uint8_t> Set = EncodeEntrySet(NeedsLongName ? Name : std::u16string(), Entry);
  size_t Slots = Set.size() / kEntryBytes;
  // Comes before FindSlots, which may already make the directory longer.
  mTransaction->Touch(Directory);
  uint64_t Position = 0;
  Status = FindSlots(Directory, Slots, Position);
  if (EFI_ERROR(Status)) return Status;
  // Slots taken past the end marker: the end marker moves behind them.
  size_t End = 0;
  while (End < Directory->Listing.size() && Directory->Listing[End] != kEntryEnd) End += kEntryBytes;
  // Example: the end marker is at 96 and three slots go there, so After is 192. If the slot at 192
  // holds old bytes, it becomes the new end marker; otherwise those bytes would be read as entries
  // again. No marker is needed when the set ends with the directory.
  uint64_t After = Position + Set.size();
  Status = WriteSlots(*Directory, Position, Set.data(), Set.size());
  if (!EFI_ERROR(Status) && After > End && After < Directory->Listing.size() &&
      Directory->Listing[After] != kEntryEnd) {
    uint8_t Marker = kEntryEnd;
    Status = WriteSlots(*Directory, After, &Marker, 1);
  }
  if (EFI_ERROR(Status)) return Status;
  Placed.Parent = Directory;
  Placed.FirstSlot = Position;
  // The short entry is the last slot of the set: three slots from 96 put it at 96 + 2 * 32 = 160.
  Placed.EntryOffset = Position + (Slots - 1) * kEntryBytes;
  Placed.Entry = Entry;
  Placed.Name = NeedsLongName ? Name : ShortNameText(Short, CaseFlags);
  Placed.Deleted = false;
  return EFI_SUCCESS;
}

EFI_STATUS FatVolume::RemoveSlots(const FatNodeRef &Node) {
  FatNode &Parent = *Node->State.Parent;
  mTransaction->Touch(Node->State.Parent);
  const std::vector<uint8_t> *Bytes = nullptr;
  EFI_STATUS Status = Listing(Parent, Bytes);
  if (EFI_ERROR(Status)) return Status;
  uint64_t First = Node->State.FirstSlot, Last = Node->State.EntryOffset;
  // The offsets come from the node and are checked against the current listing before they are
  // used as a range.
  if (Last + kEntryBytes > Bytes->size() || First > Last) return EFI_VOLUME_CORRUPTED;
  std::vector<uint8_t> Freed(Bytes->begin() + First, Bytes->begin() + Last + kEntryBytes);
  // The first byte alone marks a slot as free; the other 31 keep their contents, and the end
  // marker stays where it is.
  for (size_t At = 0; At < Freed.size(); At += kEntryBytes) Freed[At] = kEntryFree;
  return WriteSlots(Parent, First, Freed.data(), Freed.size());
}

// Rewrites the short entry in place and leaves its long-name slots alone, so it suits changes of
// size, times, attributes or cluster but not of the name. The root has no entry to write.
EFI_STATUS FatVolume::WriteEntry(const FatNodeRef &Node) {
  if (Node->IsRoot) return EFI_SUCCESS;
  mTransaction->Touch(Node->State.Parent);
  return WriteSlots(*Node->State.Parent, Node->State.EntryOffset, reinterpret_cast<const uint8_t *>(&Node->State.Entry),
                    sizeof(FAT_DIRECTORY_ENTRY));
}

// Does not look for an entry that already has this name; the caller has to do that first, for
// example with Find. A short-name clash alone is settled here, through PlaceEntry.
EFI_STATUS FatVolume::Create(const FatNodeRef &Directory, std::u16string_view Name, uint8_t Attributes,
                             FatNodeRef &Created) {
  if (!mDiskIo) return EFI_MEDIA_CHANGED;
  std::u16string Clean;
  if (!CleanLongName(Name, Clean)) return EFI_INVALID_PARAMETER;
  if (mReadOnly) return EFI_WRITE_PROTECTED;
  FatTransaction Transaction(*this);
  FAT_DIRECTORY_ENTRY Entry{};
  bool IsDirectory = Attributes & kAttrDirectory;
  Entry.Attributes = uint8_t(Attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive));
  if (!IsDirectory) Entry.Attributes |= kAttrArchive;
  // The times must be set before the dot entries are built, as DotEntry copies them from Entry.
  Stamp(Entry, true, true);
  std::vector<uint8_t> Contents;
  std::vector<uint32_t> Cluster;
  if (IsDirectory) {
    // The new directory's cluster with "." and "..", then its chain, then the entry naming it.
    EFI_STATUS Status = NewChain(1, Cluster);
    if (EFI_ERROR(Status)) return Transaction.Finish(Status);
    Contents.assign(mGeometry.ClusterBytes, 0);
    FAT_DIRECTORY_ENTRY Dot = DotEntry(".", Cluster[0], Entry);
    // FAT writes cluster 0 in ".." when the parent is the root, also on FAT32, where the root has
    // a cluster of its own.
    FAT_DIRECTORY_ENTRY DotDot = DotEntry("..", Directory->IsRoot ? 0 : Directory->FirstCluster(), Entry);
    std::memcpy(Contents.data(), &Dot, sizeof(Dot));
    std::memcpy(Contents.data() + kEntryBytes, &DotDot, sizeof(DotDot));
    Status = WriteBytes(mGeometry.ClusterOffset(Cluster[0]), Contents.size(), Contents.data());
    if (!EFI_ERROR(Status)) Status = FlushFat();
    if (EFI_ERROR(Status)) return Transaction.Finish(Status);
    SetFirstCluster(Entry, Cluster[0]);
  }
  auto Node = std::make_shared<FatNode>();
  EFI_STATUS Status = PlaceEntry(Directory, Clean, Entry, Node->State);
  if (EFI_ERROR(Status)) return Transaction.Finish(Status);
  if (IsDirectory) {
    Node->ChainKnown = true;
    Node->Chain = Cluster;
    Node->ListingKnown = true;
    Node->Listing = std::move(Contents);
  } else {
    // A new file has no clusters, and a chain known to be empty spares a later lookup in the
    // table.
    Node->ChainKnown = true;
  }
  Status = Transaction.Finish(EFI_SUCCESS);
  if (EFI_ERROR(Status)) return Status;
  // Listed only after the transaction has finished well, so NodeFor cannot return a node whose
  // entry was not kept.
  mNodes.push_back(Node);
  Created = Node;
  return EFI_SUCCESS;
}

EFI_STATUS FatVolume::Delete(const FatNodeRef &Node) {
  if (!mDiskIo) return EFI_MEDIA_CHANGED;
  if (Node->IsRoot || Node->State.Deleted) return EFI_ACCESS_DENIED;
  if (mReadOnly) return EFI_WRITE_PROTECTED;
  if (Node->IsDirectory()) {
    bool Empty = false;
    EFI_STATUS Status = IsEmpty(*Node, Empty);
    if (EFI_ERROR(Status)) return Status;
    if (!Empty) return EFI_ACCESS_DENIED;
  }
  const std::vector<uint32_t> *Chain = nullptr;
  EFI_STATUS Status = ChainOf(*Node, Chain);
  if (EFI_ERROR(Status)) return Status;  // a damaged chain is not freed: it may run into other files
  // Copied, because Chain points at storage the volume manages and the list is still needed while
  // entries and clusters change.
  std::vector<uint32_t> Clusters = *Chain;
  FatTransaction Transaction(*this);
  Transaction.Touch(Node);
  // The entry goes first, then the clusters it held.
  Status = RemoveSlots(Node);
  if (!EFI_ERROR(Status)) Status = FreeChainFrom(Clusters, 0);
  if (EFI_ERROR(Status)) return Transaction.Finish(Status);
  // Handles may still hold this node. The flag makes Delete and Rename refuse it and NodeFor pass
  // it over.
  Node->State.Deleted = true;
  Node->Chain.clear();
  return Transaction.Finish(EFI_SUCCESS);
}

EFI_STATUS FatVolume::Rename(const FatNodeRef &Node, const FatNodeRef &NewDirectory, std::u16string_view NewName) {
  if (!mDiskIo) return EFI_MEDIA_CHANGED;
  if (Node->IsRoot || Node->State.Deleted) return EFI_ACCESS_DENIED;
  std::u16string Clean;
  if (!CleanLongName(NewName, Clean)) return EFI_INVALID_PARAMETER;
  // Compared exactly, so a change of case alone goes on as a real rename, while an unchanged name
  // succeeds even on a read-only volume.
  if (NewDirectory == Node->State.Parent && Clean == Node->State.Name) return EFI_SUCCESS;
  if (mReadOnly) return EFI_WRITE_PROTECTED;
  // Climbs from the target to the root, whose parent is null. Meeting Node on the way means the
  // target lies inside it, and the move would cut both off from the tree.
  for (FatNodeRef Up = NewDirectory; Up; Up = Up->State.Parent) {
    if (Up == Node) return EFI_ACCESS_DENIED;  // a directory into itself
  }
  FatDirRecord Existing;
  EFI_STATUS Status = Find(*NewDirectory, Clean, Existing);
  // Finding the node's own entry is no conflict: this happens when only the case changes, or when
  // the new name is its present short name.
  if (!EFI_ERROR(Status) && !(NewDirectory == Node->State.Parent && Existing.Offset == Node->State.EntryOffset)) {
    return EFI_ACCESS_DENIED;
  }
  if (EFI_ERROR(Status) && Status != EFI_NOT_FOUND) return Status;
  bool Moved = NewDirectory != Node->State.Parent;
  FatTransaction Transaction(*this);
  Transaction.Touch(Node);
  Transaction.Touch(NewDirectory);
  // The old entry goes before the new one is written: a failure in between can lose the
  // clusters, never leave two entries sharing them.
  Status = RemoveSlots(Node);
  FatNodeState Placed;
  // With the old slots already freed, the entry can take them again, and its own short name no
  // longer counts as taken.
  if (!EFI_ERROR(Status)) Status = PlaceEntry(NewDirectory, Clean, Node->State.Entry, Placed);
  if (EFI_ERROR(Status)) return Transaction.Finish(Status);
  // The whole state is replaced, so handles that hold this node follow it to its new parent and
  // offsets.
  Node->State = Placed;
  // A directory that stays under the same parent keeps its ".."; after a move it would still name
  // the old parent.
  if (Moved && Node->IsDirectory()) {
    const std::vector<uint8_t> *Bytes = nullptr;
    Status = Listing(*Node, Bytes);
    if (!EFI_ERROR(Status) && Bytes->size() >= 2 * kEntryBytes &&
        std::memcmp(Bytes->data() + kEntryBytes, "..", 2) == 0) {
      FAT_DIRECTORY_ENTRY DotDot;
      std::memcpy(&DotDot, Bytes->data() + kEntryBytes, sizeof(DotDot));
      SetFirstCluster(DotDot, NewDirectory->IsRoot ? 0 : NewDirectory->FirstCluster());
      Status = WriteSlots(*Node, kEntryBytes, reinterpret_cast<const uint8_t *>(&DotDot), sizeof(DotDot));
    }
  }
  return Transaction.Finish(Status);
}

EFI_STATUS FatVolume::RootLabelEntry(FatDirRecord &Found, bool &Present) {
  const std::vector<uint8_t> *Bytes = nullptr;
  EFI_STATUS Status = Listing(*mRoot, Bytes);
  if (EFI_ERROR(Status)) return Status;
  Present = false;
  WalkDirectory(Bytes->data(), Bytes->size(), [&](const FatDirView &View) {
    // An entry with the directory bit as well as the volume bit is not taken for the label, and
    // the walk goes on.
    if (!View.IsLabel() || (View.Entry->Attributes & kAttrDirectory)) return true;
    Found = FatDirRecord{};
    // A label has no long-name slots of its own here, so both offsets are the same. Found is
    // meaningful only when Present is true.
    Found.Offset = Found.FirstSlot = View.Offset;
    std::memcpy(&Found.Entry, View.Entry, sizeof(Found.Entry));
    Present = true;
    return false;
  });
  return EFI_SUCCESS;
}

}  // namespace kapuhost::fat
