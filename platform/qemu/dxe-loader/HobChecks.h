// The stand-in's checks of the HOB list DXE would receive, on what a sound list must be rather
// than on the arithmetic that built it: the list ends within its bound; no two resource
// descriptors overlap; every memory allocation lies in described memory; the stack lies in the
// PEI memory of the hand-off HOB; the DXE volume has its FV HOB. Then the RAM it describes:
//   "RAM: 0x1FF9F000 bytes below 4 GiB, 0x0 above"
// A broken rule is named ("HOB check: ...") and answered with EFI_VOLUME_CORRUPTED.
//
//   if (EFI_ERROR (CheckHobList (HobList, 4096))) { ... the run fails ... }
#pragma once

#include "Uefi/UefiBaseType.h"

namespace qemu {

inline constexpr UINT64 kExpectedFvBase = 0x900000;
inline constexpr UINT64 kExpectedFvLength = 0xB00000;

EFI_STATUS CheckHobList(const VOID *HobList, UINTN MaxHobs);

// The bytes from the hand-off HOB to the end of the end HOB; 0 for a list without an end within
// MaxHobs HOBs.
UINTN HobListLength(const VOID *HobList, UINTN MaxHobs);

}  // namespace qemu
