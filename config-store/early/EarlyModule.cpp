// ConfigStoreEarly's image: its caller id for status codes is its file name.
#include "Uefi/UefiBaseType.h"

extern const EFI_GUID gPeiModuleCallerId = {
    0x9B3ADA4F, 0xAE56, 0x4C24, {0x8D, 0xEA, 0xF0, 0x3B, 0x75, 0x58, 0xAE, 0x50}};
