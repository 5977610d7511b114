// Driver diagnostics protocols (the older one and version 2): identifiers and the member record
// both versions share.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiDriverDiagnosticsProtocolGuid = {
    0x0784924F, 0xE296, 0x11D4, {0x9A, 0x49, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID gEfiDriverDiagnostics2ProtocolGuid = {
    0x4D330321, 0x025F, 0x4AAC, {0x90, 0xD8, 0x5E, 0xD9, 0x00, 0x17, 0x3B, 0x63}};

typedef UINT32 EFI_DRIVER_DIAGNOSTIC_TYPE;
#define EfiDriverDiagnosticTypeStandard 0
#define EfiDriverDiagnosticTypeExtended 1
#define EfiDriverDiagnosticTypeManufacturing 2
#define EfiDriverDiagnosticTypeCancel 3

// Both versions share one layout; the first speaks ISO 639-2 languages, the second RFC 4646.
struct EFI_DRIVER_DIAGNOSTICS_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_DIAGNOSTICS_RUN_DIAGNOSTICS)(EFI_DRIVER_DIAGNOSTICS_PROTOCOL *This,
                                                                   EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
                                                                   EFI_DRIVER_DIAGNOSTIC_TYPE DiagnosticType,
                                                                   CHAR8 *Language, EFI_GUID **ErrorType,
                                                                   UINTN *BufferSize, CHAR16 **Buffer);

struct EFI_DRIVER_DIAGNOSTICS_PROTOCOL {
  EFI_DRIVER_DIAGNOSTICS_RUN_DIAGNOSTICS RunDiagnostics;
  CHAR8 *SupportedLanguages;
};
typedef EFI_DRIVER_DIAGNOSTICS_PROTOCOL EFI_DRIVER_DIAGNOSTICS2_PROTOCOL;
static_assert(sizeof(EFI_DRIVER_DIAGNOSTICS_PROTOCOL) == 16, "driver diagnostics");
