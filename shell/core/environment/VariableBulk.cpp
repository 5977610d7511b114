// Replacing the whole set of shell variables at once: around an image launch the shell saves
// the current set (LoadShellVariableList), gives the image its own environment, and restores
// the saved set afterwards.
#include "library/debug/DebugLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/environment/EnvironmentInternal.h"

namespace {

VOID KeepFirstFailure(EFI_STATUS *First, EFI_STATUS Status) {
  if (EFI_ERROR(Status) && !EFI_ERROR(*First)) {
    *First = Status;
  }
}

// Deletes every variable of Current (the store's shell variables, just read) and frees the list;
// the cache is emptied, as the store now holds no shell variable.
EFI_STATUS DeleteListed(LIST_NODE *Current) {
  EFI_STATUS Status = EFI_SUCCESS;
  for (SHELL_VARIABLE_NODE *Item : LIST_ITEMS(Current, SHELL_VARIABLE_NODE, Link)) {
    EFI_STATUS Deleted = StoreShellVariableData(Item->Key, nullptr, 0, 0);
    ASSERT_EFI_ERROR(Deleted);
    KeepFirstFailure(&Status, Deleted);
  }
  FreeShellVariableList(Current);
  FreeShellVariableList(&mShellVariableCache);
  return Status;
}

// Stores every node of List with its volatility, then frees the nodes.
EFI_STATUS StoreAndFree(LIST_NODE *List) {
  EFI_STATUS Status = EFI_SUCCESS;
  for (SHELL_VARIABLE_NODE *Node : LIST_ITEMS(List, SHELL_VARIABLE_NODE, Link)) {
    EFI_STATUS Stored = StoreShellVariable(Node->Key, Node->Value, ShellVariableAttributes(Node->Attributes));
    ASSERT_EFI_ERROR(Stored);
    KeepFirstFailure(&Status, Stored);
  }
  FreeShellVariableList(List);
  return Status;
}

// The list of pairs of Environment, every one volatile.
EFI_STATUS ListFromArray(CHAR16 *const *Environment, LIST_NODE *List) {
  for (; *Environment != nullptr; Environment++) {
    const CHAR16 *Pair = *Environment;
    const CHAR16 *Equals = Pair;
    while (*Equals != 0 && *Equals != u'=') {
      Equals++;
    }
    ASSERT_TEXT(*Equals == u'=' && Equals != Pair, "Environment string holds name=value");
    if (*Equals != u'=' || Equals == Pair) {
      continue;
    }
    UINTN NameLength = Equals - Pair;
    CHAR16 *Name = (CHAR16 *)PoolAllocateZeroed((NameLength + 1) * sizeof(CHAR16));
    SHELL_VARIABLE_NODE *Node = nullptr;
    if (Name != nullptr) {
      MemCopy(Name, Pair, NameLength * sizeof(CHAR16));
      Node = NewShellVariableNode(Name, Equals + 1, StrSize(Equals + 1), SHELL_VARIABLE_VOLATILE);
      PoolFree(Name);
    }
    if (Node == nullptr) {
      FreeShellVariableList(List);
      return EFI_OUT_OF_RESOURCES;
    }
    AppendListEntry(List, &Node->Link);
  }
  return EFI_SUCCESS;
}

}  // namespace

extern "C" {

EFI_STATUS RestoreShellVariables(LIST_NODE *List) {
  ASSERT_NOT_NULL(List);
  ASSERT(List != &mShellVariableCache);
  if (List == nullptr || List == &mShellVariableCache) {
    return EFI_INVALID_PARAMETER;
  }
  // The saved set is stored even when the current one cannot be read, so that it is not lost.
  LIST_NODE Current;
  InitListHead(&Current);
  EFI_STATUS Status = LoadShellVariableList(&Current);
  ASSERT_EFI_ERROR(Status);
  if (!EFI_ERROR(Status)) {
    Status = DeleteListed(&Current);
  }
  KeepFirstFailure(&Status, StoreAndFree(List));
  return Status;
}

EFI_STATUS SetShellVariablesFromArray(CHAR16 *const *Environment) {
  ASSERT_NOT_NULL(Environment);
  if (Environment == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  LIST_NODE List;
  InitListHead(&List);
  EFI_STATUS Status = ListFromArray(Environment, &List);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Without the current set the image's environment cannot replace it: nothing is changed.
  LIST_NODE Current;
  InitListHead(&Current);
  Status = LoadShellVariableList(&Current);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    FreeShellVariableList(&List);
    return Status;
  }
  Status = DeleteListed(&Current);
  KeepFirstFailure(&Status, StoreAndFree(&List));
  return Status;
}

}  // extern "C"
