// The PPI that marks permanent memory as installed (PI name); it has no interface.
#pragma once

#include "Pi/PiPeiCis.h"

inline constexpr EFI_GUID gEfiPeiMemoryDiscoveredPpiGuid = {
    0xF894643D, 0xC449, 0x42D1, {0x8E, 0xA8, 0x85, 0xBD, 0xD8, 0xC6, 0x5B, 0xDE}};
