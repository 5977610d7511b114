// The PEI status-code handler PPI (PI layout): registers functions that receive every status code
// the status-code router sees.
#pragma once

// clang-format off

#include "Pi/PiPeiCis.h"

inline constexpr EFI_GUID gEfiPeiRscHandlerPpiGuid = {
    0x0065D394, 0x9951, 0x4144, {0x82, 0xA3, 0x0A, 0xFC, 0x85, 0x79, 0xC2, 0x51}};

typedef EFI_STATUS(EFIAPI *EFI_PEI_RSC_HANDLER_CALLBACK)(const EFI_PEI_SERVICES **PeiServices,
                                                         EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                                         UINT32 Instance, const EFI_GUID *CallerId,
                                                         const EFI_STATUS_CODE_DATA *Data);

struct EFI_PEI_RSC_HANDLER_PPI {
  EFI_STATUS(EFIAPI *Register)(EFI_PEI_RSC_HANDLER_CALLBACK Callback);
  EFI_STATUS(EFIAPI *Unregister)(EFI_PEI_RSC_HANDLER_CALLBACK Callback);
};
static_assert(sizeof(EFI_PEI_RSC_HANDLER_PPI) == 16, "two members");
// clang-format on
