// Driver diagnostics protocols (the older one and version 2): identifiers. The member records
// are added with the commands that call them.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiDriverDiagnosticsProtocolGuid = {
    0x0784924F, 0xE296, 0x11D4, {0x9A, 0x49, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID gEfiDriverDiagnostics2ProtocolGuid = {
    0x4D330321, 0x025F, 0x4AAC, {0x90, 0xD8, 0x5E, 0xD9, 0x00, 0x17, 0x3B, 0x63}};
