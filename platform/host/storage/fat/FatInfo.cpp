// Information records of FAT files: EFI_FILE_INFO from the directory entry, the file-system and
// volume-label records, and SetInfo (rename and move, new size, attributes, times, label).
#include <cstring>

#include "platform/host/services/DeviceSupport.h"
#include "platform/host/storage/FolderVolume.h"
#include "platform/host/storage/fat/FatFiles.h"
#include "platform/host/storage/fat/FatTime.h"

namespace kapuhost::fat {

namespace {

// Answers information requests by record type. FatGetInfo builds a complete record in a byte
// vector and lets FolderGiveRecord deliver it, while FatSetInfo sends file records to SetFileInfo
// and treats the rest as a label change. Both work on Node->State, which holds the node's name and
// directory entry in memory. SetFileInfo checks the request and works out what differs before it
// opens a FatTransaction, then renames, resizes and updates the entry in that order.
constexpr UINT64 kKeptAttributes = EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_ARCHIVE;

std::vector<uint8_t> FileSystemInfoOf(FatVolume &Volume, const std::u16string &Label) {
  // One character more than the label: the buffer starts as zeros, so the terminator is already in
  // place. The label KAPU adds 10 bytes to the fixed part.
  std::vector<uint8_t> Buffer(SIZE_OF_EFI_FILE_SYSTEM_INFO + (Label.size() + 1) * 2, 0);
  EFI_FILE_SYSTEM_INFO Record{};
  Record.Size = Buffer.size();
  Record.ReadOnly = Volume.ReadOnly() ? TRUE : FALSE;
  Record.VolumeSize = Volume.VolumeBytes();
  Record.FreeSpace = Volume.FreeBytes();
  Record.BlockSize = Volume.Geometry().ClusterBytes;
  std::memcpy(Buffer.data(), &Record, SIZE_OF_EFI_FILE_SYSTEM_INFO);
  std::memcpy(Buffer.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO, Label.data(), Label.size() * 2);
  return Buffer;
}

// True when Wanted is no change: zero, not a valid time, or the date (and time, unless Time < 0)
// already kept.
bool Unchanged(const EFI_TIME &Wanted, uint16_t Date, int Time) {
  uint16_t WantedDate = 0, WantedTime = 0;
  // The comparison happens in FAT units, so a time 31 seconds past the minute equals a stored 30.
  if (IsZeroTime(Wanted) || !EfiToFatTime(Wanted, WantedDate, WantedTime)) return true;
  return WantedDate == Date && (Time < 0 || WantedTime == Time);
}

// Cheap checks come first and change nothing, so a refused request leaves the volume as it was.
EFI_STATUS SetFileInfo(FatFile &F, UINTN BufferSize, const uint8_t *Buffer) {
  // The smallest valid record has an empty name, which still needs its two-byte terminator.
  if (BufferSize < SIZE_OF_EFI_FILE_INFO + 2) return EFI_BAD_BUFFER_SIZE;
  EFI_FILE_INFO Info;
  // Copied out because the caller's bytes need not be aligned for the structure.
  std::memcpy(&Info, Buffer, SIZE_OF_EFI_FILE_INFO);
  std::u16string NewName;
  // Size comes from the caller. It must lie within the buffer before it bounds the name, and the
  // lower limit keeps the subtraction below from wrapping around.
  if (Info.Size > BufferSize || Info.Size < SIZE_OF_EFI_FILE_INFO + 2 ||
      !devices::StringWithin(Buffer + SIZE_OF_EFI_FILE_INFO, size_t(Info.Size) - SIZE_OF_EFI_FILE_INFO, NewName)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if (Info.Attribute & ~EFI_FILE_VALID_ATTR) return EFI_INVALID_PARAMETER;
  FatVolume &Volume = *F.Volume;
  const FatNodeRef &Node = F.Node;
  // A file cannot be turned into a directory or the other way round.
  if (bool(Info.Attribute & EFI_FILE_DIRECTORY) != Node->IsDirectory()) return EFI_ACCESS_DENIED;
  if (Volume.ReadOnly()) return EFI_WRITE_PROTECTED;
  if (Node->IsRoot) {
    // The root has no entry: its name stays empty and nothing else is kept.
    return NewName.empty() || NewName == u"\\" ? EFI_SUCCESS : EFI_ACCESS_DENIED;
  }
  const FAT_DIRECTORY_ENTRY &Entry = Node->State.Entry;
  bool Rename = NewName != Node->State.Name;
  // FatFileInfo reports size 0 for directories, so a record that was read and handed back passes.
  if (Node->IsDirectory() && Info.FileSize != 0) return EFI_ACCESS_DENIED;
  bool Resize = !Node->IsDirectory() && Info.FileSize != Node->Size();
  bool Times = !Unchanged(Info.CreateTime, Entry.CreateDate, Entry.CreateTime) ||
               !Unchanged(Info.ModificationTime, Entry.WriteDate, Entry.WriteTime) ||
               !Unchanged(Info.LastAccessTime, Entry.AccessDate, -1);
  // Through a read-only handle only the attributes may change.
  if ((Rename || Resize || Times) && !F.Writable) return EFI_ACCESS_DENIED;
  // Rename, new size and the rest of the entry succeed or fail together.
  FatTransaction Transaction(Volume);
  EFI_STATUS Status = EFI_SUCCESS;
  if (Rename) {
    FatNodeRef Directory;
    std::u16string Last;
    // A plain name is looked up from the node's own parent and so renames in place. A path with
    // directories moves the node, starting at the root when it begins with a backslash.
    Status = FatWalkPath(Volume, Node->State.Parent, NewName, Directory, Last);
    if (EFI_ERROR(Status)) return Transaction.Finish(Status);
    if (Last.empty() || Last == u"." || Last == u"..") return Transaction.Finish(EFI_ACCESS_DENIED);
    Status = Volume.Rename(Node, Directory, Last);
    if (EFI_ERROR(Status)) return Transaction.Finish(Status);
  }
  if (Resize) {
    Status = Volume.Resize(Node, Info.FileSize);
    if (EFI_ERROR(Status)) return Transaction.Finish(Status);
  }
  // Read afresh instead of through Entry's earlier values, since the rename and the resize may
  // have changed the size, cluster or name bytes.
  FAT_DIRECTORY_ENTRY Updated = Node->State.Entry;
  // Only the four settable bits are replaced. A directory with 0x10 that is given 0x11 ends as
  // 0x11, its directory bit coming from the old entry.
  Updated.Attributes = uint8_t((Updated.Attributes & ~kKeptAttributes) | (Info.Attribute & kKeptAttributes));
  uint16_t Date = 0, Time = 0;
  uint8_t Tenths = 0;
  // A zero or invalid time means keep the stored one, so callers can change a single field.
  if (!IsZeroTime(Info.CreateTime) && EfiToFatTime(Info.CreateTime, Date, Time, &Tenths)) {
    Updated.CreateDate = Date;
    Updated.CreateTime = Time;
    Updated.CreateTenths = Tenths;
  }
  if (!IsZeroTime(Info.ModificationTime) && EfiToFatTime(Info.ModificationTime, Date, Time)) {
    Updated.WriteDate = Date;
    Updated.WriteTime = Time;
  }
  if (!IsZeroTime(Info.LastAccessTime) && EfiToFatTime(Info.LastAccessTime, Date, Time)) Updated.AccessDate = Date;
  // If nothing else differs, no entry is written here, but a rename or resize done above must
  // still be finished.
  if (std::memcmp(&Updated, &Node->State.Entry, sizeof(Updated)) == 0) return Transaction.Finish(EFI_SUCCESS);
  // Touch comes before the assignment, while the node still holds its earlier entry.
  Transaction.Touch(Node);
  Node->State.Entry = Updated;
  return Transaction.Finish(Volume.WriteEntry(Node));
}

}  // namespace

std::vector<uint8_t> FatFileInfo(const FatVolume &Volume, const FAT_DIRECTORY_ENTRY &Entry, std::u16string_view Name,
                                 bool IsRoot) {
  std::vector<uint8_t> Buffer(SIZE_OF_EFI_FILE_INFO + (Name.size() + 1) * 2, 0);
  EFI_FILE_INFO Record{};
  const FatGeometry &Geometry = Volume.Geometry();
  bool Directory = IsRoot || (Entry.Attributes & kAttrDirectory);
  std::vector<uint32_t> Chain;
  // The FAT12/16 root lies in a fixed area and has no chain to walk. Its size comes from the
  // geometry instead.
  if (!(IsRoot && Geometry.Type != FatType::Fat32)) Volume.Table().Chain(FirstClusterOf(Entry), Chain);
  Record.Size = Buffer.size();
  Record.FileSize = Directory ? 0 : Entry.FileSize;
  // The space taken in whole clusters: a 1100-byte file on 512-byte clusters has 3 of them, so
  // 1536.
  Record.PhysicalSize =
      IsRoot && Geometry.Type != FatType::Fat32 ? Geometry.RootBytes : uint64_t(Chain.size()) * Geometry.ClusterBytes;
  Record.CreateTime = FatToEfiTime(Entry.CreateDate, Entry.CreateTime, Entry.CreateTenths);
  // The entry keeps only a date for the last access, so the time is midnight.
  Record.LastAccessTime = FatToEfiTime(Entry.AccessDate, 0);
  Record.ModificationTime = FatToEfiTime(Entry.WriteDate, Entry.WriteTime);
  // The mask drops FAT bits that EFI does not define, such as the volume id. The directory bit is
  // added for the root, which is one whatever its entry says.
  Record.Attribute = (Entry.Attributes & EFI_FILE_VALID_ATTR) | (Directory ? EFI_FILE_DIRECTORY : 0);
  std::memcpy(Buffer.data(), &Record, SIZE_OF_EFI_FILE_INFO);
  std::memcpy(Buffer.data() + SIZE_OF_EFI_FILE_INFO, Name.data(), Name.size() * 2);
  return Buffer;
}

EFI_STATUS FatGetInfo(FatFile &F, const EFI_GUID &Type, UINTN *BufferSize, VOID *Buffer) {
  if (devices::SameGuid(Type, gEfiFileInfoGuid)) {
    const FatNodeState &State = F.Node->State;
    return FolderGiveRecord(FatFileInfo(*F.Volume, State.Entry, State.Name, F.Node->IsRoot), BufferSize, Buffer);
  }
  bool Whole = devices::SameGuid(Type, gEfiFileSystemInfoGuid);
  if (!Whole && !devices::SameGuid(Type, gEfiFileSystemVolumeLabelInfoIdGuid)) return EFI_UNSUPPORTED;
  std::u16string Label;
  // Both remaining record types contain the label, so it is read once for either.
  EFI_STATUS Status = F.Volume->Label(Label);
  if (EFI_ERROR(Status)) return Status;
  if (Whole) return FolderGiveRecord(FileSystemInfoOf(*F.Volume, Label), BufferSize, Buffer);
  return FolderGiveRecord(VolumeLabelRecord(Label), BufferSize, Buffer);
}

EFI_STATUS FatSetInfo(FatFile &F, const EFI_GUID &Type, UINTN BufferSize, const uint8_t *Buffer) {
  if (devices::SameGuid(Type, gEfiFileInfoGuid)) return SetFileInfo(F, BufferSize, Buffer);
  std::u16string Label;
  if (EFI_STATUS Status = LabelFromSetInfo(Type, BufferSize, Buffer, Label); EFI_ERROR(Status)) return Status;
  return F.Volume->SetLabel(Label);
}

}  // namespace kapuhost::fat
