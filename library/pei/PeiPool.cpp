// PEI pool: memory-pool HOBs handed out by the services' AllocatePool; never freed.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

extern "C" {

// Turns the PEI AllocatePool service into allocators that return a plain pointer: a failed status
// becomes null, and the zeroing and GUID-copy helpers pass that null on without touching memory.
VOID *HobPoolAllocate(UINTN Size) {
  VOID *Buffer = nullptr;
  if (EFI_ERROR(PeiServicesAllocatePool(Size, &Buffer))) {
    return nullptr;
  }
  return Buffer;
}

VOID *AllocateZeroedPool(UINTN Size) {
  VOID *Buffer = HobPoolAllocate(Size);
  if (Buffer != nullptr) {
    MemZero(Buffer, Size);
  }
  return Buffer;
}

EFI_GUID *AllocateGuidCopy(const EFI_GUID *Guid) {
  ASSERT(Guid != nullptr);
  // The GUID's last byte must not wrap past the top of the address space, so the highest start
  // accepted is 2^64 - 16.
  ASSERT((UINTN)Guid <= ~(UINTN)0 - sizeof(EFI_GUID) + 1);
  if (Guid == nullptr) {
    return nullptr;
  }
  auto *Copy = (EFI_GUID *)HobPoolAllocate(sizeof(EFI_GUID));
  if (Copy != nullptr) {
    GuidCopy(Copy, Guid);
  }
  return Copy;
}

}  // extern "C"
