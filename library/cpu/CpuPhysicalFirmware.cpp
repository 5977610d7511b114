// Physical memory in the firmware build: identity-mapped.
#include "library/cpu/CpuLib.h"

extern "C" {

VOID *PhysicalPointer(EFI_PHYSICAL_ADDRESS Address) { return reinterpret_cast<VOID *>(static_cast<UINTN>(Address)); }

EFI_PHYSICAL_ADDRESS PhysicalAddressOf(const VOID *Pointer) { return reinterpret_cast<UINTN>(Pointer); }

}  // extern "C"
