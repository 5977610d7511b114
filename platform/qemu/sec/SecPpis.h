// The PPIs the SEC stand-in hands to the PEI foundation, and the list that carries them. The list,
// its GUIDs and the interfaces are constant data in flash, never on SEC's stack: the foundation
// keeps pointing at them after it leaves temporary RAM.
#pragma once

// The interface tables keep their parameter lists wrapped under each member (clang-format 14
// would move them onto a line of their own).
// clang-format off

#include "Pi/PiPeiCis.h"

namespace qemu {

// Self-test result of the boot processor, as SEC platform information reports it.
struct SEC_PLATFORM_INFORMATION_RECORD {
  UINT32 Bist;
};
static_assert(sizeof(SEC_PLATFORM_INFORMATION_RECORD) == 4, "platform information record");

struct SEC_PLATFORM_INFORMATION_PPI {
  EFI_STATUS(EFIAPI *PlatformInformation)(const EFI_PEI_SERVICES **PeiServices, UINT64 *StructureSize,
                                          SEC_PLATFORM_INFORMATION_RECORD *Record);
};

// Where SEC keeps the self-test result (written once before the foundation runs).
UINT32 *SecBistRecord();

// Terminated list: temporary-RAM done, SEC platform information.
extern const EFI_PEI_PPI_DESCRIPTOR gSecPpiList[2];

}  // namespace qemu
// clang-format on
