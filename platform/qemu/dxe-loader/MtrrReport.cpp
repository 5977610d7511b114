// The stand-in's MTRR report.
#include "platform/qemu/dxe-loader/MtrrReport.h"

#include "library/debug/DebugLib.h"

namespace qemu {

// Prints a saved set of MTRRs twice over, first register by register and then as the memory map
// they add up to. It works only on the settings passed in and reads no registers itself. The
// register lines come first, so they are still printed when the map does not fit its array.
VOID WriteMtrrReport(const MTRR_SETTINGS *Settings, UINT32 VariableCount, UINT8 Width) {
  DEBUG((DEBUG_INFO, "MTRR default type 0x%lX\n", Settings->MtrrDefType));
  for (UINTN Index = 0; Index < MTRR_NUMBER_OF_FIXED_MTRR; Index++) {
    DEBUG((DEBUG_INFO, "MTRR fixed 0x%X = 0x%016lX\n", mMtrrLibFixedMtrrTable[Index].Msr, Settings->Fixed.Mtrr[Index]));
  }
  for (UINT32 Index = 0; Index < VariableCount && Index < MTRR_NUMBER_OF_VARIABLE_MTRR; Index++) {
    const MTRR_VARIABLE_SETTING &Mtrr = Settings->Variables.Mtrr[Index];
    // Registers without the valid bit have no effect on memory and are skipped, but the others
    // keep their own index in the output.
    if ((Mtrr.Mask & MTRR_MASK_VALID) == 0) continue;
    DEBUG((DEBUG_INFO, "MTRR variable %d: base 0x%lX mask 0x%lX\n", Index, Mtrr.Base, Mtrr.Mask));
  }
  MTRR_MEMORY_RANGE Ranges[MTRR_NUMBER_OF_VARIABLE_MTRR * 2 + 90];
  UINTN Count = 0;
  if (MtrrEffectiveMap(Settings, VariableCount, Width, Ranges, sizeof Ranges / sizeof Ranges[0], &Count) !=
      RETURN_SUCCESS) {
    DEBUG((DEBUG_ERROR, "MTRR: the effective map does not fit the report\n"));
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    // The end is exclusive: base 0xA0000 with length 0x60000 prints as [0xA0000, 0x100000).
    DEBUG((DEBUG_INFO, "MTRR: %a [0x%lX, 0x%lX)\n", MtrrTypeName(Ranges[Index].Type), Ranges[Index].BaseAddress,
           Ranges[Index].BaseAddress + Ranges[Index].Length));
  }
}

}  // namespace qemu
