// File-list records: create, copy and free one record; free a list; remove duplicates.
#include "library/file/FileLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/filesearch/SearchBindings.h"

using namespace filesearch;

namespace {

EFI_FILE_INFO *CopyInfo(const EFI_FILE_INFO *Info) {
  return (EFI_FILE_INFO *)PoolAllocateCopy((UINTN)Info->Size, Info);
}

// Frees the strings and information of a record that holds no open handle.
VOID FreeRecordMemory(EFI_SHELL_FILE_INFO *Node) {
  FreeIfSet(Node->Info);
  FreeIfSet(Node->FileName);
  FreeIfSet(Node->FullName);
  PoolFree(Node);
}

}  // namespace

extern "C" {

EFI_SHELL_FILE_INFO *CreateShellFileInfoNode(const CHAR16 *BasePath, const CHAR16 *FileName, SHELL_FILE_HANDLE Handle,
                                             const EFI_FILE_INFO *FileInfo) {
  EFI_SHELL_FILE_INFO *Node = (EFI_SHELL_FILE_INFO *)PoolAllocateZeroed(sizeof(EFI_SHELL_FILE_INFO));
  if (Node == nullptr) {
    return nullptr;
  }
  BOOLEAN Failed = FALSE;
  if (FileInfo != nullptr && FileInfo->Size != 0) {
    Node->Info = CopyInfo(FileInfo);
    Failed |= Node->Info == nullptr;
  }
  if (FileName != nullptr) {
    Node->FileName = ShellCopyText(FileName, StrLen(FileName));
    Failed |= Node->FileName == nullptr;
  }
  if (BasePath != nullptr || FileName != nullptr) {
    CHAR16 *FullName = ShellJoinText(BasePath, FileName, nullptr);
    Node->FullName = PathCollapseDots(FullName);
    Failed |= FullName == nullptr;
  }
  if (Failed) {
    FreeRecordMemory(Node);
    return nullptr;
  }
  Node->Handle = Handle;
  Node->Status = EFI_SUCCESS;
  return Node;
}

EFI_SHELL_FILE_INFO *DuplicateShellFileInfoNode(EFI_SHELL_FILE_INFO *Node, BOOLEAN KeepHandle) {
  if (Node == nullptr) {
    return nullptr;
  }
  EFI_SHELL_FILE_INFO *Copy = (EFI_SHELL_FILE_INFO *)PoolAllocateZeroed(sizeof(EFI_SHELL_FILE_INFO));
  if (Copy == nullptr) {
    return nullptr;
  }
  BOOLEAN Failed = FALSE;
  if (Node->FullName != nullptr) {
    Copy->FullName = ShellCopyText(Node->FullName, StrLen(Node->FullName));
    Failed |= Copy->FullName == nullptr;
  }
  if (Node->FileName != nullptr) {
    Copy->FileName = ShellCopyText(Node->FileName, StrLen(Node->FileName));
    Failed |= Copy->FileName == nullptr;
  }
  if (Node->Info != nullptr) {
    Copy->Info = CopyInfo(Node->Info);
    Failed |= Copy->Info == nullptr;
  }
  if (Failed) {
    FreeRecordMemory(Copy);
    return nullptr;
  }
  Copy->Status = Node->Status;
  Copy->Handle = Node->Handle;
  if (!KeepHandle) {
    Node->Handle = nullptr;
  }
  return Copy;
}

VOID FreeShellFileInfoNode(EFI_SHELL_FILE_INFO *Node) {
  if (Node == nullptr) {
    return;
  }
  CloseSearchHandle(Node->Handle);
  Node->Handle = nullptr;
  FreeRecordMemory(Node);
}

EFIAPI EFI_STATUS FreeFileList(EFI_SHELL_FILE_INFO **FileList) {
  if (FileList == nullptr || *FileList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  LIST_NODE *Head = &(*FileList)->Link;
  while (!IsListEmpty(Head)) {
    LIST_NODE *Node = GetFirstNode(Head);
    UnlinkListEntry(Node);
    FreeShellFileInfoNode(BASE_CR(Node, EFI_SHELL_FILE_INFO, Link));
  }
  FreeShellFileInfoNode(*FileList);
  *FileList = nullptr;
  return EFI_SUCCESS;
}

EFIAPI EFI_STATUS RemoveDupInFileList(EFI_SHELL_FILE_INFO **FileList) {
  if (FileList == nullptr || *FileList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_UNICODE_COLLATION_PROTOCOL *Collation = SearchCollation();
  if (Collation == nullptr) {
    return EFI_UNSUPPORTED;
  }
  LIST_NODE *Head = &(*FileList)->Link;
  for (LIST_NODE *Node = GetFirstNode(Head); !IsListEnd(Head, Node); Node = GetNodeAfter(Head, Node)) {
    EFI_SHELL_FILE_INFO *Kept = BASE_CR(Node, EFI_SHELL_FILE_INFO, Link);
    for (LIST_NODE *Later = GetNodeAfter(Head, Node); !IsListEnd(Head, Later); Later = GetNodeAfter(Head, Later)) {
      EFI_SHELL_FILE_INFO *Candidate = BASE_CR(Later, EFI_SHELL_FILE_INFO, Link);
      if (Kept->FullName == nullptr || Candidate->FullName == nullptr ||
          Collation->StriColl(Collation, (CHAR16 *)Kept->FullName, (CHAR16 *)Candidate->FullName) != 0) {
        continue;
      }
      LIST_NODE *Before = GetNodeBefore(Head, Later);
      UnlinkListEntry(Later);
      FreeShellFileInfoNode(Candidate);
      Later = Before;
    }
  }
  return EFI_SUCCESS;
}

}  // extern "C"
