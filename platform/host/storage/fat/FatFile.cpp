// The file protocol (revision 1) over a FAT volume: open and create, read, write, positions,
// directory listings, delete and flush (information records are in FatInfo.cpp).
#include <algorithm>
#include <cstring>
#include <set>

#include "platform/host/services/DeviceSupport.h"
#include "platform/host/storage/FolderVolume.h"
#include "platform/host/storage/fat/FatFiles.h"

namespace kapuhost::fat {

namespace {

// Serves the EFI_FILE_PROTOCOL calls as callbacks over a FatVolume, which does the actual disk
// work. A handle is a FatFile that ties a volume and a node to its own position and write
// permission. The callbacks find their record through mLive, and most then ask Usable before they
// touch the node. Opening goes through Resolve, which lets FatWalkPath follow all but the last
// part of the name and then finds or creates that part. NewFileHandle and FreeHandle keep mLive
// and mOpen in step, so a handle is in both or in neither.
devices::LiveRecords<FatFile> mLive;
// The handles not yet closed, kept so that FatCloseAllFiles can free those their callers left
// open.
std::set<FatFile *> mOpen;

// Null means that This is not a live handle; the callbacks then answer EFI_INVALID_PARAMETER
// without reading the record.
FatFile *Cast(EFI_FILE_PROTOCOL *This) { return mLive.Find(This); }

// What a handle answers before anything else: the volume must still be there.
EFI_STATUS Usable(FatFile &F) {
  // The volume is asked first, so a handle on a vanished volume reports EFI_MEDIA_CHANGED even if
  // its file was deleted. The deleted flag sits in the node, so handles that share the node all
  // see it.
  if (!F.Volume->Mounted()) return EFI_MEDIA_CHANGED;
  if (F.Node->State.Deleted) return EFI_NOT_FOUND;
  return EFI_SUCCESS;
}

// Declared ahead because FileOpen makes handles, while the protocol table filled in by
// NewFileHandle names FileOpen.
FatFile *NewFileHandle(const std::shared_ptr<FatVolume> &Volume, FatNodeRef Node, bool Writable);

// The node Name leads to from Start; Created when it was made (OpenMode has EFI_FILE_MODE_CREATE).
// A name that ends with a separator ("a\b\") names a directory: a file of that name is not found,
// and only a directory is created.
EFI_STATUS Resolve(FatVolume &Volume, const FatNodeRef &Start, std::u16string_view Name, bool Create, UINT64 Attributes,
                   FatNodeRef &Found, bool &Created) {
  auto IsSeparator = [](char16_t C) { return C == u'\\' || C == u'/'; };
  bool NamesDirectory = false;
  // A lone separator is left as it is, since it names the root.
  if (Name.size() > 1 && IsSeparator(Name.back())) {
    Name.remove_suffix(1);
    NamesDirectory = true;
  }
  if (NamesDirectory && Create && !(Attributes & EFI_FILE_DIRECTORY)) return EFI_NOT_FOUND;
  FatNodeRef Directory;
  std::u16string Last;
  // For "a\b\c" this gives the node of a\b as Directory and "c" as Last.
  EFI_STATUS Status = FatWalkPath(Volume, Start, Name, Directory, Last);
  if (EFI_ERROR(Status)) return Status;
  Created = false;
  if (NamesDirectory && !Last.empty()) {
    FatDirRecord Existing;
    // Turns away only an existing file. A missing name or a read error falls through to the second
    // lookup below, which creates the directory or reports the error.
    if (Volume.Find(*Directory, Last, Existing) == EFI_SUCCESS && !(Existing.Entry.Attributes & kAttrDirectory)) {
      return EFI_NOT_FOUND;
    }
  }
  // Last is empty for an empty name, for the root, or when a separator is still at the end; the
  // directory reached is then the answer itself.
  if (Last.empty() || Last == u".") {
    Found = Directory;
    return EFI_SUCCESS;
  }
  // Answered from the parent link of the node and not from a directory entry, as the root of a FAT
  // volume has no ".." entry.
  if (Last == u"..") {
    if (!Directory->State.Parent) return EFI_NOT_FOUND;
    Found = Directory->State.Parent;
    return EFI_SUCCESS;
  }
  FatDirRecord Record;
  Status = Volume.Find(*Directory, Last, Record);
  // An entry that exists is opened even when creation was asked for; Created stays false and
  // Attributes are not applied.
  if (Status == EFI_SUCCESS) {
    Found = Volume.NodeFor(Directory, Record);
    return EFI_SUCCESS;
  }
  // Only a definite "not found" may lead to creation. After a read error the name might exist
  // already, and creating it would make a duplicate.
  if (Status != EFI_NOT_FOUND || !Create) return Status;
  // The narrowing loses nothing: FileOpen refuses creation with bits outside EFI_FILE_VALID_ATTR,
  // which fit in a byte.
  Status = Volume.Create(Directory, Last, uint8_t(Attributes), Found);
  Created = !EFI_ERROR(Status);
  return Status;
}

EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 OpenMode,
                           UINT64 Attributes) {
  FatFile *F = Cast(This);
  if (!F || !NewHandle || !FileName) return EFI_INVALID_PARAMETER;
  // Exactly three combinations pass, so writing without reading, or creating without writing, is
  // refused.
  if (OpenMode != EFI_FILE_MODE_READ && OpenMode != (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE) &&
      OpenMode != (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE)) {
    return EFI_INVALID_PARAMETER;
  }
  bool Create = OpenMode & EFI_FILE_MODE_CREATE;
  if (Create && (Attributes & ~EFI_FILE_VALID_ATTR)) return EFI_INVALID_PARAMETER;
  EFI_STATUS Status = Usable(*F);
  if (EFI_ERROR(Status)) return Status;
  bool Writable = OpenMode & EFI_FILE_MODE_WRITE;
  // Checked before the name is resolved, so nothing can be created on a read-only volume.
  if (Writable && F->Volume->ReadOnly()) return EFI_WRITE_PROTECTED;
  // Names are relative to the directory of This (the file's own directory when This is a file).
  FatNodeRef Start = F->Node->IsDirectory() ? F->Node : F->Node->State.Parent;
  FatNodeRef Found;
  bool Created = false;
  Status = Resolve(*F->Volume, Start, devices::View16(FileName), Create, Attributes, Found, Created);
  // Each refusal returns before *NewHandle is written, so the caller's variable keeps its old
  // value.
  if (EFI_ERROR(Status)) return Status;
  // A read-only file opens for writing only through the handle that created it.
  if (Writable && !Created && !Found->IsDirectory() && (Found->State.Entry.Attributes & kAttrReadOnly)) {
    // Directories are exempt: one marked read-only still opens for writing.
    return EFI_ACCESS_DENIED;
  }
  *NewHandle = &NewFileHandle(F->Volume, Found, Writable)->Protocol;
  return EFI_SUCCESS;
}

// The one place where a handle dies. It leaves both tables before the delete, so a later Cast
// cannot return freed memory, and its references to the volume and node go with it.
void FreeHandle(FatFile *F) {
  mOpen.erase(F);
  mLive.Remove(F);
  delete F;
}

// Does not ask Usable, so a handle can still be closed after its volume has gone or its file was
// deleted.
EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL *This) {
  FatFile *F = Cast(This);
  if (!F) return EFI_INVALID_PARAMETER;
  FreeHandle(F);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL *This) {
  FatFile *F = Cast(This);
  if (!F) return EFI_INVALID_PARAMETER;
  // Copied out because F is gone after FreeHandle; the shared pointer keeps the volume alive even
  // if this was its last handle.
  std::shared_ptr<FatVolume> Volume = F->Volume;
  FatNodeRef Node = F->Node;
  bool Writable = F->Writable;
  FreeHandle(F);  // the handle is closed whether or not the file goes
  if (!Volume->Mounted()) return EFI_MEDIA_CHANGED;
  // EFI_WARN_DELETE_FAILURE is a warning, so a caller that tests only with EFI_ERROR takes it for
  // success.
  if (!Writable || EFI_ERROR(Volume->Delete(Node))) return EFI_WARN_DELETE_FAILURE;
  return EFI_SUCCESS;
}

