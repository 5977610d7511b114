// The base library's pool seam in PEI images: blocks come from the PEI pool; freeing succeeds and
// does nothing, because PEI pool is never given back.
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

extern "C" {

EFI_STATUS PoolBackendAllocate(UINTN Size, VOID **Buffer) { return PeiServicesAllocatePool(Size, Buffer); }

EFI_STATUS PoolBackendFree(VOID *Buffer) { return EFI_SUCCESS; }

}  // extern "C"
