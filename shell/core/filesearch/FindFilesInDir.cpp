// One directory's entries as a file list with full shell paths.
#include "library/file/FileLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/filesearch/SearchBindings.h"

using namespace filesearch;

namespace {

// Puts Text in front of the pool string *Path; FALSE when memory runs out (*Path is then freed).
BOOLEAN Prepend(CHAR16 **Path, const CHAR16 *Text) {
  CHAR16 *Joined = ShellJoinText(Text, *Path, nullptr);
  PoolFree(*Path);
  *Path = Joined;
  return Joined != nullptr;
}

// The directory's path on its volume, such as \a\b\ (\ for the root), found by walking up
// through "..". *Path is a new pool string on success.
EFI_STATUS VolumePathOf(SHELL_FILE_HANDLE Directory, CHAR16 **Path) {
  *Path = ShellCopyText(u"", 0);
  if (*Path == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  SHELL_FILE_HANDLE Current = nullptr;
  EFI_STATUS Status = Directory->Open(Directory, &Current, (CHAR16 *)u".", EFI_FILE_MODE_READ, 0);
  if (Status == EFI_NOT_FOUND) {
    PoolFree(*Path);
    *Path = ShellCopyText(u"\\", 1);
    return *Path != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(Status)) {
    PoolFree(*Path);
    *Path = nullptr;
    return Status;
  }
  // A volume is never deeper than this; the bound also stops a volume whose ".." loops.
  for (UINTN Depth = 0;; Depth++) {
    EFI_FILE_INFO *Info = FileOpGetInfo(Current);
    if (Info == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    BOOLEAN Root = Info->FileName[0] == 0;
    BOOLEAN Stored = TRUE;
    if (Root) {
      if ((*Path)[0] == 0) {
        Stored = Prepend(Path, u"\\");
      }
    } else {
      if ((*Path)[0] == 0) {
        Stored = Prepend(Path, u"\\");
      }
      Stored = Stored && Prepend(Path, Info->FileName) && Prepend(Path, u"\\");
    }
    PoolFree(Info);
    if (!Stored) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    if (Root) {
      break;
    }
    if (Depth == 4096) {
      Status = EFI_VOLUME_CORRUPTED;
      break;
    }
    SHELL_FILE_HANDLE Parent = nullptr;
    Status = Current->Open(Current, &Parent, (CHAR16 *)u"..", EFI_FILE_MODE_READ, 0);
    if (EFI_ERROR(Status)) {
      break;
    }
    FileOpClose(Current);
    Current = Parent;
  }
  FileOpClose(Current);
  if (!EFI_ERROR(Status)) {
    UINTN Length = StrLen(*Path);
    if (Length > 1 && (*Path)[Length - 1] == u'\\' && FileOpIsDirectory(Directory) != EFI_SUCCESS) {
      (*Path)[Length - 1] = 0;
    }
    return EFI_SUCCESS;
  }
  if (*Path != nullptr) {
    PoolFree(*Path);
    *Path = nullptr;
  }
  return Status;
}

// Puts the first of the handle's recorded map names in front of the volume path.
BOOLEAN PrependRecordedMap(SHELL_FILE_HANDLE Directory, CHAR16 **Path) {
  const CHAR16 *Recorded = RecordedPathOf(Directory);
  if (Recorded == nullptr) {
    return TRUE;
  }
  UINTN Length = 0;
  while (Recorded[Length] != 0 && Recorded[Length] != u';') {
    Length++;
  }
  CHAR16 *MapName = ShellCopyText(Recorded, Length);
  if (MapName == nullptr) {
    PoolFree(*Path);
    *Path = nullptr;
    return FALSE;
  }
  BOOLEAN Stored = Prepend(Path, MapName);
  PoolFree(MapName);
  return Stored;
}

}  // namespace

extern "C" EFIAPI EFI_STATUS FindFilesInDir(SHELL_FILE_HANDLE FileDirHandle, EFI_SHELL_FILE_INFO **FileList) {
  if (FileDirHandle == nullptr || FileList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Path = nullptr;
  // A directory the search opened itself has its path recorded: no walk up is needed.
  const CHAR16 *Recorded = RecordedVolumePathOf(FileDirHandle);
  EFI_STATUS Status = EFI_SUCCESS;
  if (Recorded != nullptr) {
    BOOLEAN Root = Recorded[0] == u'\\' && Recorded[1] == 0;
    Path = ShellJoinText(Recorded, Root ? nullptr : u"\\", nullptr);
    Status = Path != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  } else {
    Status = VolumePathOf(FileDirHandle, &Path);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!PrependRecordedMap(FileDirHandle, &Path)) {
    return EFI_OUT_OF_RESOURCES;
  }

  EFI_SHELL_FILE_INFO *List = nullptr;
  EFI_FILE_INFO *Entry = nullptr;
  BOOLEAN NoFile = FALSE;
  for (Status = FileOpFirstEntry(FileDirHandle, &Entry); !EFI_ERROR(Status) && !NoFile;
       Status = FileOpNextEntry(FileDirHandle, Entry, &NoFile)) {
    EFI_SHELL_FILE_INFO *Node = CreateShellFileInfoNode(Path, Entry->FileName, nullptr, Entry);
    if (Node == nullptr || !AppendToFileList(&List, Node)) {
      FreeShellFileInfoNode(Node);
      PoolFree(Entry);
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
  }
  // An empty directory (or a file) lists nothing.
  if (Status == EFI_NOT_FOUND && List == nullptr) {
    Status = EFI_SUCCESS;
  }
  PoolFree(Path);
  if (EFI_ERROR(Status)) {
    if (List != nullptr) {
      FreeFileList(&List);
    }
    *FileList = nullptr;
    return Status;
  }
  *FileList = List;
  return EFI_SUCCESS;
}