// Gives one entry per call. For a directory, Position is a byte offset into the raw listing, which
// is fetched again on each call, so no pointer is kept between calls.
EFI_STATUS ReadDirectory(FatFile &F, UINTN *BufferSize, VOID *Buffer) {
  const std::vector<uint8_t> *Bytes = nullptr;
  EFI_STATUS Status = F.Volume->Listing(*F.Node, Bytes);
  if (EFI_ERROR(Status)) return Status;
  while (F.Position < Bytes->size()) {
    // The position always stands at the first slot of an entry (or at free slots before one).
    size_t From = size_t(F.Position);
    // Parses at most one entry from the position on, so Record.Offset counts from From. With From
    // at 64 and an entry of two long-name slots plus the short one, Offset is 64 and Next is 64 +
    // 64 + 32 = 160.
    std::vector<FatDirRecord> Records = ParseDirectory(Bytes->data() + From, Bytes->size() - From, 1);
    if (Records.empty()) break;
    const FatDirRecord &Record = Records.front();
    size_t Next = From + size_t(Record.Offset) + kEntryBytes;
    // The volume label is stored as a directory entry but is no file, so it is stepped over and
    // the loop tries the next one.
    if (Record.IsLabel()) {
      F.Position = Next;
      continue;
    }
    std::vector<uint8_t> Info = FatFileInfo(*F.Volume, Record.Entry, Record.Name(), false);
    Status = FolderGiveRecord(Info, BufferSize, Buffer);
    // Moves on only once the record was handed over, so a caller whose buffer was too small can
    // come back with a larger one and get the same entry.
    if (!EFI_ERROR(Status)) F.Position = Next;
    return Status;
  }
  // Stands at the end from now on, so further reads skip the loop and again report zero bytes.
  F.Position = Bytes->size();
  *BufferSize = 0;  // the end of the directory
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  FatFile *F = Cast(This);
  if (!F || !BufferSize) return EFI_INVALID_PARAMETER;
  EFI_STATUS Status = Usable(*F);
  if (EFI_ERROR(Status)) return Status;
  if (F->Node->IsDirectory()) return ReadDirectory(*F, BufferSize, Buffer);
  if (*BufferSize && !Buffer) return EFI_INVALID_PARAMETER;
  uint64_t Size = F->Node->Size();
  // Also keeps the unsigned subtraction below from wrapping. A position exactly at the end is
  // allowed and reads zero bytes.
  if (F->Position > Size) return EFI_DEVICE_ERROR;  // reading from beyond the end
  // With a size of 700, a position of 600 and a request for 512, Count is 100; the next read then
  // gives 0.
  size_t Count = size_t(std::min<uint64_t>(*BufferSize, Size - F->Position));
  Status = F->Volume->ReadFile(*F->Node, F->Position, Count, static_cast<uint8_t *>(Buffer));
  if (EFI_ERROR(Status)) return Status;
  F->Position += Count;
  *BufferSize = Count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  FatFile *F = Cast(This);
  if (!F || !BufferSize || (*BufferSize && !Buffer)) return EFI_INVALID_PARAMETER;
  EFI_STATUS Status = Usable(*F);
  if (EFI_ERROR(Status)) return Status;
  if (F->Node->IsDirectory()) return EFI_UNSUPPORTED;
  // Comes before the test of the handle, so on a read-only volume the answer is
  // EFI_WRITE_PROTECTED whichever way the file was opened.
  if (F->Volume->ReadOnly()) return EFI_WRITE_PROTECTED;
  if (!F->Writable) return EFI_ACCESS_DENIED;
  Status = F->Volume->WriteFile(F->Node, F->Position, *BufferSize, static_cast<const uint8_t *>(Buffer));
  if (EFI_ERROR(Status)) {
    *BufferSize = 0;  // nothing of a failed write is kept
    return Status;
  }
  // Moves only after success, so a failed write can be repeated at the same place.
  F->Position += *BufferSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  FatFile *F = Cast(This);
  if (!F || !Position) return EFI_INVALID_PARAMETER;
  EFI_STATUS Status = Usable(*F);
  if (EFI_ERROR(Status)) return Status;
  // The position of a directory is an offset into its raw entries, used by ReadDirectory alone,
  // and is not given out.
  if (F->Node->IsDirectory()) return EFI_UNSUPPORTED;
  *Position = F->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  FatFile *F = Cast(This);
  if (!F) return EFI_INVALID_PARAMETER;
  EFI_STATUS Status = Usable(*F);
  if (EFI_ERROR(Status)) return Status;
  if (F->Node->IsDirectory()) {
    if (Position != 0) return EFI_UNSUPPORTED;  // directories only restart
    F->Position = 0;
    return EFI_SUCCESS;
  }
  // The all-ones value is replaced by the size at this moment; later growth does not move the
  // position. Other values are not compared with the size: beyond the end, a read fails with
  // EFI_DEVICE_ERROR and a write passes the position on to WriteFile.
  F->Position = Position == 0xFFFFFFFFFFFFFFFFull ? F->Node->Size() : Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *Type, UINTN *BufferSize, VOID *Buffer) {
  FatFile *F = Cast(This);
  if (!F || !Type || !BufferSize) return EFI_INVALID_PARAMETER;
  EFI_STATUS Status = Usable(*F);
  if (EFI_ERROR(Status)) return Status;
  return FatGetInfo(*F, *Type, BufferSize, Buffer);
}

