// Whole-path operations, delegated to the platform's device-path utilities and to-text
// protocols, each located on first use.
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/uefi/UefiLib.h"

namespace {

// Both pointers are cached across calls, null meaning not located yet. constinit guarantees that
// they need no code at start-up, so they are valid before any constructor runs.
constinit EFI_DEVICE_PATH_UTILITIES_PROTOCOL *mDevicePathLibDevicePathUtilities = nullptr;
constinit EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *mDevicePathToText = nullptr;

}  // namespace

extern "C" {

EFI_DEVICE_PATH_UTILITIES_PROTOCOL *DevicePathUtilities() {
  // Only a successful lookup is kept: after a failure the next call searches again and asserts
  // again.
  if (mDevicePathLibDevicePathUtilities == nullptr) {
    mDevicePathLibDevicePathUtilities =
        (EFI_DEVICE_PATH_UTILITIES_PROTOCOL *)LocateProtocolOrNull(&gEfiDevicePathUtilitiesProtocolGuid);
    ASSERT_NOT_NULL(mDevicePathLibDevicePathUtilities);
  }
  return mDevicePathLibDevicePathUtilities;
}

// Makes the next use of each protocol locate it afresh, needed once the cached pointers may no
// longer be valid.
VOID UefiLibForgetProtocols() {
  mDevicePathLibDevicePathUtilities = nullptr;
  mDevicePathToText = nullptr;
}

// Gives the path installed on the handle, not a copy, so the caller must not free or change it.
// Null covers both a null handle and one without a device path.
EFI_DEVICE_PATH_PROTOCOL *DevicePathOfHandle(EFI_HANDLE Handle) {
  if (Handle == nullptr) {
    return nullptr;
  }
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Interface);
  return EFI_ERROR(Status) ? nullptr : (EFI_DEVICE_PATH_PROTOCOL *)Interface;
}

UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == nullptr) {
    return 0;
  }
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL *Utilities = DevicePathUtilities();
  // A missing protocol gives 0, the same answer as a null path.
  return Utilities != nullptr ? Utilities->GetDevicePathSize(DevicePath) : 0;
}

// The copy comes from pool memory and belongs to the caller, who frees it.
EFI_DEVICE_PATH_PROTOCOL *DevicePathDuplicate(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == nullptr) {
    return nullptr;
  }
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL *Utilities = DevicePathUtilities();
  return Utilities != nullptr ? Utilities->DuplicateDevicePath(DevicePath) : nullptr;
}

EFI_DEVICE_PATH_PROTOCOL *DevicePathAppend(const EFI_DEVICE_PATH_PROTOCOL *First,
                                           const EFI_DEVICE_PATH_PROTOCOL *Second) {
  // Null paths are passed on deliberately: UEFI defines appending to a null path as a copy of the
  // other one. BuildFileDevicePath relies on this when it has no device handle.
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL *Utilities = DevicePathUtilities();
  return Utilities != nullptr ? Utilities->AppendDevicePath(First, Second) : nullptr;
}

CHAR16 *DevicePathToTextAlloc(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts) {
  if (DevicePath == nullptr) {
    return nullptr;
  }
  if (mDevicePathToText == nullptr) {
    mDevicePathToText = (EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *)LocateProtocolOrNull(&gEfiDevicePathToTextProtocolGuid);
  }
  // Unlike the utilities protocol, a missing to-text protocol raises no assertion here; callers
  // must be ready for null. Text that is returned is theirs to free.
  if (mDevicePathToText == nullptr) {
    return nullptr;
  }
  return mDevicePathToText->ConvertDevicePathToText(DevicePath, DisplayOnly, AllowShortcuts);
}

}  // extern "C"
