// CMOS: the shutdown status, the memory sizes QEMU stores there, and the dump.
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "pei/platform/Board.h"

extern "C" {

UINT8 CmosRead8(UINT8 Index) {
  IoWrite8(0x70, Index);
  return IoRead8(0x71);
}

VOID CmosWrite8(UINT8 Index, UINT8 Value) {
  IoWrite8(0x70, Index);
  IoWrite8(0x71, Value);
}

// (0x35:0x34) x 64 KiB + 16 MiB, in 64 bits: all ones stays a size, never a wrapped one.
UINT64 CmosLowMemorySize() {
  const UINT64 Blocks = static_cast<UINT64>(CmosRead8(0x35)) << 8 | CmosRead8(0x34);
  return Blocks * 0x10000 + 0x1000000;
}

UINT64 CmosHighMemorySize() {
  const UINT64 Blocks =
      static_cast<UINT64>(CmosRead8(0x5D)) << 16 | static_cast<UINT64>(CmosRead8(0x5C)) << 8 | CmosRead8(0x5B);
  return Blocks << 16;
}

VOID CmosDump() {
  DEBUG((DEBUG_INFO, "CMOS:\n"));
  if (!DebugPrintActive()) return;
  for (UINT32 Index = 0; Index < 0x80; Index++) {
    if ((Index & 0xF) == 0) DEBUG((DEBUG_INFO, "%02x:", Index));
    DEBUG((DEBUG_INFO, " %02x", CmosRead8(static_cast<UINT8>(Index))));
    if ((Index & 0xF) == 0xF) DEBUG((DEBUG_INFO, "\n"));
  }
}

}  // extern "C"
