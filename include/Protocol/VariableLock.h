// VARIABLE_LOCK_PROTOCOL: asks the variable service to make a variable read-only once the end of
// the DXE phase is signalled (event group gEfiEndOfDxeEventGroupGuid). Before that, requests are
// collected and the variable may still be written; afterwards SetVariable of a locked variable
// answers EFI_WRITE_PROTECTED and RequestToLock answers EFI_ACCESS_DENIED.
//
//   VARIABLE_LOCK_PROTOCOL *Lock;
//   if (!EFI_ERROR (gBS->LocateProtocol (&gVariableLockProtocolGuid, NULL, (VOID **)&Lock))) {
//     Lock->RequestToLock (Lock, u"MySetting", &gMyVendorGuid);
//   }
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gVariableLockProtocolGuid = {
    0xCD3D0A05, 0x9E24, 0x437C, {0xA8, 0x91, 0x1E, 0xE0, 0x53, 0xDB, 0x76, 0x38}};

struct VARIABLE_LOCK_PROTOCOL;

// EFI_INVALID_PARAMETER for a NULL or empty name or a NULL GUID.
typedef EFI_STATUS(EFIAPI *VARIABLE_LOCK_REQUEST_TO_LOCK)(const VARIABLE_LOCK_PROTOCOL *This,
                                                          const CHAR16 *VariableName, const EFI_GUID *VendorGuid);

struct VARIABLE_LOCK_PROTOCOL {
  VARIABLE_LOCK_REQUEST_TO_LOCK RequestToLock;
};
static_assert(sizeof(VARIABLE_LOCK_PROTOCOL) == 8, "variable lock protocol");
