// Internal: a mounted FAT volume over a disk I/O protocol: its geometry and FAT, the files and
// directories that are open (nodes), and the operations that change it.
//
// Every change reaches the disk at once, in an order that leaves no reference to something not
// yet written: new data, then the chain that holds it, then the directory entry; an entry goes
// before the clusters it held. Each operation runs in a FatTransaction: when one of its writes
// fails, the directory slots, boot-sector fields and FAT entries it wrote are put back, so the
// FAT copies stay equal and the free count right. (Bytes written over a file's existing contents
// are not put back: only the structure is.)
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Protocol/BlockIo.h"
#include "Uefi/UefiBaseType.h"
#include "platform/host/storage/fat/FatBootSector.h"
#include "platform/host/storage/fat/FatDirectory.h"
#include "platform/host/storage/fat/FatLayout.h"
#include "platform/host/storage/fat/FatTable.h"

namespace kapuhost::fat {

struct FatNode;

// What a transaction may have to put back about a node.
struct FatNodeState {
  std::shared_ptr<FatNode> Parent;  // nullptr for the root
  uint64_t EntryOffset = 0;         // of the short entry in the parent directory
  uint64_t FirstSlot = 0;           // of its first long-name slot
  FAT_DIRECTORY_ENTRY Entry{};      // the root has a made-up entry
  std::u16string Name;              // as FileName shows it ("" for the root)
  bool Deleted = false;
};

// A file or directory that is open (through one handle or more) or is the parent of one.
struct FatNode {
  FatNodeState State;
  bool IsRoot = false;
  // Read once and kept up to date by every change (dropped when a transaction fails).
  bool ChainKnown = false;
  std::vector<uint32_t> Chain;
  bool ListingKnown = false;
  std::vector<uint8_t> Listing;  // a directory's bytes

  bool IsDirectory() const { return IsRoot || (State.Entry.Attributes & kAttrDirectory); }
  uint32_t FirstCluster() const { return FirstClusterOf(State.Entry); }
  uint64_t Size() const { return IsDirectory() ? 0 : State.Entry.FileSize; }
};
using FatNodeRef = std::shared_ptr<FatNode>;

class FatVolume;

// One operation's changes. Finish(EFI_SUCCESS) writes the FSInfo free count when it changed and
// keeps everything; Finish(error), or leaving the scope unfinished, undoes what was written. A
// transaction begun while another is open is part of it: the outer one keeps or undoes both.
class FatTransaction {
 public:
  explicit FatTransaction(FatVolume &Volume);
  ~FatTransaction();
  FatTransaction(const FatTransaction &) = delete;
  FatTransaction &operator=(const FatTransaction &) = delete;
  // Records a node's state before the operation changes it.
  void Touch(const FatNodeRef &Node);
  EFI_STATUS Finish(EFI_STATUS Status);

 private:
  friend class FatVolume;
  struct Undo {
    uint64_t Offset;
    std::vector<uint8_t> Bytes;
  };
  void RollBack();
  FatVolume &mVolume;
  FatTransaction *mOuter = nullptr;
  size_t mFatMark = 0;
  std::vector<Undo> mUndo;
  std::vector<std::pair<FatNodeRef, FatNodeState>> mNodes;
  uint8_t mLabel[11];
  bool mDone = false;
};

class FatVolume {
 public:
  // Reads the boot sector and the FAT. EFI_UNSUPPORTED when the device holds no FAT volume.
  EFI_STATUS Mount(EFI_DISK_IO_PROTOCOL *DiskIo, EFI_BLOCK_IO_PROTOCOL *BlockIo);
  // The device is gone: every later call answers EFI_MEDIA_CHANGED.
  void Unmount();
  bool Mounted() const { return mDiskIo != nullptr; }
  bool ReadOnly() const { return mReadOnly; }
  const FatGeometry &Geometry() const { return mGeometry; }
  const FatTable &Table() const { return mTable; }
  FatNodeRef Root() const { return mRoot; }

  // Volume information.
  uint64_t FreeBytes() const { return uint64_t(mTable.FreeCount()) * mGeometry.ClusterBytes; }
  uint64_t VolumeBytes() const { return uint64_t(mGeometry.ClusterCount) * mGeometry.ClusterBytes; }
  EFI_STATUS Label(std::u16string &Text);
  EFI_STATUS SetLabel(std::u16string_view Text);

