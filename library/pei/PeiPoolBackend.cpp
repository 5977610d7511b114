// The base library's pool seam in PEI images: blocks come from the PEI pool (HobPoolAllocate), so
// PoolAllocate* and the PEI library's pool are one pool; freeing succeeds and does nothing,
// because PEI pool is never given back.
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

extern "C" {

EFI_STATUS PoolBackendAllocate(UINTN Size, VOID **Buffer) {
  *Buffer = HobPoolAllocate(Size);
  return *Buffer != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS PoolBackendFree(VOID *Buffer) { return EFI_SUCCESS; }

}  // extern "C"