EFI_STATUS EFIAPI FileSetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *Type, UINTN BufferSize, VOID *Buffer) {
  FatFile *F = Cast(This);
  if (!F || !Type || !Buffer) return EFI_INVALID_PARAMETER;
  EFI_STATUS Status = Usable(*F);
  if (EFI_ERROR(Status)) return Status;
  // Write access is not tested at this level; the whole handle, with its Writable flag, goes on to
  // FatSetInfo.
  return FatSetInfo(*F, *Type, BufferSize, static_cast<const uint8_t *>(Buffer));
}

EFI_STATUS EFIAPI FileFlush(EFI_FILE_PROTOCOL *This) {
  FatFile *F = Cast(This);
  if (!F) return EFI_INVALID_PARAMETER;
  EFI_STATUS Status = Usable(*F);
  if (EFI_ERROR(Status)) return Status;
  if (!F->Writable) return EFI_ACCESS_DENIED;
  // Flushes the whole volume and not just this file.
  return F->Volume->Flush();
}

// Revision 1: the asynchronous members are not served.
EFI_STATUS EFIAPI FileOpenEx(EFI_FILE_PROTOCOL *, EFI_FILE_PROTOCOL **, CHAR16 *, UINT64, UINT64, EFI_FILE_IO_TOKEN *) {
  return EFI_UNSUPPORTED;
}
// Fills three slots of the protocol table, for read, write and flush with a token, which share
// this signature.
EFI_STATUS EFIAPI FileTokenUnsupported(EFI_FILE_PROTOCOL *, EFI_FILE_IO_TOKEN *) { return EFI_UNSUPPORTED; }

