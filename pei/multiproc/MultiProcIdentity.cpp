// MultiProcEarly's file name, its caller id in status codes.
#include "Uefi/UefiBaseType.h"

extern const EFI_GUID gPeiModuleCallerId = {
    0x4B7C2E91, 0x6A3D, 0x4F85, {0xB0, 0xC2, 0x8E, 0x1D, 0x5A, 0x93, 0xF7, 0x60}};
