// The driver-override protocols ConnectController consults before the driver bindings:
// the platform's override and a bus driver's override for its controllers.
#pragma once

// The interface tables keep their parameter lists wrapped under each member (clang-format 14
// would move them onto a line of their own).
// clang-format off

#include "Protocol/DevicePath.h"
#include "Uefi/UefiTables.h"

inline constexpr EFI_GUID gEfiPlatformDriverOverrideProtocolGuid = {
    0x6B30C738, 0xA391, 0x11D4, {0x9A, 0x3B, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID gEfiBusSpecificDriverOverrideProtocolGuid = {
    0x3BC1B285, 0x8A15, 0x4A82, {0xAA, 0xBF, 0x4D, 0x7D, 0x13, 0xFB, 0x32, 0x65}};

// GetDriver walks the list: start with *DriverImageHandle = NULL, each call returns the next
// image handle, EFI_NOT_FOUND after the last.
struct EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL {
  EFI_STATUS(EFIAPI *GetDriver)(EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                EFI_HANDLE *DriverImageHandle);
  EFI_STATUS(EFIAPI *GetDriverPath)(EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                    EFI_DEVICE_PATH_PROTOCOL **DriverImagePath);
  EFI_STATUS(EFIAPI *DriverLoaded)(EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                   EFI_DEVICE_PATH_PROTOCOL *DriverImagePath, EFI_HANDLE DriverImageHandle);
};
static_assert(sizeof(EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL) == 24, "platform driver override");

struct EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL {
  EFI_STATUS(EFIAPI *GetDriver)(EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL *This, EFI_HANDLE *DriverImageHandle);
};
static_assert(sizeof(EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL) == 8, "bus specific driver override");
// clang-format on
