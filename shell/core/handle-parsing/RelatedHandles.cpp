// Handles selected by their relation bits, and the children the drivers of a controller made.
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/handle-parsing/HandleParsing.h"

namespace {

// Filters the relations that ParseHandleRelations reports for a driver and controller pair down to
// the handles whose bits match a mask. The search for child controllers builds on that filter: it
// first collects the drivers of the controller, then asks once per driver for the children, and
// merges the answers without duplicates. Result arrays come from the pool and pass to the caller.
BOOLEAN Contains(const EFI_HANDLE *Handles, UINTN Count, EFI_HANDLE Handle) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Handles[Index] == Handle) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

extern "C" {

EFI_STATUS CollectRelatedHandles(EFI_HANDLE DriverBindingHandle, EFI_HANDLE ControllerHandle, UINTN Mask,
                                 UINTN *MatchingHandleCount, EFI_HANDLE **MatchingHandleBuffer) {
  ASSERT_NOT_NULL(MatchingHandleCount);
  if (MatchingHandleCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Children are looked up per driver, so a mask with the child bit needs a driver handle.
  if ((Mask & HANDLE_REL_CHILD) != 0 && DriverBindingHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *MatchingHandleCount = 0;
  if (MatchingHandleBuffer != nullptr) {
    *MatchingHandleBuffer = nullptr;
  }
  UINTN HandleCount = 0;
  EFI_HANDLE *Handles = nullptr;
  UINTN *Types = nullptr;
  EFI_STATUS Status = ParseHandleRelations(DriverBindingHandle, ControllerHandle, &HandleCount, &Handles, &Types);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Matching = 0;
  for (UINTN Position = 0; Position < HandleCount; Position++) {
    // Every bit of Mask must be set, not just one of them; a Mask of 0 therefore matches every
    // handle.
    if ((Types[Position] & Mask) == Mask) {
      Matching++;
    }
  }
  // Without a match the outputs keep the 0 and NULL set above. A caller that passes no buffer
  // pointer gets the count alone.
  if (Matching == 0) {
    Status = EFI_NOT_FOUND;
  } else if (MatchingHandleBuffer == nullptr) {
    *MatchingHandleCount = Matching;
  } else {
    // One zeroed slot more than the matches leaves a NULL at the end.
    EFI_HANDLE *Result = (EFI_HANDLE *)PoolAllocateZeroed((Matching + 1) * sizeof(EFI_HANDLE));
    if (Result == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      UINTN Next = 0;
      for (UINTN Position = 0; Position < HandleCount; Position++) {
        if ((Types[Position] & Mask) == Mask) {
          Result[Next++] = Handles[Position];
        }
      }
      *MatchingHandleCount = Matching;
      *MatchingHandleBuffer = Result;
    }
  }
  PoolFree(Types);
  gBS->FreePool(Handles);
  ASSERT(MatchingHandleBuffer == nullptr || (*MatchingHandleCount == 0) == (*MatchingHandleBuffer == nullptr));
  return Status;
}

EFI_STATUS CollectChildControllers(EFI_HANDLE ControllerHandle, UINTN *Count, EFI_HANDLE **Buffer) {
  ASSERT_NOT_NULL(Count);
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = 0;
  UINTN DriverCount = 0;
  EFI_HANDLE *Drivers = nullptr;
  // A controller without matching drivers ends here with EFI_NOT_FOUND and *Count at 0.
  EFI_STATUS Status = CollectRelatedHandles(nullptr, ControllerHandle, HANDLE_REL_MASK_DRIVERS, &DriverCount, &Drivers);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Room for every handle, so no child list can overflow it.
  EFI_HANDLE *Children = GetHandlesWithProtocol(nullptr);
  if (Children == nullptr) {
    PoolFree(Drivers);
    return EFI_NOT_FOUND;
  }
  UINTN Room = 0;
  while (Children[Room] != nullptr) {
    Room++;
  }
  for (UINTN Driver = 0; Driver < DriverCount; Driver++) {
    UINTN ChildCount = 0;
    EFI_HANDLE *DriverChildren = nullptr;
    // A driver without children reports an error here; it is skipped so that the other drivers
    // still count.
    if (EFI_ERROR(CollectRelatedHandles(Drivers[Driver], ControllerHandle, HANDLE_REL_MASK_CHILDREN, &ChildCount,
                                        &DriverChildren))) {
      continue;
    }
    for (UINTN Child = 0; Child < ChildCount; Child++) {
      // Two drivers can report the same child. Only the first *Count entries are children found so
      // far, so the search stops there.
      if (!Contains(Children, *Count, DriverChildren[Child]) && *Count < Room) {
        Children[(*Count)++] = DriverChildren[Child];
      }
    }
    PoolFree(DriverChildren);
  }
  PoolFree(Drivers);
  // No children is still a success, with a count of 0 and a NULL buffer.
  if (*Count == 0 || Buffer == nullptr) {
    PoolFree(Children);
    if (Buffer != nullptr) {
      *Buffer = nullptr;
    }
  } else {
    *Buffer = Children;
  }
  return EFI_SUCCESS;
}

}  // extern "C"
