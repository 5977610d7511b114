// The PEI progress-code PPI (PI layout): the status-code router's entry for ReportStatusCode.
#pragma once

// The interface tables keep their parameter lists wrapped under each member (clang-format 14
// would move them onto a line of their own).
// clang-format off

#include "Pi/PiPeiCis.h"

inline constexpr EFI_GUID gEfiPeiStatusCodePpiGuid = {
    0x229832D3, 0x7A30, 0x4B36, {0xB8, 0x27, 0xF4, 0x0C, 0xB7, 0xD4, 0x54, 0x36}};

struct EFI_PEI_PROGRESS_CODE_PPI {
  EFI_STATUS(EFIAPI *ReportStatusCode)(const EFI_PEI_SERVICES **PeiServices, EFI_STATUS_CODE_TYPE Type,
                                       EFI_STATUS_CODE_VALUE Value, UINT32 Instance, const EFI_GUID *CallerId,
                                       const EFI_STATUS_CODE_DATA *Data);
};
// clang-format on
