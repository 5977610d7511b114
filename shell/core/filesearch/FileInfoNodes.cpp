// File-list records: create, copy and free one record; free a list; remove duplicates.
#include "library/file/FileLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/sort/SortLib.h"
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

// One entry of a list being cleared of duplicates: its full name in upper case, its place.
struct NAME_KEY {
  CHAR16 *Key;
  UINTN Place;
  EFI_SHELL_FILE_INFO *Entry;
};

CHAR16 *UpperCopy(EFI_UNICODE_COLLATION_PROTOCOL *Collation, const CHAR16 *Name) {
  auto *Copy = (CHAR16 *)PoolAllocateCopy(StrSize(Name), Name);
  if (Copy != nullptr) {
    Collation->StrUpr(Collation, Copy);
  }
  return Copy;
}

// Names in upper case, and in list order where they are the same.
EFIAPI INTN CompareNameKeys(const VOID *Left, const VOID *Right) {
  const NAME_KEY *A = (const NAME_KEY *)Left;
  const NAME_KEY *B = (const NAME_KEY *)Right;
  INTN Order = StrCompare(A->Key, B->Key);
  if (Order != 0) {
    return Order;
  }
  return A->Place < B->Place ? -1 : A->Place > B->Place ? 1 : 0;
}

// Sorted by name, equal names ignoring case stand side by side with the first in the list
// first: every later one that the collation finds equal to it goes.
VOID RemoveSortedDuplicates(EFI_UNICODE_COLLATION_PROTOCOL *Collation, NAME_KEY *Sorted, UINTN Count) {
  QuickSortArray(Sorted, Count, sizeof(NAME_KEY), CompareNameKeys);
  UINTN First = 0;
  for (UINTN Index = 1; Index < Count; Index++) {
    if (StrCompare(Sorted[First].Key, Sorted[Index].Key) != 0) {
      First = Index;
      continue;
    }
    EFI_SHELL_FILE_INFO *Later = Sorted[Index].Entry;
    if (Collation->StriColl(Collation, (CHAR16 *)Sorted[First].Entry->FullName, (CHAR16 *)Later->FullName) == 0) {
      UnlinkListEntry(&Later->Link);
      FreeShellFileInfoNode(Later);
    }
  }
}

// Without the memory for the sort: each entry against every later one.
VOID RemoveDuplicatesPairwise(EFI_UNICODE_COLLATION_PROTOCOL *Collation, EFI_SHELL_FILE_INFO *List) {
  if (!InternalBaseLibIsListValid(&List->Link)) {
    return;
  }
  // The next kept entry is read only after the later ones are gone.
  for (LIST_NODE *Node = List->Link.ForwardLink; Node != &List->Link; Node = Node->ForwardLink) {
    EFI_SHELL_FILE_INFO *Kept = BASE_CR(Node, EFI_SHELL_FILE_INFO, Link);
    LIST_NODE *Later = Node->ForwardLink;
    while (Later != &List->Link) {
      EFI_SHELL_FILE_INFO *Candidate = BASE_CR(Later, EFI_SHELL_FILE_INFO, Link);
      Later = Later->ForwardLink;
      if (Kept->FullName != nullptr && Candidate->FullName != nullptr &&
          Collation->StriColl(Collation, (CHAR16 *)Kept->FullName, (CHAR16 *)Candidate->FullName) == 0) {
        UnlinkListEntry(&Candidate->Link);
        FreeShellFileInfoNode(Candidate);
      }
    }
  }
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
  for (EFI_SHELL_FILE_INFO *Entry : FILE_LIST_ENTRIES(*FileList)) {
    FreeShellFileInfoNode(Entry);  // every entry goes: no need to unlink them one by one
  }
  InitListHead(&(*FileList)->Link);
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
  UINTN Count = 0;
  for (EFI_SHELL_FILE_INFO *Entry : FILE_LIST_ENTRIES(*FileList)) {
    Count += Entry->FullName != nullptr ? 1 : 0;
  }
  if (Count < 2) {
    return EFI_SUCCESS;
  }
  auto *Sorted = (NAME_KEY *)PoolAllocateZeroed(Count * sizeof(NAME_KEY));
  BOOLEAN Keyed = Sorted != nullptr;
  UINTN Index = 0;
  for (EFI_SHELL_FILE_INFO *Entry : FILE_LIST_ENTRIES(*FileList)) {
    if (!Keyed || Entry->FullName == nullptr) {
      continue;
    }
    Sorted[Index] = {UpperCopy(Collation, Entry->FullName), Index, Entry};
    Keyed = Sorted[Index].Key != nullptr;
    Index++;
  }
  if (Keyed) {
    RemoveSortedDuplicates(Collation, Sorted, Count);
  } else {
    RemoveDuplicatesPairwise(Collation, *FileList);
  }
  if (Sorted != nullptr) {
    for (UINTN Key = 0; Key < Count; Key++) FreeIfSet(Sorted[Key].Key);
    PoolFree(Sorted);
  }
  return EFI_SUCCESS;
}

}  // extern "C"
