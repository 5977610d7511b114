// CMOS memory sizes and the permanent-memory choice of the test PEIM.
#include "platform/qemu/test-memory-peim/CmosMemory.h"

#include "platform/qemu/QemuLayout.h"

namespace qemu {

// Counts 64K blocks above 16M: 0x07 and 0x00 give 0x700 blocks, 0x7000000 + 0x1000000 = 128M.
UINT32 CmosLowMemorySize(CMOS_READER Read) {
  UINT32 Blocks = (UINT32(Read(0x35)) << 8) | Read(0x34);
  return Blocks * 0x10000 + 0x1000000;
}

// Widened before the shifts, as 24 bits of 64K blocks need 40 bits.
UINT64 CmosHighMemorySize(CMOS_READER Read) {
  UINT64 Blocks = (UINT64(Read(0x5D)) << 16) | (UINT64(Read(0x5C)) << 8) | Read(0x5B);
  return Blocks << 16;
}

BOOLEAN ChoosePermanentMemory(UINT32 LowMemorySize, EFI_PHYSICAL_ADDRESS *Base, UINT64 *Length) {
  constexpr UINT64 kWanted = 64 * 1024 * 1024;
  constexpr UINT64 kLeast = 1024 * 1024;
  // With less than 1M above the lowest address, the outputs stay unwritten.
  if (LowMemorySize < kLowestPermanentMemory + kLeast) {
    return FALSE;
  }
  UINT64 Top = LowMemorySize;
  // Takes the top 64M, or everything above the lowest address when there is less; comparing sums
  // avoids a subtraction that could wrap.
  UINT64 Bottom = Top < kLowestPermanentMemory + kWanted ? kLowestPermanentMemory : Top - kWanted;
  *Base = Bottom;
  *Length = Top - Bottom;
  return TRUE;
}

}  // namespace qemu
