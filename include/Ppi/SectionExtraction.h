// The decompression PPI and the GUIDed-section extraction PPIs (PI layouts); an extraction PPI
// is named by the section-definition GUID it handles.
#pragma once

// The interface tables keep their parameter lists wrapped under each member (clang-format 14
// would move them onto a line of their own).
// clang-format off

#include "Pi/PiPeiCis.h"

inline constexpr EFI_GUID gEfiPeiDecompressPpiGuid = {
    0x1A36E4E7, 0xFAB6, 0x476A, {0x8E, 0x75, 0x69, 0x5A, 0x05, 0x76, 0xFD, 0xD7}};

struct EFI_PEI_DECOMPRESS_PPI {
  EFI_STATUS(EFIAPI *Decompress)(const EFI_PEI_DECOMPRESS_PPI *This, const EFI_COMPRESSION_SECTION *InputSection,
                                 VOID **OutputBuffer, UINTN *OutputSize);
};

struct EFI_PEI_GUIDED_SECTION_EXTRACTION_PPI {
  EFI_STATUS(EFIAPI *ExtractSection)(const EFI_PEI_GUIDED_SECTION_EXTRACTION_PPI *This, const VOID *InputSection,
                                     VOID **OutputBuffer, UINTN *OutputSize, UINT32 *AuthenticationStatus);
};
// clang-format on
