// Memory-type range registers: all of them read or written at once, one range set to a cache
// type with the fewest variable MTRRs, and the effective memory map they give.
//
//   MTRR_SETTINGS All;
//   MtrrReadAll (&All);                     // ... change All ...
//   MtrrWriteAll (&All);
//   Status = MtrrApplyMemoryAttributes (NULL, 0x80000000, 0x80000000, CacheUncacheable);
//
// MtrrApplyMemoryAttributes (NULL, ...) works on the hardware; given a settings record it works
// on that record instead (the machine's register count and address width still come from the
// processor). Two variable MTRRs stay free for the operating system unless a caller asks for
// them with MtrrApplyMemoryAttributesReserving.
#pragma once

#include "Uefi/UefiBaseType.h"

// The return statuses this library answers with (the same values as the EFI ones).
#ifndef RETURN_UNSUPPORTED
#define RETURN_UNSUPPORTED EFI_UNSUPPORTED
#endif
#ifndef RETURN_INVALID_PARAMETER
#define RETURN_INVALID_PARAMETER EFI_INVALID_PARAMETER
#endif
#ifndef RETURN_OUT_OF_RESOURCES
#define RETURN_OUT_OF_RESOURCES EFI_OUT_OF_RESOURCES
#endif
#ifndef RETURN_ALREADY_STARTED
#define RETURN_ALREADY_STARTED EFI_ALREADY_STARTED
#endif

enum MTRR_MEMORY_CACHE_TYPE : UINT32 {
  CacheUncacheable = 0,
  CacheWriteCombining = 1,
  CacheWriteThrough = 4,
  CacheWriteProtected = 5,
  CacheWriteBack = 6,
};

inline constexpr UINT32 MSR_IA32_MTRRCAP = 0xFE;
inline constexpr UINT32 MSR_IA32_MTRR_DEF_TYPE = 0x2FF;
inline constexpr UINT32 MSR_IA32_MTRR_PHYSBASE0 = 0x200;
inline constexpr UINT64 MTRR_DEF_TYPE_FIXED_ENABLE = 1ULL << 10;
inline constexpr UINT64 MTRR_DEF_TYPE_ENABLE = 1ULL << 11;
inline constexpr UINT64 MTRR_MASK_VALID = 1ULL << 11;
inline constexpr UINTN MTRR_NUMBER_OF_FIXED_MTRR = 11;
inline constexpr UINTN MTRR_NUMBER_OF_VARIABLE_MTRR = 32;
inline constexpr UINT32 MTRR_RESERVED_FOR_OS = 2;

struct MTRR_FIXED_SETTINGS {
  UINT64 Mtrr[MTRR_NUMBER_OF_FIXED_MTRR];
};
struct MTRR_VARIABLE_SETTING {
  UINT64 Base;
  UINT64 Mask;
};
struct MTRR_VARIABLE_SETTINGS {
  MTRR_VARIABLE_SETTING Mtrr[MTRR_NUMBER_OF_VARIABLE_MTRR];
};
struct MTRR_SETTINGS {
  MTRR_FIXED_SETTINGS Fixed;
  MTRR_VARIABLE_SETTINGS Variables;
  UINT64 MtrrDefType;
};
static_assert(sizeof(MTRR_SETTINGS) == 11 * 8 + 32 * 16 + 8, "MTRR settings record");

struct MTRR_MEMORY_RANGE {
  UINT64 BaseAddress;
  UINT64 Length;
  UINT32 Type;
};
static_assert(sizeof(MTRR_MEMORY_RANGE) == 24, "MTRR range record");

struct MTRR_FIXED_ENTRY {
  UINT32 Msr;
  UINT32 BaseAddress;
  UINT32 Length;  // of one of the MSR's eight byte-ranges
};
extern "C" const MTRR_FIXED_ENTRY mMtrrLibFixedMtrrTable[MTRR_NUMBER_OF_FIXED_MTRR];

extern "C" {
// "UC", "WC", "R*", "R*", "WT", "WP", "WB", "R*" by type number.
const CHAR8 *MtrrTypeName(UINT32 Type);

BOOLEAN MtrrFeatureAvailable();
UINT32 ReadVariableMtrrCount();
// Physical address width from CPUID 0x80000008 (36 without that leaf).
UINT8 MtrrPhysicalAddressWidth();
VOID MtrrReadAll(MTRR_SETTINGS *Settings);
VOID MtrrWriteAll(const MTRR_SETTINGS *Settings);

RETURN_STATUS MtrrApplyMemoryAttributes(MTRR_SETTINGS *Settings, UINT64 BaseAddress, UINT64 Length, UINT32 Type);
RETURN_STATUS MtrrApplyMemoryAttributesReserving(MTRR_SETTINGS *Settings, UINT64 BaseAddress, UINT64 Length,
                                                 UINT32 Type, UINT32 ReservedForOs);

// Where an uncached hole below 4 GiB begins, and whether it took the MTRRs kept for the OS.
struct MTRR_HOLE {
  UINT64 From;
  BOOLEAN ReservedUsed;
};
// Makes [Low, 4 GiB) uncacheable in the hardware: exactly, with the firmware's MTRRs or, when
// they do not suffice, with the two kept for the OS as well; failing that from the nearest lower
// boundary that fits (Hole->From).
RETURN_STATUS MtrrUncacheLowHole(UINT64 Low, MTRR_HOLE *Hole);

// The effective map of Settings (default type, then the valid variable MTRRs of VariableCount
// slots, then the fixed byte-ranges when they are enabled), merged and sorted, over
// [0, 2^Width). RETURN_BUFFER_TOO_SMALL when Capacity ranges do not hold it.
RETURN_STATUS MtrrEffectiveMap(const MTRR_SETTINGS *Settings, UINT32 VariableCount, UINT8 Width,
                               MTRR_MEMORY_RANGE *Ranges, UINTN Capacity, UINTN *Count);
// The MTRR state and effective map at level DEBUG_CACHE.
VOID MtrrDebugPrintAll(const MTRR_SETTINGS *Settings, UINT32 VariableCount, UINT8 Width);
}
