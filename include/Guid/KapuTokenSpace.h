// The token space of the system's configuration tokens that are reached by (space, ex number).
// The generated token header (config-store/tokens.txt through kapu-token-db) names the numbers.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gKapuTokenSpaceGuid = {
    0xA1AFF049, 0xFDEB, 0x442A, {0xB3, 0x20, 0x13, 0xAB, 0x4C, 0xB7, 0x2B, 0xBC}};
