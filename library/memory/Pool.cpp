// Pool allocation over the backend seam.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"

extern "C" {

VOID *PoolAllocateOfType(UINTN Size) {
  VOID *Buffer = nullptr;
  if (EFI_ERROR(PoolBackendAllocate(Size, &Buffer))) {
    return nullptr;
  }
  return Buffer;
}

VOID *PoolAllocate(UINTN Size) { return PoolAllocateOfType(Size); }

VOID *PoolAllocateZeroed(UINTN Size) {
  VOID *Buffer = PoolAllocateOfType(Size);
  if (Buffer != nullptr) {
    MemZero(Buffer, Size);
  }
  return Buffer;
}

VOID *PoolAllocateCopy(UINTN AllocationSize, const VOID *Buffer) {
  ASSERT(Buffer != ((void *)0));
  ASSERT(AllocationSize <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)Buffer + 1));
  VOID *Memory = PoolAllocateOfType(AllocationSize);
  if (Memory != nullptr) {
    MemCopy(Memory, Buffer, AllocationSize);
  }
  return Memory;
}

VOID *PoolReallocate(UINTN OldSize, UINTN NewSize, VOID *OldBuffer) {
  VOID *NewBuffer = PoolAllocateZeroed(NewSize);
  if (NewBuffer != nullptr && OldBuffer != nullptr) {
    MemCopy(NewBuffer, OldBuffer, OldSize < NewSize ? OldSize : NewSize);
    PoolFree(OldBuffer);
  }
  return NewBuffer;
}

VOID PoolFree(VOID *Buffer) {
  EFI_STATUS Status = PoolBackendFree(Buffer);
  ASSERT_EFI_ERROR(Status);
}

}  // extern "C"
