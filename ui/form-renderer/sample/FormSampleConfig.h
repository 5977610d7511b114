// Private to the sample: its storage as configuration strings.
#pragma once

#include "Protocol/HiiConfigAccess.h"

// The configuration access of the sample's driver handle; DevicePath is that handle's path.
EFI_HII_CONFIG_ACCESS_PROTOCOL *FormSampleConfigAccess(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
// Forgets the in-memory password (the driver stops).
VOID FormSampleForgetPassword();
// Set by the driver: the package list whose strings the callbacks write.
VOID FormSampleSetHiiHandle(EFI_HII_HANDLE Handle);
