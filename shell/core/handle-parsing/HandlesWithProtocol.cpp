// NULL-terminated pool arrays of the handles that carry given protocols.
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/handle-parsing/HandleParsing.h"

namespace {

// Bytes LocateHandle needs for Guid (all handles for NULL); 0 when it has none to give.
UINTN HandleListSize(const EFI_GUID *Guid) {
  UINTN Size = 0;
  EFI_STATUS Status = gBS->LocateHandle(Guid == nullptr ? AllHandles : ByProtocol, Guid, nullptr, &Size, nullptr);
  // A size query with no buffer is expected to fail with EFI_BUFFER_TOO_SMALL, which is the one
  // answer that carries a size; no match and real errors both become 0.
  return Status == EFI_BUFFER_TOO_SMALL ? Size : 0;
}

EFI_STATUS FillHandleList(const EFI_GUID *Guid, UINTN *Size, EFI_HANDLE *Buffer) {
  return gBS->LocateHandle(Guid == nullptr ? AllHandles : ByProtocol, Guid, nullptr, Size, Buffer);
}

}  // namespace

extern "C" {

// Asks for the size first, then fills an array of that size. The caller owns the result and frees
// it with PoolFree.
EFI_HANDLE *GetHandlesWithProtocol(const EFI_GUID *Guid) {
  UINTN Size = HandleListSize(Guid);
  if (Size == 0) {
    return nullptr;
  }
  // The extra zeroed slot is the NULL that ends the array.
  EFI_HANDLE *Handles = (EFI_HANDLE *)PoolAllocateZeroed(Size + sizeof(EFI_HANDLE));
  if (Handles == nullptr) {
    return nullptr;
  }
  if (EFI_ERROR(FillHandleList(Guid, &Size, Handles))) {
    PoolFree(Handles);
    return nullptr;
  }
  return Handles;
}

EFI_HANDLE *GetHandlesWithProtocols(const EFI_GUID *const *GuidList) {
  if (GuidList == nullptr) {
    return nullptr;
  }
  UINTN Total = 0;
  for (const EFI_GUID *const *Guid = GuidList; *Guid != nullptr; Guid++) {
    Total += HandleListSize(*Guid);
  }
  if (Total == 0) {
    return nullptr;
  }
  EFI_HANDLE *Handles = (EFI_HANDLE *)PoolAllocateZeroed(Total + sizeof(EFI_HANDLE));
  if (Handles == nullptr) {
    return nullptr;
  }
  UINTN Used = 0;  // bytes
  for (const EFI_GUID *const *Guid = GuidList; *Guid != nullptr; Guid++) {
    // Size goes in as the room left and comes back as the bytes written: with lists of 24 and 16
    // bytes, the second call is offered 40 - 24 = 16.
    UINTN Size = Total - Used;
    if (!EFI_ERROR(FillHandleList(*Guid, &Size, (EFI_HANDLE *)((UINT8 *)Handles + Used)))) {
      Used += Size;
    }
  }
  // Keep the first appearance of every handle, in order.
  UINTN Count = Used / sizeof(EFI_HANDLE);
  // Compacts in place: A, B, A, C becomes A, B, C. Kept never passes Index, so no unread handle is
  // overwritten.
  UINTN Kept = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    BOOLEAN Seen = FALSE;
    for (UINTN Earlier = 0; Earlier < Kept && !Seen; Earlier++) {
      Seen = Handles[Earlier] == Handles[Index];
    }
    if (!Seen) {
      Handles[Kept++] = Handles[Index];
    }
  }
  // Clears the leftovers of the compaction, so the list ends right after the kept handles.
  for (UINTN Index = Kept; Index < Count; Index++) {
    Handles[Index] = nullptr;
  }
  if (Kept == 0) {
    PoolFree(Handles);
    return nullptr;
  }
  return Handles;
}

}  // extern "C"
