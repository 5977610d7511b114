// The file protocol over a host folder: open and create with FAT-like rules, read, write, positions,
// directory listings, delete and flush (information records are in FolderInfo.cpp).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Uefi/UefiTables.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/TextGrid.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/storage/FolderPath.h"
#include "platform/host/storage/FolderVolume.h"

namespace kapuhost {

namespace {

// Every handle open on any folder volume; the protocol is the first member of its handle.
devices::LiveRecords<FolderFile> mLiveFiles;

// Entry points below call this before reading any field, so a stale or foreign pointer is meant to
// end as null here and as EFI_INVALID_PARAMETER in the caller.
FolderFile *Cast(EFI_FILE_PROTOCOL *This) { return mLiveFiles.Find(This); }

// Declared early because the functions need each other: OpenAt creates handles, while NewHandle
// fills a table that holds FileOpen, which calls OpenAt.
FolderFile *NewHandle(FolderVolume &Volume);

// Resolves Name, creates the entry if asked to, then opens it on the host. The handle is made
// last, after the steps that can fail, so the error returns have no handle to undo. Result is
// written on success alone.
EFI_STATUS OpenAt(FolderFile &From, FolderFile **Result, std::u16string_view Name, UINT64 OpenMode, UINT64 Attributes) {
  // Three combinations are accepted: read, read and write, or read, write and create. Write
  // without read, or create without write, is refused.
  if (OpenMode != EFI_FILE_MODE_READ && OpenMode != (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE) &&
      OpenMode != (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE)) {
    return EFI_INVALID_PARAMETER;
  }
  bool Create = OpenMode & EFI_FILE_MODE_CREATE;
  // Attributes matter when creating, so unknown bits are rejected in that mode and ignored in the
  // others.
  if (Create && (Attributes & ~EFI_FILE_VALID_ATTR)) return EFI_INVALID_PARAMETER;
  FolderVolume &Volume = *From.Volume;
  // Names are relative to the directory of From (the file's own directory when From is a file).
  std::vector<std::string> Base = From.Components;
  // For a From of \EFI\a.txt and the Name b.txt, dropping a.txt gives \EFI\b.txt. The root has no
  // components and is a directory, so nothing is dropped for it.
  if (!From.IsDirectory && !Base.empty()) Base.pop_back();
  FolderLookup Lookup = ResolveFolderPath(Volume.Root, Base, Name);
  if (EFI_ERROR(Lookup.Status)) return Lookup.Status;
  std::string Path = HostPathOf(Volume.Root, Lookup.Components);
  bool Writable = OpenMode & EFI_FILE_MODE_WRITE;
  // This comes before the creation step, so a read-only volume gains no new entries through here.
  if (Writable && Volume.ReadOnly) return EFI_WRITE_PROTECTED;
  if (!Lookup.Exists) {
    if (!Create) return EFI_NOT_FOUND;
    if (Attributes & EFI_FILE_DIRECTORY) {
      if (mkdir(Path.c_str(), 0777) != 0) return FolderErrnoStatus(errno);
    } else {
      // O_EXCL makes the call fail if something took the name after the lookup; EEXIST then
      // becomes EFI_ACCESS_DENIED. The descriptor is closed at once because the common code below
      // opens the file again in the requested mode.
      int Fd = open(Path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
      if (Fd < 0) return FolderErrnoStatus(errno);
      close(Fd);
    }
    // The read-only attribute lives in the host mode; the extra bits have no host equivalent here
    // and are kept in the volume's map under the host path.
    if (Attributes & EFI_FILE_READ_ONLY) chmod(Path.c_str(), (Attributes & EFI_FILE_DIRECTORY) ? 0555 : 0444);
    Volume.ExtraAttributes[Path] = Attributes & kFolderExtraAttributes;
  }
  struct stat Info;
  // Taken after creation, so new and existing entries go through the same checks. A link whose
  // target is gone counts as existing in the lookup and fails here.
  if (stat(Path.c_str(), &Info) != 0) return FolderErrnoStatus(errno);
  if (!S_ISDIR(Info.st_mode) && !S_ISREG(Info.st_mode)) return EFI_ACCESS_DENIED;
  bool IsDirectory = S_ISDIR(Info.st_mode);
  // A read-only file can be created read-only and written once through that handle; an existing one
  // cannot be opened for writing.
  if (Lookup.Exists && Writable && !IsDirectory && !(Info.st_mode & S_IWUSR)) return EFI_ACCESS_DENIED;
  // Directories keep -1; FreeHandle and FileFlush test for it before using the descriptor.
  int Fd = -1;
  if (!IsDirectory) {
    Fd = open(Path.c_str(), (Writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (Fd < 0 && Writable && !Lookup.Exists && errno == EACCES) {
      // Created read-only just now: write through a handle opened before the mode was applied.
      chmod(Path.c_str(), 0644);
      // The host checks permissions when a file is opened, so this descriptor stays writable after
      // the mode goes back to 0444.
      Fd = open(Path.c_str(), O_RDWR | O_CLOEXEC);
      chmod(Path.c_str(), 0444);
    }
    if (Fd < 0) return FolderErrnoStatus(errno);
  }
  FolderFile *File = NewHandle(Volume);
  File->Components = Lookup.Components;
  File->IsDirectory = IsDirectory;
  File->Writable = Writable;
  File->Fd = Fd;
  *Result = File;
  return EFI_SUCCESS;
}

// Undoes both registrations made by NewHandle. The volume pointer is needed for the first of them,
// so it is cleared afterwards, and F must not be used once this returns.
void FreeHandle(FolderFile *F) {
  if (F->Fd >= 0) close(F->Fd);
  F->Volume->OpenFiles.erase(F);
  mLiveFiles.Remove(F);
  F->Volume = nullptr;
  delete F;
}

// The parameter NewHandle hides the function of the same name. It is written on success alone, so
// a failed open leaves the caller's variable as it was.
EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 OpenMode,
                           UINT64 Attributes) {
  FolderFile *F = Cast(This);
  if (!F || !NewHandle || !FileName) return EFI_INVALID_PARAMETER;
  FolderFile *Opened = nullptr;
  EFI_STATUS Status = OpenAt(*F, &Opened, devices::View16(FileName), OpenMode, Attributes);
  if (!EFI_ERROR(Status)) *NewHandle = &Opened->Protocol;
  return Status;
}

EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL *This) {
  FolderFile *F = Cast(This);
  if (!F) return EFI_INVALID_PARAMETER;
  FreeHandle(F);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL *This) {
  FolderFile *F = Cast(This);
  if (!F) return EFI_INVALID_PARAMETER;
  // The path, the permission and the volume are copied out first because FreeHandle deletes F.
  std::string Path = FolderHostPath(*F);
  // Empty Components mean the root, which is refused even through a writable handle.
  bool Deletable = F->Writable && !F->Components.empty();
  FolderVolume &Volume = *F->Volume;
  FreeHandle(F);  // the handle is closed whether or not the file goes
  // This is a warning code, which EFI_ERROR does not treat as an error; callers have to compare
  // the status itself to notice that the entry is still there.
  if (!Deletable) return EFI_WARN_DELETE_FAILURE;
  struct stat Info;
  if (stat(Path.c_str(), &Info) != 0) return EFI_WARN_DELETE_FAILURE;
  // rmdir refuses a directory that still has entries, so deletion is not recursive.
  if ((S_ISDIR(Info.st_mode) ? rmdir(Path.c_str()) : unlink(Path.c_str())) != 0) return EFI_WARN_DELETE_FAILURE;
  // Without this, a later file created at the same path outside the protocol would inherit the old
  // attribute bits.
  Volume.ExtraAttributes.erase(Path);
  return EFI_SUCCESS;
}

// Takes a snapshot of the names, which ReadDirectory then hands out one per call. Entries added
// later do not appear until the position is reset to 0.
void ListDirectory(FolderFile &F) {
  F.Entries.clear();
  F.NextEntry = 0;
  // Set before opendir, so a directory that cannot be opened reads as one without further entries
  // instead of being retried on each read.
  F.Listed = true;
  std::string Path = FolderHostPath(F);
  if (!F.Components.empty()) {
    F.Entries = {".", ".."};  // as a FAT subdirectory holds them
  }
  DIR *Dir = opendir(Path.c_str());
  if (!Dir) return;
  std::vector<std::string> Names;
  while (struct dirent *Entry = readdir(Dir)) {
    std::string Name = Entry->d_name;
    if (Name == "." || Name == "..") continue;
    std::string Full = Path + "/" + Name;
    struct stat Info;
    if (lstat(Full.c_str(), &Info) != 0) continue;
    // A link is listed if it resolves inside the volume and its target exists. The stat call
    // replaces the link's own status with the target's, which the type check below relies on.
    if (S_ISLNK(Info.st_mode) && (!InsideRoot(F.Volume->Root, Full) || stat(Full.c_str(), &Info) != 0)) continue;
    if (!S_ISDIR(Info.st_mode) && !S_ISREG(Info.st_mode)) continue;
    Names.push_back(Name);
  }
  closedir(Dir);
  // readdir promises no order; sorting by bytes makes listings repeatable. The dot entries were
  // stored earlier and stay in front.
  std::sort(Names.begin(), Names.end());
  F.Entries.insert(F.Entries.end(), Names.begin(), Names.end());
}

// Returns one EFI_FILE_INFO per call, and success with a size of 0 once the entries run out.
EFI_STATUS ReadDirectory(FolderFile &F, UINTN *BufferSize, VOID *Buffer) {
  if (!F.Listed) ListDirectory(F);
  while (F.NextEntry < F.Entries.size()) {
    const std::string &Name = F.Entries[F.NextEntry];
    std::string Path = FolderHostPath(F) + "/" + Name;
    if (Name == ".") Path = FolderHostPath(F);
    if (Name == "..") {
      std::vector<std::string> Parent = F.Components;
      // Safe on an empty list is not a concern here: ".." is listed only when Components is not
      // empty.
      Parent.pop_back();
      Path = HostPathOf(F.Volume->Root, Parent);
    }
    bool Ok = false;
    // The path says whose status is read and Name is what the record shows, so ".." carries the
    // parent's data under its own name.
    std::vector<uint8_t> Record = FolderFileInfo(*F.Volume, Path, Utf8ToUtf16(Name), Ok);
    if (!Ok) {
      F.NextEntry++;  // removed since the listing was taken
      continue;
    }
    EFI_STATUS Status = FolderGiveRecord(Record, BufferSize, Buffer);
    // NextEntry stays put when the buffer is too small, so a retry with the reported size gets the
    // same entry instead of skipping it.
    if (!EFI_ERROR(Status)) F.NextEntry++;
    return Status;
  }
  *BufferSize = 0;  // the end of the directory
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  FolderFile *F = Cast(This);
  if (!F || !BufferSize) return EFI_INVALID_PARAMETER;
  if (F->IsDirectory) return ReadDirectory(*F, BufferSize, Buffer);
  if (*BufferSize && !Buffer) return EFI_INVALID_PARAMETER;
  struct stat Info;
  if (fstat(F->Fd, &Info) != 0) return EFI_DEVICE_ERROR;
  // Being exactly at the end is allowed and reads 0 bytes. With a 100-byte file, position 100
  // succeeds with nothing and position 101 fails.
  if (F->Position > UINT64(Info.st_size)) return EFI_DEVICE_ERROR;  // reading from beyond the end
  UINTN Done = 0;
  while (Done < *BufferSize) {
    // pread may return less than asked, hence the loop. It takes an explicit offset, so
    // F->Position is the one position that counts. Asking for 20 bytes at 90 of 100 gets 10, then
    // 0, and ends with Position 100.
    ssize_t Count = pread(F->Fd, static_cast<uint8_t *>(Buffer) + Done, *BufferSize - Done, off_t(F->Position + Done));
    // Position and the caller's size are left unchanged on this path, even if earlier rounds had
    // read something.
    if (Count < 0) return EFI_DEVICE_ERROR;
    if (Count == 0) break;
    Done += UINTN(Count);
  }
  F->Position += Done;
  *BufferSize = Done;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  FolderFile *F = Cast(This);
  if (!F || !BufferSize || (*BufferSize && !Buffer)) return EFI_INVALID_PARAMETER;
  if (F->IsDirectory) return EFI_UNSUPPORTED;
  if (!F->Writable) return EFI_ACCESS_DENIED;
  UINTN Done = 0;
  while (Done < *BufferSize) {
    // A Position beyond the end is accepted here; the host fills the gap with zeros when the bytes
    // land.
    ssize_t Count = pwrite(F->Fd, static_cast<uint8_t *>(Buffer) + Done, *BufferSize - Done, off_t(F->Position + Done));
    // A count of 0 is treated as a failure too, since retrying without progress could loop
    // forever.
    if (Count <= 0) {
      *BufferSize = Done;
      // The bytes that did land are counted. If 1024 of 4096 bytes are written before the disk
      // fills, the caller sees a size of 1024, a position 1024 further on and EFI_VOLUME_FULL.
      F->Position += Done;
      return Count < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) ? EFI_VOLUME_FULL : EFI_DEVICE_ERROR;
    }
    Done += UINTN(Count);
  }
  F->Position += Done;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  FolderFile *F = Cast(This);
  if (!F || !Position) return EFI_INVALID_PARAMETER;
  if (F->IsDirectory) return EFI_UNSUPPORTED;
  *Position = F->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  FolderFile *F = Cast(This);
  if (!F) return EFI_INVALID_PARAMETER;
  if (F->IsDirectory) {
    if (Position != 0) return EFI_UNSUPPORTED;  // directories only restart
    // Dropping the listing makes the next read take a fresh one, which also resets NextEntry.
    F->Listed = false;
    return EFI_SUCCESS;
  }
  // The all-ones position means the end of the file, looked up now; growth after this call does
  // not move the position.
  if (Position == 0xFFFFFFFFFFFFFFFFull) {
    struct stat Info;
    if (fstat(F->Fd, &Info) != 0) return EFI_DEVICE_ERROR;
    Position = UINT64(Info.st_size);
  }
  // Not checked against the size: past the end, FileRead fails while FileWrite extends the file.
  F->Position = Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *Type, UINTN *BufferSize, VOID *Buffer) {
  FolderFile *F = Cast(This);
  // Buffer is not checked here because a caller asking for the needed size may pass null;
  // FolderGiveRecord deals with it.
  if (!F || !Type || !BufferSize) return EFI_INVALID_PARAMETER;
  return FolderGetInfo(*F, *Type, BufferSize, Buffer);
}

EFI_STATUS EFIAPI FileSetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *Type, UINTN BufferSize, VOID *Buffer) {
  FolderFile *F = Cast(This);
  if (!F || !Type || !Buffer) return EFI_INVALID_PARAMETER;
  return FolderSetInfo(*F, *Type, BufferSize, static_cast<const uint8_t *>(Buffer));
}

EFI_STATUS EFIAPI FileFlush(EFI_FILE_PROTOCOL *This) {
  FolderFile *F = Cast(This);
  if (!F) return EFI_INVALID_PARAMETER;
  if (!F->Writable) return EFI_ACCESS_DENIED;
  // Directory handles have no descriptor, so a writable one succeeds without doing anything.
  if (F->Fd >= 0 && fsync(F->Fd) != 0) return EFI_DEVICE_ERROR;
  return EFI_SUCCESS;
}

// Revision 2 members run synchronously and then complete the token.
EFI_STATUS Complete(EFI_FILE_IO_TOKEN *Token, EFI_STATUS Status) {
  // The status is stored before the event is signalled, so whoever waits on it finds the result.
  // The call itself reports success even if the operation failed; that outcome is in the token.
  Token->Status = Status;
  if (Token->Event && devices::Boot()) devices::Boot()->SignalEvent(Token->Event);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileOpenEx(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 OpenMode,
                             UINT64 Attributes, EFI_FILE_IO_TOKEN *Token) {
  if (!Token) return EFI_INVALID_PARAMETER;
  EFI_STATUS Status = FileOpen(This, NewHandle, FileName, OpenMode, Attributes);
  // Invalid parameters are returned directly, with the token untouched and no event signalled.
  // Other outcomes, failures included, travel through the token.
  return Status == EFI_INVALID_PARAMETER ? Status : Complete(Token, Status);
}

EFI_STATUS EFIAPI FileReadEx(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token) {
  if (!Token) return EFI_INVALID_PARAMETER;
  // The token's own BufferSize is passed, so the count actually read ends up there.
  EFI_STATUS Status = FileRead(This, &Token->BufferSize, Token->Buffer);
  return Status == EFI_INVALID_PARAMETER ? Status : Complete(Token, Status);
}

EFI_STATUS EFIAPI FileWriteEx(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token) {
  if (!Token) return EFI_INVALID_PARAMETER;
  // After a partial write, the token's BufferSize holds the bytes written.
  EFI_STATUS Status = FileWrite(This, &Token->BufferSize, Token->Buffer);
  return Status == EFI_INVALID_PARAMETER ? Status : Complete(Token, Status);
}

EFI_STATUS EFIAPI FileFlushEx(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token) {
  if (!Token) return EFI_INVALID_PARAMETER;
  EFI_STATUS Status = FileFlush(This);
  return Status == EFI_INVALID_PARAMETER ? Status : Complete(Token, Status);
}

FolderFile *NewHandle(FolderVolume &Volume) {
  FolderFile *File = new FolderFile;
  // Filled by position, so the order must match the members of EFI_FILE_PROTOCOL.
  File->Protocol = {EFI_FILE_PROTOCOL_REVISION2,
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
                    FileReadEx,
                    FileWriteEx,
                    FileFlushEx};
  // The handle keeps a plain pointer, so the volume must outlive it; FolderCloseAll is the way to
  // end the handles first.
  File->Volume = &Volume;
  Volume.OpenFiles.insert(File);
  mLiveFiles.Add(File);
  return File;
}

}  // namespace

// Components is left empty, which is how the rest of the code recognises the root. A folder that
// is gone or is not a directory reads as missing media.
EFI_STATUS FolderOpenRoot(FolderVolume &Volume, EFI_FILE_PROTOCOL **Root) {
  struct stat Info;
  if (stat(Volume.Root.c_str(), &Info) != 0 || !S_ISDIR(Info.st_mode)) return EFI_NO_MEDIA;
  FolderFile *File = NewHandle(Volume);
  File->IsDirectory = true;
  File->Writable = !Volume.ReadOnly;
  *Root = &File->Protocol;
  return EFI_SUCCESS;
}

// FreeHandle erases the handle from this same set, so the loop takes the first element afresh each
// time instead of keeping an iterator. Protocol pointers held by callers are dead afterwards.
void FolderCloseAll(FolderVolume &Volume) {
  while (!Volume.OpenFiles.empty()) FreeHandle(*Volume.OpenFiles.begin());
}

}  // namespace kapuhost
