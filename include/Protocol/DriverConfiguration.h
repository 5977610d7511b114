// Driver configuration protocols (the older one and version 2): identifiers. The member records
// are added with the commands that call them.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiDriverConfigurationProtocolGuid = {
    0x107A772B, 0xD5E1, 0x11D4, {0x9A, 0x46, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID gEfiDriverConfiguration2ProtocolGuid = {
    0xBFD7DC1D, 0x24F1, 0x40D9, {0x82, 0xE7, 0x2E, 0x09, 0xBB, 0x6B, 0x4E, 0xBE}};
