// SignalSinkEarly's file name, its caller id in status codes.
#include "Uefi/UefiBaseType.h"

extern const EFI_GUID gPeiModuleCallerId = {
    0x3D7E6F19, 0x84C2, 0x4B0A, {0xA5, 0xE3, 0x2F, 0x91, 0xC8, 0xD0, 0x4B, 0x67}};
