// Handle numbers: 1, 2, 3... in the order the boot services list handles, never reused.
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/handle-parsing/HandleParsing.h"

namespace {

// A handle is alive while the boot services can list its protocols.
BOOLEAN HandleIsAlive(EFI_HANDLE Handle) {
  EFI_GUID **Protocols = nullptr;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->ProtocolsPerHandle(Handle, &Protocols, &Count))) {
    return FALSE;
  }
  // The call itself is the answer; the returned array is a pool buffer that the caller must free.
  if (Protocols != nullptr) {
    gBS->FreePool(Protocols);
  }
  return TRUE;
}

VOID FreeIndexList() {
  if (HandleIndexList.ForwardLink == nullptr) {
    return;  // never built
  }
  while (!IsListEmpty(&HandleIndexList)) {
    LIST_NODE *Node = GetFirstNode(&HandleIndexList);
    // Link lies inside the entry, so it has to leave the list before the entry is freed.
    UnlinkListEntry(Node);
    PoolFree(BASE_CR(Node, HANDLE_INDEX_ENTRY, Link));
  }
}

// Appends an entry numbered NextHandleIndex; FALSE when there is no memory.
BOOLEAN AppendEntry(EFI_HANDLE Handle) {
  HANDLE_INDEX_ENTRY *Entry = (HANDLE_INDEX_ENTRY *)PoolAllocateZeroed(sizeof(HANDLE_INDEX_ENTRY));
  if (Entry == nullptr) {
    return FALSE;
  }
  Entry->Handle = Handle;
  // Taken after the allocation has succeeded, so a failure here uses up no number.
  Entry->Index = NextHandleIndex++;
  AppendListEntry(&HandleIndexList, &Entry->Link);
  return TRUE;
}

VOID EnsureIndexList() {
  // 0 means never built. RefreshHandleIndexList sets 1 before it asks for the handles, so a failed
  // refresh is not repeated from here.
  if (NextHandleIndex == 0) {
    RefreshHandleIndexList();
  }
}

// Key is untyped because one caller passes a pointer to a number and the other the handle itself.
HANDLE_INDEX_ENTRY *EntryWhere(BOOLEAN (*Matches)(const HANDLE_INDEX_ENTRY *, const VOID *), const VOID *Key) {
  for (HANDLE_INDEX_ENTRY *Entry : LIST_ITEMS(&HandleIndexList, HANDLE_INDEX_ENTRY, Link)) {
    if (Matches(Entry, Key)) {
      return Entry;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" {

constinit LIST_NODE HandleIndexList = {nullptr, nullptr};
constinit UINTN NextHandleIndex = 0;

// Numbering restarts at 1, so a number obtained before a refresh may denote another handle
// afterwards.
EFI_STATUS RefreshHandleIndexList() {
  FreeIndexList();
  InitListHead(&HandleIndexList);
  NextHandleIndex = 1;
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Position = 0; Position < Count; Position++) {
    if (!AppendEntry(Handles[Position])) {
      // With three handles and no memory for the second, the first gets 1 and the third still gets
      // 3.
      NextHandleIndex++;  // that handle stays without a number; the others keep their order
    }
  }
  gBS->FreePool(Handles);
  return Status;
}

EFI_HANDLE HandleFromIndex(UINTN Index) {
  EnsureIndexList();
  // Index 0 passes this test but matches no entry, as numbering starts at 1, and so gives null
  // too.
  if (Index >= NextHandleIndex) {
    return nullptr;
  }
  HANDLE_INDEX_ENTRY *Entry = EntryWhere(
      [](const HANDLE_INDEX_ENTRY *Candidate, const VOID *Key) -> BOOLEAN {
        return Candidate->Index == *(const UINTN *)Key && Candidate->Handle != nullptr;
      },
      &Index);
  if (Entry == nullptr) {
    return nullptr;
  }
  if (!HandleIsAlive(Entry->Handle)) {
    Entry->Handle = nullptr;  // the number is never handed out again
    return nullptr;
  }
  return Entry->Handle;
}

UINTN IndexFromHandle(EFI_HANDLE Handle) {
  if (Handle == nullptr) {
    return 0;
  }
  EnsureIndexList();
  HANDLE_INDEX_ENTRY *Entry = EntryWhere(
      [](const HANDLE_INDEX_ENTRY *Candidate, const VOID *Key) -> BOOLEAN { return Candidate->Handle == Key; }, Handle);
  if (Entry != nullptr) {
    if (HandleIsAlive(Handle)) {
      return Entry->Index;
    }
    // Dropping the entry means that the same handle value, if it comes alive again, gets a new
    // number.
    UnlinkListEntry(&Entry->Link);
    PoolFree(Entry);
    return 0;
  }
  if (!HandleIsAlive(Handle)) {
    return 0;
  }
  // Read before AppendEntry moves the counter on; 0 tells the caller that there is no number.
  UINTN Number = NextHandleIndex;
  return AppendEntry(Handle) ? Number : 0;
}

}  // extern "C"
