// Mounting, device access, transactions, the FSInfo free count and the volume label.
#include "platform/host/storage/fat/FatVolume.h"

#include <algorithm>
#include <cstring>

#include "platform/host/services/DeviceSupport.h"
#include "platform/host/storage/fat/FatNames.h"
#include "platform/host/storage/fat/FatTime.h"

namespace kapuhost::fat {

namespace {

// What the driver reports for a failed device call.
EFI_STATUS DeviceStatus(EFI_STATUS Status) {
  if (Status == EFI_MEDIA_CHANGED || Status == EFI_NO_MEDIA || Status == EFI_WRITE_PROTECTED) return Status;
  return EFI_DEVICE_ERROR;
}

}  // namespace

// Transactions ---------------------------------------------------------------------------------

FatTransaction::FatTransaction(FatVolume &Volume) : mVolume(Volume) {
  // A nested transaction keeps no log of its own: it only points at the one already open, so the
  // volume's mTransaction stays the outermost and WriteMeta files all undo bytes there.
  if (Volume.mTransaction) {
    mOuter = Volume.mTransaction;
    return;
  }
  mFatMark = Volume.mTable.LogMark();
  std::memcpy(mLabel, Volume.mGeometry.Label, sizeof(mLabel));
  Volume.mTransaction = this;
}

FatTransaction::~FatTransaction() {
  if (mOuter) return;
  if (!mDone) RollBack();
  if (mVolume.mTransaction == this) mVolume.mTransaction = nullptr;
}

void FatTransaction::Touch(const FatNodeRef &Node) {
  if (mOuter) return mOuter->Touch(Node);
  if (!Node) return;
  // Only the first state counts: a second Touch after a change would otherwise record the changed
  // state as the one to go back to.
  for (auto &[Known, State] : mNodes) {
    if (Known == Node) return;
  }
  mNodes.emplace_back(Node, Node->State);
}

EFI_STATUS FatTransaction::Finish(EFI_STATUS Status) {
  if (mOuter) return Status;  // the outer transaction decides
  // Compares with the count the sector holds, not the count at the start, so a stale value found
  // at mount is also corrected by the first successful operation. The write happens while the
  // transaction is still open, so its failure undoes the operation too.
  if (!EFI_ERROR(Status) && mVolume.mTable.FreeCount() != mVolume.mFsInfoFree) Status = mVolume.WriteFsInfo();
  if (EFI_ERROR(Status)) {
    RollBack();
  } else {
    mVolume.mTable.ForgetLog();
  }
  mDone = true;
  mVolume.mTransaction = nullptr;
  return Status;
}

void FatTransaction::RollBack() {
  mDone = true;
  // Written last, put back first: directory slots and boot-sector fields, then the FAT.
  for (auto It = mUndo.rbegin(); It != mUndo.rend(); ++It) {
    // WriteBytes and not WriteMeta: putting bytes back must not add to mUndo while this loop walks
    // it.
    mVolume.WriteBytes(It->Offset, It->Bytes.size(), It->Bytes.data());
  }
  mVolume.mTable.RollBack(mFatMark);
  mVolume.mTable.ForgetLog();
  // The table in memory is taken back first, so that the sectors written here carry the old
  // entries to each FAT copy in use.
  mVolume.WriteFatSectors(mVolume.mTable.TakeDirty());
  for (auto It = mNodes.rbegin(); It != mNodes.rend(); ++It) {
    It->first->State = It->second;
    // Both caches may describe clusters or slots that were just taken back; clearing the flags
    // makes the next use read them again.
    It->first->ChainKnown = false;
    It->first->ListingKnown = false;
  }
  std::memcpy(mVolume.mGeometry.Label, mLabel, sizeof(mLabel));
}

// Mounting -------------------------------------------------------------------------------------

EFI_STATUS FatVolume::Mount(EFI_DISK_IO_PROTOCOL *DiskIo, EFI_BLOCK_IO_PROTOCOL *BlockIo) {
  if (!DiskIo || !BlockIo || !BlockIo->Media) return EFI_UNSUPPORTED;
  const EFI_BLOCK_IO_MEDIA &Media = *BlockIo->Media;
  if (!Media.MediaPresent) return EFI_NO_MEDIA;
  // ReadBytes needs these fields, so they are set before the volume is known to be FAT; the
  // failure paths below call Unmount to clear the pointers.
  mDiskIo = DiskIo;
  mBlockIo = BlockIo;
  mMediaId = Media.MediaId;
  mReadOnly = Media.ReadOnly;
  // LastBlock is the number of the last block, hence the + 1: 2879 with 512-byte blocks gives
  // 1474560 bytes.
  uint64_t DeviceBytes = (Media.LastBlock + 1) * uint64_t(Media.BlockSize);
  uint8_t Sector[512];
  EFI_STATUS Status = ReadBytes(0, sizeof(Sector), Sector);
  if (EFI_ERROR(Status) || !ParseBootSector(Sector, sizeof(Sector), DeviceBytes, mGeometry)) {
    Unmount();
    return EFI_ERROR(Status) ? Status : EFI_UNSUPPORTED;
  }
  // Rounded up to whole sectors because WriteFatSectors writes whole sectors out of this table:
  // 3000 bytes used with 512-byte sectors reads 3072.
  uint64_t FatRead =
      (mGeometry.FatBytesUsed() + mGeometry.BytesPerSector - 1) / mGeometry.BytesPerSector * mGeometry.BytesPerSector;
  std::vector<uint8_t> Fat(FatRead);
  Status = ReadBytes(mGeometry.FatOffset + mGeometry.ActiveFat * mGeometry.FatBytes, Fat.size(), Fat.data());
  if (EFI_ERROR(Status)) {
    Unmount();
    return Status;
  }
  mTable.Load(mGeometry, std::move(Fat));
  if (mGeometry.FsInfoSector) {
    std::vector<uint8_t> Info(mGeometry.BytesPerSector);
    Status = ReadBytes(uint64_t(mGeometry.FsInfoSector) * mGeometry.BytesPerSector, Info.size(), Info.data());
    // The sector is optional: a failed read or a wrong signature only switches its upkeep off, and
    // the mount goes on.
    if (EFI_ERROR(Status) || Load32(&Info[fsinfo::kLeadSignature]) != fsinfo::kLead ||
        Load32(&Info[fsinfo::kStructSignature]) != fsinfo::kStruct) {
      mGeometry.FsInfoSector = 0;  // not an FSInfo sector: left alone
    } else {
      mFsInfoFree = Load32(&Info[fsinfo::kFreeCount]);
    }
  }
  if (!mGeometry.FsInfoSector) mFsInfoFree = mTable.FreeCount();  // nothing to keep up to date
  mRoot = std::make_shared<FatNode>();
  mRoot->IsRoot = true;
  mRoot->State.Entry.Attributes = kAttrDirectory;
  // The FAT32 root is an ordinary cluster chain and needs its start here; on FAT12 and FAT16 the
  // root has a fixed area and the cluster stays 0.
  if (mGeometry.Type == FatType::Fat32) SetFirstCluster(mRoot->State.Entry, mGeometry.RootCluster);
  return EFI_SUCCESS;
}

// Only the pointers go. Nodes, geometry and table stay in memory for handles still open, while
// reads, writes and Flush see the null mDiskIo and answer EFI_MEDIA_CHANGED.
void FatVolume::Unmount() {
  mDiskIo = nullptr;
  mBlockIo = nullptr;
}

// Device access --------------------------------------------------------------------------------

EFI_STATUS FatVolume::ReadBytes(uint64_t Offset, size_t Size, void *Buffer) {
  if (!mDiskIo) return EFI_MEDIA_CHANGED;
  if (Size == 0) return EFI_SUCCESS;
  // mMediaId is the one seen at mount, so a swapped medium is refused by the protocol instead of
  // being read as this volume.
  EFI_STATUS Status = mDiskIo->ReadDisk(mDiskIo, mMediaId, Offset, Size, Buffer);
  return EFI_ERROR(Status) ? DeviceStatus(Status) : EFI_SUCCESS;
}

EFI_STATUS FatVolume::WriteBytes(uint64_t Offset, size_t Size, const void *Buffer) {
  if (!mDiskIo) return EFI_MEDIA_CHANGED;
  if (mReadOnly) return EFI_WRITE_PROTECTED;
  if (Size == 0) return EFI_SUCCESS;
  EFI_STATUS Status = mDiskIo->WriteDisk(mDiskIo, mMediaId, Offset, Size, const_cast<void *>(Buffer));
  return EFI_ERROR(Status) ? DeviceStatus(Status) : EFI_SUCCESS;
}

EFI_STATUS FatVolume::WriteMeta(uint64_t Offset, size_t Size, const void *Bytes, const void *Before) {
  // The old bytes are filed before the write, so a write that fails halfway is put back too.
  // Before must hold Size bytes and match what is on the disk.
  if (mTransaction) {
    const uint8_t *Old = static_cast<const uint8_t *>(Before);
    mTransaction->mUndo.push_back({Offset, std::vector<uint8_t>(Old, Old + Size)});
  }
  return WriteBytes(Offset, Size, Bytes);
}

EFI_STATUS FatVolume::WriteFatSectors(const std::set<uint32_t> &Sectors) {
  const uint32_t Sector = mGeometry.BytesPerSector;
  for (uint32_t Copy = 0; Copy < mGeometry.FatCount; Copy++) {
    if (!mGeometry.Mirrored && Copy != mGeometry.ActiveFat) continue;
    uint64_t Base = mGeometry.FatOffset + Copy * mGeometry.FatBytes;
    for (auto It = Sectors.begin(); It != Sectors.end();) {
      // Neighbouring sectors go out in one write, which relies on the set being sorted: {3, 4, 5,
      // 9} becomes three sectors from 3 and one from 9.
      uint32_t First = *It, Count = 1;
      for (++It; It != Sectors.end() && *It == First + Count; ++It) Count++;
      EFI_STATUS Status =
          WriteBytes(Base + uint64_t(First) * Sector, size_t(Count) * Sector, mTable.SectorBytes(First));
      if (EFI_ERROR(Status)) return Status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS FatVolume::FlushFat() { return WriteFatSectors(mTable.TakeDirty()); }

EFI_STATUS FatVolume::WriteFsInfo() {
  if (!mGeometry.FsInfoSector) {
    // Taking over the count keeps Finish from calling here again until it changes.
    mFsInfoFree = mTable.FreeCount();
    return EFI_SUCCESS;
  }
  uint64_t Offset = uint64_t(mGeometry.FsInfoSector) * mGeometry.BytesPerSector + fsinfo::kFreeCount;
  // The free count and the next-free hint are adjacent 4-byte fields, so one 8-byte write and one
  // undo record cover both.
  uint8_t Before[8], After[8];
  EFI_STATUS Status = ReadBytes(Offset, sizeof(Before), Before);
  if (EFI_ERROR(Status)) return Status;
  Store32(After, mTable.FreeCount());
  Store32(After + 4, mTable.NextFreeHint());
  Status = WriteMeta(Offset, sizeof(After), After, Before);
  if (!EFI_ERROR(Status)) mFsInfoFree = mTable.FreeCount();
  return Status;
}

EFI_STATUS FatVolume::Flush() {
  if (!mDiskIo) return EFI_MEDIA_CHANGED;
  if (mReadOnly || !mBlockIo) return EFI_SUCCESS;
  return EFI_ERROR(mBlockIo->FlushBlocks(mBlockIo)) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

// The label ------------------------------------------------------------------------------------

EFI_STATUS FatVolume::Label(std::u16string &Text) {
  FatDirRecord Entry;
  bool Present = false;
  EFI_STATUS Status = RootLabelEntry(Entry, Present);
  if (EFI_ERROR(Status)) return Status;
  Text = Present ? LabelText(Entry.Entry.Name) : mGeometry.LabelOffset ? LabelText(mGeometry.Label) : u"";
  return EFI_SUCCESS;
}

EFI_STATUS FatVolume::SetLabel(std::u16string_view Text) {
  if (!mDiskIo) return EFI_MEDIA_CHANGED;
  uint8_t New[11];
  if (!LabelFromText(Text, New)) return EFI_INVALID_PARAMETER;
  if (mReadOnly) return EFI_WRITE_PROTECTED;
  bool Blank = std::all_of(New, New + 11, [](uint8_t B) { return B == ' '; });
  FatTransaction Transaction(*this);
  Transaction.Touch(mRoot);
  FatDirRecord Entry;
  bool Present = false;
  EFI_STATUS Status = RootLabelEntry(Entry, Present);
  if (EFI_ERROR(Status)) return Transaction.Finish(Status);
  // The root entry first, then the boot sector's field (and its FAT32 backup).
  if (Present && Blank) {
    uint8_t Free = kEntryFree;
    Status = WriteSlots(*mRoot, Entry.Offset, &Free, 1);
  } else if (!Blank) {
    // Starting from the existing entry keeps its creation stamp; Stamp sets the creation fields
    // only for a new one.
    FAT_DIRECTORY_ENTRY Label = Present ? Entry.Entry : FAT_DIRECTORY_ENTRY{};
    std::memcpy(Label.Name, New, 11);
    Label.Attributes = kAttrVolumeId;
    Stamp(Label, !Present, true);
    uint64_t Position = Entry.Offset;
    if (!Present) Status = FindSlots(mRoot, 1, Position);
    if (!EFI_ERROR(Status))
      Status = WriteSlots(*mRoot, Position, reinterpret_cast<const uint8_t *>(&Label), sizeof(Label));
  }
  if (!EFI_ERROR(Status) && mGeometry.LabelOffset) {
    const uint8_t *Field = Blank ? reinterpret_cast<const uint8_t *>("NO NAME    ") : New;
    std::vector<uint64_t> Sectors = {0};
    if (mGeometry.BackupBootSector) Sectors.push_back(mGeometry.BackupBootSector);
    for (uint64_t Sector : Sectors) {
      uint64_t Offset = Sector * mGeometry.BytesPerSector + mGeometry.LabelOffset;
      uint8_t Before[11];
      Status = ReadBytes(Offset, sizeof(Before), Before);
      if (!EFI_ERROR(Status)) Status = WriteMeta(Offset, sizeof(Before), Field, Before);
      if (EFI_ERROR(Status)) break;
    }
    // Updated only after every field was written. Should Finish still fail, on the FSInfo write,
    // RollBack restores the copy saved at construction.
    if (!EFI_ERROR(Status)) std::memcpy(mGeometry.Label, Field, 11);
  }
  return Transaction.Finish(Status);
}

// Times ----------------------------------------------------------------------------------------

void FatVolume::Stamp(FAT_DIRECTORY_ENTRY &Entry, bool Create, bool Write) {
  EFI_TIME Now{};
  EFI_SYSTEM_TABLE *Tables = devices::Tables();
  // 1 January 1980 at 0:00, the earliest FAT date. It stands when there is no clock or
  // EfiToFatTime rejects the reading, since that stores nothing on false.
  uint16_t Date = (1 << 5) | 1, Time = 0;
  uint8_t Tenths = 0;
  if (Tables && Tables->RuntimeServices && !EFI_ERROR(Tables->RuntimeServices->GetTime(&Now, nullptr))) {
    EfiToFatTime(Now, Date, Time, &Tenths);
  }
  if (Create) {
    Entry.CreateDate = Date;
    Entry.CreateTime = Time;
    Entry.CreateTenths = Tenths;
  }
  if (Write) {
    Entry.WriteDate = Date;
    Entry.WriteTime = Time;
  }
  Entry.AccessDate = Date;
}

}  // namespace kapuhost::fat
