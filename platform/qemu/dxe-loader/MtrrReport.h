// The stand-in's report of the MTRRs DXE would find:
//   "MTRR default type 0xC06"
//   "MTRR fixed 0x250 = 0x0606060606060606" (the eleven fixed registers)
//   "MTRR variable 0: base 0x20000000 mask 0xFE0000800" (each valid variable register)
//   "MTRR: UC [0x20000000, 0x100000000)" (the effective map, range by range)
//
//   MTRR_SETTINGS Settings;  MtrrReadAll (&Settings);
//   WriteMtrrReport (&Settings, ReadVariableMtrrCount (), MtrrPhysicalAddressWidth ());
#pragma once

#include "library/mtrr/MtrrLib.h"

namespace qemu {

VOID WriteMtrrReport(const MTRR_SETTINGS *Settings, UINT32 VariableCount, UINT8 Width);

}  // namespace qemu