FatFile *NewFileHandle(const std::shared_ptr<FatVolume> &Volume, FatNodeRef Node, bool Writable) {
  FatFile *File = new FatFile;
  // The initializers go by position, so their order must match the members of EFI_FILE_PROTOCOL.
  File->Protocol = {EFI_FILE_PROTOCOL_REVISION,
                    FileOpen,
                    FileClose,
                    FileDelete,
                    FileRead,
                    FileWrite,
                    FileGetPosition,
                    FileSetPosition,
                    FileGetInfo,
                    FileSetInfo,
                    FileFlush,
                    FileOpenEx,
                    FileTokenUnsupported,
                    FileTokenUnsupported,
                    FileTokenUnsupported};
  File->Volume = Volume;
  File->Node = std::move(Node);
  File->Writable = Writable;
  // Registered once the fields are filled in. From here the record lives until FreeHandle; callers
  // get only a pointer to its Protocol member.
  mLive.Add(File);
  mOpen.insert(File);
  return File;
}

}  // namespace

EFI_STATUS FatWalkPath(FatVolume &Volume, FatNodeRef Start, std::u16string_view Path, FatNodeRef &Directory,
                       std::u16string &Last) {
  // Starts with one empty part, so Parts.back() is valid even for an empty path. "\dest\x" splits
  // into "", "dest" and "x".
  std::vector<std::u16string> Parts(1);
  for (char16_t C : Path) {
    if (C == u'\\' || C == u'/') {
      Parts.emplace_back();
    } else {
      Parts.back() += C;
    }
  }
  FatNodeRef At = (!Path.empty() && (Path[0] == u'\\' || Path[0] == u'/')) ? Volume.Root() : Start;
  // Stops before the last part, which need not exist and is left to the caller.
  for (size_t I = 0; I + 1 < Parts.size(); I++) {
    const std::u16string &Part = Parts[I];
    // Empty parts come from a leading or doubled separator and change nothing.
    if (Part.empty() || Part == u".") continue;
    if (Part == u"..") {
      if (!At->State.Parent) return EFI_NOT_FOUND;  // above the root
      At = At->State.Parent;
      continue;
    }
    FatDirRecord Record;
    EFI_STATUS Status = Volume.Find(*At, Part, Record);
    if (EFI_ERROR(Status)) return Status;
    // A file in the middle of a path cannot be walked through, so the path counts as not found.
    if (!(Record.Entry.Attributes & kAttrDirectory)) return EFI_NOT_FOUND;
    At = Volume.NodeFor(At, Record);
  }
  // The results are set only on success. Last is passed on as written and may be empty, "." or
  // "..", which the caller has to handle.
  Directory = At;
  Last = Parts.back();
  return EFI_SUCCESS;
}

// The root handle is writable whenever the volume is, since calls such as FileFlush need a
// writable handle.
EFI_STATUS FatOpenRoot(const std::shared_ptr<FatVolume> &Volume, EFI_FILE_PROTOCOL **Root) {
  if (!Volume->Mounted()) return EFI_MEDIA_CHANGED;
  *Root = &NewFileHandle(Volume, Volume->Root(), !Volume->ReadOnly())->Protocol;
  return EFI_SUCCESS;
}

// Takes the first element anew each time, because FreeHandle erases it from mOpen and an iterator
// to it would become invalid. Protocol pointers that callers still hold are dead afterwards.
void FatCloseAllFiles() {
  while (!mOpen.empty()) FreeHandle(*mOpen.begin());
}

}  // namespace kapuhost::fat
