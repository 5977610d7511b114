// The cache of shell variables and the node lists it is made of.
#include "library/debug/DebugLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/environment/EnvironmentInternal.h"

extern "C" {

// The head points at itself, which is an empty circular list. Being constant initialized, it can
// be searched or appended to without a prior InitListHead.
constinit LIST_NODE mShellVariableCache = {&mShellVariableCache, &mShellVariableCache};

}  // extern "C"

namespace {

// Pool copy of Size bytes of Data followed by a terminator.
CHAR16 *TerminatedCopy(const VOID *Data, UINTN Size) {
  // Adding the terminator to a larger size would wrap round to a tiny allocation. Callers see the
  // null result as running out of memory.
  if (Size > ~(UINTN)0 - sizeof(CHAR16)) {
    return nullptr;
  }
  // The zeroed extra character is the terminator: 4 bytes of "hi" give a 6-byte block whose last
  // two bytes stay 0.
  CHAR16 *Copy = (CHAR16 *)PoolAllocateZeroed(Size + sizeof(CHAR16));
  if (Copy != nullptr && Size > 0) {
    MemCopy(Copy, Data, Size);
  }
  return Copy;
}

// The comparison is exact, so "Path" and "path" are separate entries. The node found still belongs
// to the cache.
SHELL_VARIABLE_NODE *FindCached(const CHAR16 *Key) {
  for (SHELL_VARIABLE_NODE *Node : LIST_ITEMS(&mShellVariableCache, SHELL_VARIABLE_NODE, Link)) {
    if (StrCompare(Node->Key, Key) == 0) {
      return Node;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" {

// Keeps only the non-volatile bit and forces boot service access, so a stored 7 becomes 3 and a
// stored 6 becomes 2.
UINT32 ShellVariableAttributes(UINT32 Attributes) {
  return (Attributes & EFI_VARIABLE_NON_VOLATILE) | EFI_VARIABLE_BOOTSERVICE_ACCESS;
}

SHELL_VARIABLE_NODE *NewShellVariableNode(const CHAR16 *Key, const VOID *Value, UINTN ValueSize, UINT32 Attributes) {
  SHELL_VARIABLE_NODE *Node = (SHELL_VARIABLE_NODE *)PoolAllocateZeroed(sizeof(SHELL_VARIABLE_NODE));
  if (Node == nullptr) {
    return nullptr;
  }
  // Both copies are attempted before either is checked; FreeShellVariableNode copes with whichever
  // one is missing.
  Node->Key = (CHAR16 *)PoolAllocateCopy(StrSize(Key), Key);
  Node->Value = TerminatedCopy(Value, ValueSize);
  Node->Attributes = Attributes;
  if (Node->Key == nullptr || Node->Value == nullptr) {
    FreeShellVariableNode(Node);
    return nullptr;
  }
  return Node;
}

// The link is not touched, so a node that is on a list must be unlinked first.
VOID FreeShellVariableNode(SHELL_VARIABLE_NODE *Node) {
  if (Node->Key != nullptr) {
    PoolFree(Node->Key);
  }
  if (Node->Value != nullptr) {
    PoolFree(Node->Value);
  }
  PoolFree(Node);
}

// An empty value is refused because it stands for deletion, which goes through
// UncacheShellVariable instead. ValueSize is in bytes and may leave out the terminator.
EFI_STATUS CacheShellVariable(const CHAR16 *Key, const CHAR16 *Value, UINTN ValueSize, UINT32 Attributes) {
  if (Key == nullptr || Value == nullptr || ValueSize == 0) {
    return EFI_INVALID_PARAMETER;
  }
  SHELL_VARIABLE_NODE *Node = FindCached(Key);
  if (Node == nullptr) {
    Node = NewShellVariableNode(Key, Value, ValueSize, Attributes);
    if (Node == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    AppendListEntry(&mShellVariableCache, &Node->Link);
    return EFI_SUCCESS;
  }
  // The new copy is made before the old one goes, so a failure leaves the node as it was.
  CHAR16 *Copy = TerminatedCopy(Value, ValueSize);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  PoolFree(Node->Value);
  // Only value and attributes change; the node keeps its key and its place in the list.
  Node->Value = Copy;
  Node->Attributes = Attributes;
  return EFI_SUCCESS;
}

EFI_STATUS UncacheShellVariable(const CHAR16 *Key) {
  if (Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SHELL_VARIABLE_NODE *Node = FindCached(Key);
  if (Node == nullptr) {
    return EFI_NOT_FOUND;
  }
  UnlinkListEntry(&Node->Link);
  FreeShellVariableNode(Node);
  return EFI_SUCCESS;
}

// Frees the nodes but not the head, which is left as a valid empty list that can be used again.
VOID FreeShellVariableList(LIST_NODE *List) {
  ASSERT_NOT_NULL(List);
  if (List == nullptr) {
    return;
  }
  while (!IsListEmpty(List)) {
    SHELL_VARIABLE_NODE *Node = BASE_CR(GetFirstNode(List), SHELL_VARIABLE_NODE, Link);
    UnlinkListEntry(&Node->Link);
    FreeShellVariableNode(Node);
  }
}

}  // extern "C"
