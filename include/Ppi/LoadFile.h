// The PEI load-file PPI (PI layout): loads a module file and gives its entry point.
#pragma once

// The interface tables keep their parameter lists wrapped under each member (clang-format 14
// would move them onto a line of their own).
// clang-format off

#include "Pi/PiPeiCis.h"

inline constexpr EFI_GUID gEfiPeiLoadFilePpiGuid = {
    0xB9E0ABFE, 0x5979, 0x4914, {0x97, 0x7F, 0x6D, 0xEE, 0x78, 0xC2, 0x78, 0xA6}};

struct EFI_PEI_LOAD_FILE_PPI {
  EFI_STATUS(EFIAPI *LoadFile)(const EFI_PEI_LOAD_FILE_PPI *This, EFI_PEI_FILE_HANDLE FileHandle,
                               EFI_PHYSICAL_ADDRESS *ImageAddress, UINT64 *ImageSize,
                               EFI_PHYSICAL_ADDRESS *EntryPoint, UINT32 *AuthenticationState);
};
// clang-format on
