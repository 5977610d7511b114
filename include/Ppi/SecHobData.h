// SEC's HOB-data PPI (PI layout): HOBs that SEC wants added to the HOB list.
#pragma once

#include "Pi/PiPeiCis.h"

inline constexpr EFI_GUID gEfiSecHobDataPpiGuid = {
    0x3EBDAF20, 0x6667, 0x40D8, {0xB4, 0xEE, 0xF5, 0x99, 0x9A, 0xC1, 0xB7, 0x1F}};

struct EFI_SEC_HOB_DATA_PPI {
  EFI_STATUS(EFIAPI *GetHobs)(const EFI_SEC_HOB_DATA_PPI *This, EFI_HOB_GENERIC_HEADER **HobList);
};
