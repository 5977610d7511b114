// The MTRR state and the effective map at level DEBUG_CACHE.
#include "library/debug/DebugLib.h"
#include "library/mtrr/MtrrInternal.h"

// Prints the default type and the raw registers first, then builds the effective map in a local
// array and prints it range by range. Variable registers get a line only when their valid bit is
// set, and a failed map leaves the heading with no rows below it.
extern "C" VOID MtrrDebugPrintAll(const MTRR_SETTINGS *Settings, UINT32 VariableCount, UINT8 Width) {
  // Images that drop DEBUG_CACHE messages skip the work of the map as well.
  if (!DebugPrintActive() || (gDebugImageSettings.LevelFilter && (gDebugImageSettings.LevelMask & DEBUG_CACHE) == 0)) {
    return;
  }
  DEBUG((DEBUG_CACHE, "MTRR Settings:\n"));
  DEBUG((DEBUG_CACHE, "=============\n"));
  DEBUG((DEBUG_CACHE, "MTRR Default Type: %016lx\n", Settings->MtrrDefType));
  for (UINTN Index = 0; Index < MTRR_NUMBER_OF_FIXED_MTRR; Index++) {
    DEBUG((DEBUG_CACHE, "Fixed MTRR[%02d]   : %016lx\n", Index, Settings->Fixed.Mtrr[Index]));
  }
  BOOLEAN Any = FALSE;
  for (UINT32 Index = 0; Index < VariableCount && Index < MTRR_NUMBER_OF_VARIABLE_MTRR; Index++) {
    const MTRR_VARIABLE_SETTING &Mtrr = Settings->Variables.Mtrr[Index];
    if ((Mtrr.Mask & MTRR_MASK_VALID) == 0) continue;
    Any = TRUE;
    DEBUG((DEBUG_CACHE, "Variable MTRR[%02d]: Base=%016lx Mask=%016lx\n", Index, Mtrr.Base, Mtrr.Mask));
  }
  if (!Any) DEBUG((DEBUG_CACHE, "Variable MTRR    : None.\n"));
  DEBUG((DEBUG_CACHE, "\n"));
  DEBUG((DEBUG_CACHE, "Memory Ranges:\n"));
  DEBUG((DEBUG_CACHE, "====================================\n"));
  // Big enough for the worst case: 32 variable registers add at most two boundaries each, 64 in
  // all, and the fixed area adds at most 11 * 8 = 88. That makes 153 ranges at most, within the
  // 154 entries here.
  MTRR_MEMORY_RANGE Ranges[MTRR_NUMBER_OF_VARIABLE_MTRR * 2 + 88 + 2];
  UINTN Count = 0;
  if (MtrrEffectiveMap(Settings, VariableCount, Width, Ranges, sizeof Ranges / sizeof Ranges[0], &Count) !=
      RETURN_SUCCESS) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    // The end is shown inclusive, so a range at 0x80000000 of length 0x80000000 prints as ending
    // at ffffffff.
    DEBUG((DEBUG_CACHE, "%a:%016lx-%016lx\n", MtrrTypeName(Ranges[Index].Type), Ranges[Index].BaseAddress,
           Ranges[Index].BaseAddress + Ranges[Index].Length - 1));
  }
}
