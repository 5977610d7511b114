// The loop variables of a script ("%a" and its value), kept as alias records in the script's
// LoopVariables list, which the runner's expansion reads.
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/registry/CommandRegistry.h"

namespace {

// Finds, sets and removes name and value records in a list that the caller owns. The exported
// functions share one linear search, which compares names exactly, case included, and treats a
// null name or list as not found. Each record owns pool copies of its two texts, so replacing a
// value frees the old one and removal frees both.
SHELL_ALIAS_ENTRY *FindLoopVariable(const CHAR16 *Name, const LIST_NODE *List) {
  if (Name == nullptr || List == nullptr) {
    return nullptr;
  }
  for (SHELL_ALIAS_ENTRY *Entry : LIST_ITEMS(List, SHELL_ALIAS_ENTRY, Link)) {
    if (Entry->Alias != nullptr && StrCompare(Entry->Alias, Name) == 0) {
      return Entry;
    }
  }
  return nullptr;
}

CHAR16 *CopyOf(const CHAR16 *Text) { return ShellCopyText(Text, StrLen(Text)); }

}  // namespace

extern "C" {

EFI_STATUS SetLoopVariable(LIST_NODE *List, const CHAR16 *Value, const CHAR16 *Name) {
  if (List == nullptr || Value == nullptr || Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Copied before the search, so when memory runs out here an existing variable keeps its old
  // value.
  CHAR16 *NewValue = CopyOf(Value);
  if (NewValue == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  SHELL_ALIAS_ENTRY *Entry = FindLoopVariable(Name, List);
  if (Entry != nullptr) {
    if (Entry->CommandString != nullptr) {
      PoolFree(Entry->CommandString);
    }
    Entry->CommandString = NewValue;
    return EFI_SUCCESS;
  }
  Entry = (SHELL_ALIAS_ENTRY *)PoolAllocateZeroed(sizeof(SHELL_ALIAS_ENTRY));
  CHAR16 *NewName = Entry != nullptr ? CopyOf(Name) : nullptr;
  // One test covers both failures: without a record no name copy is tried, so NewName is null
  // either way. Nothing is linked yet, so the list stays unchanged.
  if (NewName == nullptr) {
    if (Entry != nullptr) {
      PoolFree(Entry);
    }
    PoolFree(NewValue);
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->Alias = NewName;
  Entry->CommandString = NewValue;
  AppendListEntry(List, &Entry->Link);
  return EFI_SUCCESS;
}

BOOLEAN IsLoopVariableSet(const CHAR16 *Name, const LIST_NODE *List) { return FindLoopVariable(Name, List) != nullptr; }

BOOLEAN RemoveLoopVariable(const CHAR16 *Name, LIST_NODE *List) {
  SHELL_ALIAS_ENTRY *Entry = FindLoopVariable(Name, List);
  if (Entry == nullptr) {
    return FALSE;
  }
  // Link lies inside the record, so it must leave the list before the record is freed.
  UnlinkListEntry(&Entry->Link);
  PoolFree(Entry->Alias);  // found by its name, so it has one
  if (Entry->CommandString != nullptr) {
    PoolFree(Entry->CommandString);
  }
  PoolFree(Entry);
  return TRUE;
}

}  // extern "C"
