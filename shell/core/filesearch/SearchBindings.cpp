// The services the file search calls, bound by the shell core.
#include "shell/core/filesearch/SearchBindings.h"

#include "library/debug/DebugLib.h"
#include "library/file/FileLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

namespace {

// Keeps one copy of the bound services and wraps them so the search can run with some left out: a
// missing path lookup reads as no recorded path, a missing collation is located on demand and
// kept, and a missing CloseFile falls back to closing the file directly. OpenBelow and
// ReopenRecordedDirectory call their recording bindings without a check, so OpensBelowDirectories
// must be TRUE before either is used. The list helpers at the end create a head on the first
// append.
constinit SHELL_FILE_SEARCH_BINDINGS mBindings = {};
constinit EFI_UNICODE_COLLATION_PROTOCOL *mLocatedCollation = nullptr;

}  // namespace

extern "C" VOID ShellFileSearchBind(const SHELL_FILE_SEARCH_BINDINGS *Bindings) {
  mBindings = Bindings != nullptr ? *Bindings : SHELL_FILE_SEARCH_BINDINGS{};
  // Dropped on every bind, so a later search locates the protocol afresh instead of reusing a
  // pointer found under earlier bindings.
  mLocatedCollation = nullptr;
}

namespace filesearch {

EFI_SHELL_PROTOCOL *BoundShell() { return mBindings.Shell; }

EFI_UNICODE_COLLATION_PROTOCOL *SearchCollation() {
  if (mBindings.Collation != nullptr) {
    return mBindings.Collation;
  }
  // A failed lookup leaves this NULL, so the next call tries again.
  if (mLocatedCollation == nullptr) {
    mLocatedCollation = (EFI_UNICODE_COLLATION_PROTOCOL *)LocateProtocolOrNull(&gEfiUnicodeCollation2ProtocolGuid);
  }
  return mLocatedCollation;
}

const CHAR16 *RecordedPathOf(SHELL_FILE_HANDLE Handle) {
  return mBindings.PathOfFileHandle != nullptr ? mBindings.PathOfFileHandle(Handle) : nullptr;
}

const CHAR16 *RecordedVolumePathOf(SHELL_FILE_HANDLE Handle) {
  return mBindings.VolumePathOfFileHandle != nullptr ? mBindings.VolumePathOfFileHandle(Handle) : nullptr;
}

BOOLEAN OpensBelowDirectories() {
  return mBindings.RememberSearchHandle != nullptr && mBindings.VolumePathOfFileHandle != nullptr &&
         mBindings.FindOpenDirectory != nullptr;
}

EFI_STATUS OpenBelow(SHELL_FILE_HANDLE Directory, const CHAR16 *Name, UINT64 OpenMode, const CHAR16 *VolumePath,
                     SHELL_FILE_HANDLE *Handle) {
  *Handle = nullptr;
  SHELL_FILE_HANDLE Opened = nullptr;
  EFI_STATUS Status = Directory->Open(Directory, &Opened, (CHAR16 *)Name, OpenMode, 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The new handle takes over its directory's map names. If recording fails it is closed here, so
  // the caller gets either a recorded handle or an error with *Handle NULL.
  Status = mBindings.RememberSearchHandle(Opened, RecordedPathOf(Directory), VolumePath);
  if (EFI_ERROR(Status)) {
    FileOpClose(Opened);
    return Status;
  }
  *Handle = Opened;
  return EFI_SUCCESS;
}

SHELL_FILE_HANDLE ReopenRecordedDirectory(const CHAR16 *MapName, const CHAR16 *VolumePath) {
  SHELL_FILE_HANDLE Recorded = mBindings.FindOpenDirectory(MapName, VolumePath);
  SHELL_FILE_HANDLE Handle = nullptr;
  // Opening "." yields a separate handle, so the caller can close its own while the recorded
  // directory stays open.
  if (Recorded == nullptr || EFI_ERROR(OpenBelow(Recorded, u".", EFI_FILE_MODE_READ, VolumePath, &Handle))) {
    return nullptr;
  }
  return Handle;
}

VOID CloseSearchHandle(SHELL_FILE_HANDLE Handle) {
  if (Handle == nullptr) {
    return;
  }
  if (mBindings.Shell != nullptr && mBindings.Shell->CloseFile != nullptr) {
    mBindings.Shell->CloseFile(Handle);
  } else {
    FileOpClose(Handle);
  }
}

EFI_SHELL_FILE_INFO *NewFileListHead() {
  EFI_SHELL_FILE_INFO *Head = (EFI_SHELL_FILE_INFO *)PoolAllocateZeroed(sizeof(EFI_SHELL_FILE_INFO));
  if (Head != nullptr) {
    InitListHead(&Head->Link);
  }
  return Head;
}

BOOLEAN AppendToFileList(EFI_SHELL_FILE_INFO **List, EFI_SHELL_FILE_INFO *Node) {
  // A head created here stays in *List even when the append below fails, so a caller that gives up
  // still has to free the list.
  if (*List == nullptr) {
    *List = NewFileListHead();
    if (*List == nullptr) {
      return FALSE;
    }
  }
  return AppendFileListEntry(*List, Node);
}

}  // namespace filesearch
