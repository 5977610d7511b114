// The DXE loader PPI (PI layout): called with the HOB list at the end of PEI, never returns on
// success. The end-of-PEI PPI is installed by it.
#pragma once

#include "Pi/PiPeiCis.h"

inline constexpr EFI_GUID gEfiDxeIplPpiGuid = {
    0x0AE8CE5D, 0xE448, 0x4437, {0xA8, 0xD7, 0xEB, 0xF5, 0xF1, 0x94, 0xF7, 0x31}};
inline constexpr EFI_GUID gEfiEndOfPeiSignalPpiGuid = {
    0x605EA650, 0xC65C, 0x42E1, {0xBA, 0x80, 0x91, 0xA5, 0x2A, 0xB6, 0x18, 0xC6}};

struct EFI_DXE_IPL_PPI {
  EFI_STATUS(EFIAPI *Entry)(const EFI_DXE_IPL_PPI *This, EFI_PEI_SERVICES **PeiServices, EFI_PEI_HOB_POINTERS HobList);
};
