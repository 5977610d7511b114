// EFI_DRIVER_HEALTH_PROTOCOL: a driver reports the health of itself and of the controllers it
// manages, with messages (HII strings) and a form for configuration, and repairs a controller on
// request, telling its progress through a callback.
//
//   EFI_DRIVER_HEALTH_STATUS Health;
//   Health->GetHealthStatus (Health, Controller, NULL, &Health, &Messages, &FormHiiHandle);
//   if (Health == EfiDriverHealthStatusRepairRequired) Health->Repair (Health, Controller, NULL, Notify);
#pragma once

#include "Protocol/Hii.h"
#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiDriverHealthProtocolGuid = {
    0x2A534210, 0x9280, 0x41D8, {0xAE, 0x79, 0xCA, 0xDA, 0x01, 0xA2, 0xB1, 0x27}};

enum EFI_DRIVER_HEALTH_STATUS : UINT32 {
  EfiDriverHealthStatusHealthy,
  EfiDriverHealthStatusRepairRequired,
  EfiDriverHealthStatusConfigurationRequired,
  EfiDriverHealthStatusFailed,
  EfiDriverHealthStatusReconnectRequired,
  EfiDriverHealthStatusRebootRequired,
};

struct EFI_DRIVER_HEALTH_HII_MESSAGE {
  EFI_HII_HANDLE HiiHandle;  // NULL ends a message list
  EFI_STRING_ID StringId;
  UINT64 MessageCode;
};
static_assert(sizeof(EFI_DRIVER_HEALTH_HII_MESSAGE) == 24, "driver health message");

struct EFI_DRIVER_HEALTH_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_REPAIR_NOTIFY)(UINTN Value, UINTN Limit);
// MessageList and FormHiiHandle may be NULL; a returned message list is pool the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_GET_HEALTH_STATUS)(EFI_DRIVER_HEALTH_PROTOCOL *This,
                                                                EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
                                                                EFI_DRIVER_HEALTH_STATUS *HealthStatus,
                                                                EFI_DRIVER_HEALTH_HII_MESSAGE **MessageList,
                                                                EFI_HII_HANDLE *FormHiiHandle);
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_REPAIR)(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                                     EFI_HANDLE ChildHandle,
                                                     EFI_DRIVER_HEALTH_REPAIR_NOTIFY RepairNotify);

struct EFI_DRIVER_HEALTH_PROTOCOL {
  EFI_DRIVER_HEALTH_GET_HEALTH_STATUS GetHealthStatus;
  EFI_DRIVER_HEALTH_REPAIR Repair;
};
static_assert(sizeof(EFI_DRIVER_HEALTH_PROTOCOL) == 16, "driver health protocol");
