// The two drivers of the firmware-volume probe share the protocol the late one waits for.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gFvProbeProtocolGuid = {
    0x21105C01, 0xF29A, 0x4E9C, {0x99, 0x0E, 0x17, 0xF5, 0xBC, 0x9D, 0x8E, 0x9F}};
