// The PEI security PPI (PI layout): decides whether a module file may run.
#pragma once

// The interface tables keep their parameter lists wrapped under each member (clang-format 14
// would move them onto a line of their own).
// clang-format off

#include "Pi/PiPeiCis.h"

inline constexpr EFI_GUID gEfiPeiSecurity2PpiGuid = {
    0xDCD0BE23, 0x9586, 0x40F4, {0xB6, 0x43, 0x06, 0x52, 0x2C, 0xED, 0x4E, 0xDE}};

struct EFI_PEI_SECURITY2_PPI {
  EFI_STATUS(EFIAPI *AuthenticationState)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_SECURITY2_PPI *This,
                                          UINT32 AuthenticationStatus, EFI_PEI_FV_HANDLE FvHandle,
                                          EFI_PEI_FILE_HANDLE FileHandle, BOOLEAN *DeferExecution);
};
// clang-format on
