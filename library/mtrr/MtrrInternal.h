// Private to library/mtrr: the calculation apart from the hardware, so that host tests give it
// the machine they want.
#pragma once

#include "library/mtrr/MtrrLib.h"

inline constexpr UINTN MTRR_SCRATCH_SIZE = 0x4000;
inline constexpr UINTN MTRR_MAX_WORKING_RANGES = 66;
inline constexpr UINT64 MTRR_FIXED_END = 0x100000;

struct MTRR_MACHINE {
  UINT32 VariableCount;  // VCNT
  UINT8 Width;           // physical address bits
};

// Which registers a change touched.
struct MTRR_MODIFIED {
  BOOLEAN Fixed[MTRR_NUMBER_OF_FIXED_MTRR];
  BOOLEAN Variable[MTRR_NUMBER_OF_VARIABLE_MTRR];
};

// One variable MTRR as the calculation sees it.
struct MTRR_VARIABLE {
  UINT64 BaseAddress;
  UINT64 Length;
  UINT32 Type;
};

extern "C" {
// MtrrUncacheLowHole over Settings for Machine.
RETURN_STATUS MtrrCalculateHole(const MTRR_MACHINE *Machine, MTRR_SETTINGS *Settings, UINT64 Low, MTRR_HOLE *Hole,
                                MTRR_MODIFIED *Modified);
// MtrrApplyMemoryAttributes over Settings for Machine: on success Settings holds the new values
// and Modified the registers to write; on failure neither changes.
RETURN_STATUS MtrrCalculateAttributes(const MTRR_MACHINE *Machine, MTRR_SETTINGS *Settings, UINT64 BaseAddress,
                                      UINT64 Length, UINT32 Type, UINT32 ReservedForOs, MTRR_MODIFIED *Modified);

// Range lists: sorted, no overlaps, no equal neighbours, covering the space.
RETURN_STATUS RangesSetType(MTRR_MEMORY_RANGE *Ranges, UINTN *Count, UINTN Capacity, UINT64 Base, UINT64 Length,
                            UINT32 Type);
// The default type over [0, 2^Width) updated by the valid variable MTRRs: WB first, then the
// types other than WB and UC, then UC.
RETURN_STATUS MtrrRangeListUpdate(const MTRR_VARIABLE_SETTINGS *Variables, UINT32 VariableCount, UINT8 Width,
                                  UINT32 DefaultType, MTRR_MEMORY_RANGE *Ranges, UINTN Capacity, UINTN *Count);
// Sets of types as bits, for a span of a range list.
UINT8 RangesTypeBitsAt(const MTRR_MEMORY_RANGE *Ranges, UINTN Count, UINT64 Base, UINT64 Length, UINT8 *TypeCount);
UINT8 TypeBitsHighest(UINT8 Bits);

// The variable MTRRs for a whole working list (room for Capacity of them).
RETURN_STATUS MtrrCalculateVariables(UINT32 DefaultType, UINT64 A0, MTRR_MEMORY_RANGE *Ranges, UINTN RangeCount,
                                     MTRR_VARIABLE *Mtrrs, UINTN Capacity, UINTN *MtrrCount);
}
