// Private to library/network and its tests.
#pragma once

#include "Protocol/DevicePath.h"
#include "library/network/NetworkLib.h"

// The handle's device path, NULL when it has none (or Handle is NULL).
EFI_DEVICE_PATH_PROTOCOL *NetDevicePathOfHandle(EFI_HANDLE Handle);

// NetMediaStateQuery with the build's choice spelled out: WaitWhileNotReady re-reads a state
// of EFI_NOT_READY every 100 ms for up to Timeout (when Timeout is at least one second).
EFI_STATUS NetMediaStateRead(EFI_HANDLE ServiceHandle, UINT64 Timeout, BOOLEAN WaitWhileNotReady,
                             EFI_STATUS *MediaState);
