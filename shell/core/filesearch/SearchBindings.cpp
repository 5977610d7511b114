// The services the file search calls, bound by the shell core.
#include "shell/core/filesearch/SearchBindings.h"

#include "library/file/FileLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

namespace {

constinit SHELL_FILE_SEARCH_BINDINGS mBindings = {};
constinit EFI_UNICODE_COLLATION_PROTOCOL *mLocatedCollation = nullptr;

}  // namespace

extern "C" VOID ShellFileSearchBind(const SHELL_FILE_SEARCH_BINDINGS *Bindings) {
  mBindings = Bindings != nullptr ? *Bindings : SHELL_FILE_SEARCH_BINDINGS{};
  mLocatedCollation = nullptr;
}

namespace filesearch {

EFI_SHELL_PROTOCOL *BoundShell() { return mBindings.Shell; }

EFI_UNICODE_COLLATION_PROTOCOL *SearchCollation() {
  if (mBindings.Collation != nullptr) {
    return mBindings.Collation;
  }
  if (mLocatedCollation == nullptr) {
    mLocatedCollation = (EFI_UNICODE_COLLATION_PROTOCOL *)LocateProtocolOrNull(&gEfiUnicodeCollation2ProtocolGuid);
  }
  return mLocatedCollation;
}

const CHAR16 *RecordedPathOf(SHELL_FILE_HANDLE Handle) {
  return mBindings.PathOfFileHandle != nullptr ? mBindings.PathOfFileHandle(Handle) : nullptr;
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
  if (*List == nullptr) {
    *List = NewFileListHead();
    if (*List == nullptr) {
      return FALSE;
    }
  }
  AppendListEntry(&(*List)->Link, &Node->Link);
  return TRUE;
}

}  // namespace filesearch
