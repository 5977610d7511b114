// Fixed addresses of the QEMU flash image and of the firmware's low memory, shared by the SEC
// stand-in and the test modules of this platform.
//
//   flash (2 MiB at 0xFFE00000): [PEI volume][DXE volume, used part][SEC block, last 64 KiB]
//   RAM: page tables 0x800000, temporary RAM 0x810000 ([stack][heap]), PEI volume 0x820000,
//        DXE volume 0x900000, permanent memory at or above 0x1400000.
#pragma once

#include "Uefi/UefiBaseType.h"

namespace qemu {

inline constexpr UINT64 kFlashBase = 0xFFE00000;
inline constexpr UINT64 kFlashPeiVolume = kFlashBase;  // flash offset 0
inline constexpr UINT64 kFlashPeiVolumeSpace = 0xE0000;
inline constexpr UINT64 kFlashDxeVolume = kFlashBase + 0xE0000;  // right behind the PEI space
inline constexpr UINT64 kSecBlockBase = 0xFFFF0000;
inline constexpr UINT64 kFlashDxeVolumeSpace = kSecBlockBase - kFlashDxeVolume;

inline constexpr UINT64 kPageTables = 0x800000;
inline constexpr UINT64 kSecScratchPage = 0x807000;  // SEC's record of the self-test result
inline constexpr UINT64 kTemporaryRamBase = 0x810000;
inline constexpr UINT64 kTemporaryRamSize = 0x10000;
inline constexpr UINT64 kStackBase = kTemporaryRamBase;
inline constexpr UINT64 kStackSize = 0x8000;
inline constexpr UINT64 kPeiHeapBase = kStackBase + kStackSize;
inline constexpr UINT64 kPeiHeapSize = kTemporaryRamSize - kStackSize;
inline constexpr UINT64 kPeiVolumeBase = 0x820000;
inline constexpr UINT64 kPeiVolumeSpace = 0xE0000;
inline constexpr UINT64 kDxeVolumeBase = 0x900000;
inline constexpr UINT64 kDxeVolumeSpace = 0xB00000;
inline constexpr UINT64 kLowestPermanentMemory = 0x1400000;

inline constexpr UINT32 kStackFillPattern = 0x5AA55AA5;

// isa-debug-exit at port 0xF4: QEMU exits with status (value << 1) | 1.
inline constexpr UINT16 kDebugExitPort = 0xF4;
inline constexpr UINT32 kExitSuccess = 0x10;  // exit status 33
inline constexpr UINT32 kExitFailure = 0x01;  // exit status 3

static_assert(kPeiHeapBase + kPeiHeapSize == kTemporaryRamBase + kTemporaryRamSize, "[stack][heap], no hole");
static_assert(kTemporaryRamBase + kTemporaryRamSize <= kPeiVolumeBase, "temporary RAM below the PEI volume");
static_assert(kPeiVolumeBase + kPeiVolumeSpace <= kDxeVolumeBase, "PEI volume below the DXE volume");
static_assert(kDxeVolumeBase + kDxeVolumeSpace <= kLowestPermanentMemory, "DXE volume below permanent memory");

}  // namespace qemu
