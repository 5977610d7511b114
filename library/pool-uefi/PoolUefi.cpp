// Pool backend of DXE images and applications: boot-services data from the boot services.
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"

extern "C" {

EFI_STATUS PoolBackendAllocate(UINTN Size, VOID **Buffer) {
  return gBS->AllocatePool(EfiBootServicesData, Size, Buffer);
}

EFI_STATUS PoolBackendFree(VOID *Buffer) { return gBS->FreePool(Buffer); }
}
