// EFI_STATUS_CODE_PROTOCOL (PI): the DXE-phase entry of status-code reporting. A report names
// its kind in the low byte of Type (progress, error, debug), a class/subclass/operation Value,
// the caller's GUID and, optionally, extended data behind an EFI_STATUS_CODE_DATA header.
//
//   EFI_STATUS_CODE_PROTOCOL *StatusCode;
//   gBS->LocateProtocol (&gEfiStatusCodeRuntimeProtocolGuid, NULL, (VOID **)&StatusCode);
//   StatusCode->ReportStatusCode (EFI_PROGRESS_CODE, Value, 0, &gMyFileGuid, NULL);
#pragma once

#include "Pi/PiPeiCis.h"

inline constexpr EFI_GUID gEfiStatusCodeRuntimeProtocolGuid = {
    0xD2B2B828, 0x0826, 0x48A7, {0xB3, 0xDF, 0x98, 0x3C, 0x00, 0x60, 0x24, 0xF0}};

// CallerId and Data may be NULL.
typedef EFI_STATUS(EFIAPI *EFI_REPORT_STATUS_CODE)(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                                   UINT32 Instance, const EFI_GUID *CallerId,
                                                   const EFI_STATUS_CODE_DATA *Data);

struct EFI_STATUS_CODE_PROTOCOL {
  EFI_REPORT_STATUS_CODE ReportStatusCode;
};
static_assert(sizeof(EFI_STATUS_CODE_PROTOCOL) == 8, "status code protocol");
