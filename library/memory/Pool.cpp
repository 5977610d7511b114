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
  // (The bound itself wraps to 0 for address 0, where every size fits.)
  BOOLEAN Fits = Buffer == nullptr || AllocationSize <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)Buffer + 1);
  ASSERT_NOT_NULL(Buffer);
  ASSERT_TEXT(Fits, "AllocationSize <= (0xFFFFFFFFFFFFFFFFULL - (UINTN) Buffer + 1)");
  if (Buffer == nullptr || !Fits) {
    return nullptr;
  }
  VOID *Memory = PoolAllocateOfType(AllocationSize);
  if (Memory != nullptr) {
    MemCopy(Memory, Buffer, AllocationSize);
  }
  return Memory;
}

CHAR16 *PoolCopyString(const CHAR16 *Text) {
  if (Text == nullptr) {
    return nullptr;
  }
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return (CHAR16 *)PoolAllocateCopy((Length + 1) * sizeof(CHAR16), Text);
}

VOID *PoolReallocate(UINTN OldSize, UINTN NewSize, VOID *OldBuffer) {
  // OldSize is the caller's word for how much of OldBuffer to keep.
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

VOID FreeIfSet(const VOID *Buffer) {
  if (Buffer != nullptr) {
    PoolFree((VOID *)Buffer);
  }
}

}  // extern "C"
