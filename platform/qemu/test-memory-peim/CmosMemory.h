// RAM sizes QEMU reports in CMOS: below 4 GiB ((0x35:0x34) x 64 KiB + 16 MiB) and above 4 GiB
// ((0x5D:0x5C:0x5B) x 64 KiB), and the permanent memory the test PEIM installs from them.
#pragma once

#include "Uefi/UefiBaseType.h"

namespace qemu {

typedef UINT8 (*CMOS_READER)(UINT8 Register);

UINT32 CmosLowMemorySize(CMOS_READER Read);
UINT64 CmosHighMemorySize(CMOS_READER Read);

// The top 64 MiB of RAM below 4 GiB, never below the end of the DXE volume. FALSE when the
// machine has too little RAM for that.
BOOLEAN ChoosePermanentMemory(UINT32 LowMemorySize, EFI_PHYSICAL_ADDRESS *Base, UINT64 *Length);

}  // namespace qemu
