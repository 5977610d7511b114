// SignalHubEarly's file name, its caller id in status codes.
#include "Uefi/UefiBaseType.h"

extern const EFI_GUID gPeiModuleCallerId = {
    0x9B5B0C54, 0x0A57, 0x4E8C, {0x9D, 0x51, 0x6C, 0x2E, 0x1A, 0x07, 0xF3, 0xB2}};