  // Names and entries (FatEntries.cpp).
  EFI_STATUS Listing(FatNode &Directory, const std::vector<uint8_t> *&Bytes);
  // The entry called Name (long or short, either case) in Directory.
  EFI_STATUS Find(FatNode &Directory, std::u16string_view Name, FatDirRecord &Found);
  // The node of an entry of Directory (the one already open, or a new one).
  FatNodeRef NodeFor(const FatNodeRef &Directory, const FatDirRecord &Record);
  EFI_STATUS Create(const FatNodeRef &Directory, std::u16string_view Name, uint8_t Attributes, FatNodeRef &Created);
  // Removes the entry and frees its clusters (a directory must be empty).
  EFI_STATUS Delete(const FatNodeRef &Node);
  // A new name, in the same directory or another one.
  EFI_STATUS Rename(const FatNodeRef &Node, const FatNodeRef &NewDirectory, std::u16string_view NewName);
  // Writes the node's entry as it is in memory.
  EFI_STATUS WriteEntry(const FatNodeRef &Node);
  // True when Directory holds nothing but "." and "..".
  EFI_STATUS IsEmpty(FatNode &Directory, bool &Empty);

  // File contents (FatContents.cpp).
  EFI_STATUS ChainOf(FatNode &Node, const std::vector<uint32_t> *&Chain);
  EFI_STATUS ReadFile(FatNode &Node, uint64_t Position, size_t Size, uint8_t *Buffer);
  // Writes Size bytes at Position (zeros between the old end and Position), growing the file;
  // Buffer nullptr writes zeros.
  EFI_STATUS WriteFile(const FatNodeRef &Node, uint64_t Position, size_t Size, const uint8_t *Buffer);
  // A new size: a longer file gets zeros, a shorter one gives back its clusters.
  EFI_STATUS Resize(const FatNodeRef &Node, uint64_t NewSize);
  EFI_STATUS Flush();

  // The current time as a FAT date and time, for new and written entries.
  void Stamp(FAT_DIRECTORY_ENTRY &Entry, bool Create, bool Write);

 private:
  friend class FatTransaction;
  // Device access: reads, data writes (not undone) and metadata writes (undone on failure).
  EFI_STATUS ReadBytes(uint64_t Offset, size_t Size, void *Buffer);
  EFI_STATUS WriteBytes(uint64_t Offset, size_t Size, const void *Buffer);
  EFI_STATUS WriteMeta(uint64_t Offset, size_t Size, const void *Bytes, const void *Before);
  // Writes the FAT sectors changed since the last flush to every copy.
  EFI_STATUS FlushFat();
  EFI_STATUS WriteFatSectors(const std::set<uint32_t> &Sectors);
  EFI_STATUS WriteFsInfo();

  // Directories (FatEntries.cpp).
  uint64_t DirectoryByteOffset(FatNode &Directory, uint64_t Position);
  EFI_STATUS WriteSlots(FatNode &Directory, uint64_t Position, const uint8_t *Bytes, size_t Size);
  EFI_STATUS GrowDirectory(const FatNodeRef &Directory);
  EFI_STATUS FindSlots(const FatNodeRef &Directory, size_t Count, uint64_t &Position);
  EFI_STATUS UniqueShortName(FatNode &Directory, std::u16string_view Name, uint8_t Short[11], uint8_t &CaseFlags,
                             bool &NeedsLongName);
  EFI_STATUS PlaceEntry(const FatNodeRef &Directory, const std::u16string &Name, FAT_DIRECTORY_ENTRY Entry,
                        FatNodeState &Placed);
  EFI_STATUS RemoveSlots(const FatNodeRef &Node);
  EFI_STATUS RootLabelEntry(FatDirRecord &Found, bool &Present);

  // Chains (FatContents.cpp).
  EFI_STATUS NewChain(uint32_t Count, std::vector<uint32_t> &Clusters);
  EFI_STATUS WriteClusters(const std::vector<uint32_t> &Chain, uint64_t Position, size_t Size, const uint8_t *Buffer);
  EFI_STATUS FreeChainFrom(const std::vector<uint32_t> &Chain, size_t Keep);

  EFI_DISK_IO_PROTOCOL *mDiskIo = nullptr;
  EFI_BLOCK_IO_PROTOCOL *mBlockIo = nullptr;
  UINT32 mMediaId = 0;
  bool mReadOnly = false;
  FatGeometry mGeometry;
  FatTable mTable;
  uint32_t mFsInfoFree = fsinfo::kUnknown;  // the free count the FSInfo sector holds
  FatNodeRef mRoot;
  std::vector<std::weak_ptr<FatNode>> mNodes;
  FatTransaction *mTransaction = nullptr;
};

}  // namespace kapuhost::fat
