// SEC's temporary-RAM PPIs (PI layouts): migration of temporary RAM into permanent memory, and
// the signal that temporary RAM is no longer used.
#pragma once

// The interface tables keep their parameter lists wrapped under each member (clang-format 14
// would move them onto a line of their own).
// clang-format off

#include "Pi/PiPeiCis.h"

inline constexpr EFI_GUID gEfiTemporaryRamSupportPpiGuid = {
    0xDBE23AA9, 0xA345, 0x4B97, {0x85, 0xB6, 0xB2, 0x26, 0xF1, 0x61, 0x73, 0x89}};
inline constexpr EFI_GUID gEfiTemporaryRamDonePpiGuid = {
    0xCEAB683C, 0xEC56, 0x4A2D, {0xA9, 0x06, 0x40, 0x53, 0xFA, 0x4E, 0x9C, 0x16}};

struct EFI_PEI_TEMPORARY_RAM_SUPPORT_PPI {
  EFI_STATUS(EFIAPI *TemporaryRamMigration)(const EFI_PEI_SERVICES **PeiServices,
                                            EFI_PHYSICAL_ADDRESS TemporaryMemoryBase,
                                            EFI_PHYSICAL_ADDRESS PermanentMemoryBase, UINTN CopySize);
};

struct EFI_PEI_TEMPORARY_RAM_DONE_PPI {
  EFI_STATUS(EFIAPI *TemporaryRamDone)();
};
// clang-format on
