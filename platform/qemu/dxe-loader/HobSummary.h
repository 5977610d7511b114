// Writes a summary of a HOB list to the debug console: every HOB's type and length, and the
// fields of hand-off, memory-allocation, resource-descriptor, firmware-volume and GUID HOBs
// (known GUIDs by name). The walk stops at the end HOB, at a HOB shorter than its header, or
// after MaxHobs HOBs, so a damaged list cannot make it loop or run away.
//
//   UINTN Count;
//   EFI_STATUS Status = WriteHobSummary (HobList, 4096, &Count);  // EFI_VOLUME_CORRUPTED if damaged
#pragma once

#include "Uefi/UefiBaseType.h"

namespace qemu {

EFI_STATUS WriteHobSummary(const VOID *HobList, UINTN MaxHobs, UINTN *Count);

}  // namespace qemu
