// The uncached hole from the top of low RAM to 4 GiB: exact within the firmware's MTRRs, else
// with the two kept for the operating system, else from the nearest lower boundary the MTRRs can
// describe (the RAM between is then uncached: slow, where cached MMIO would be wrong).
#include "library/mtrr/MtrrInternal.h"

namespace {

constexpr UINT64 k4GiB = 0x100000000ULL;

}  // namespace

extern "C" RETURN_STATUS MtrrCalculateHole(const MTRR_MACHINE *Machine, MTRR_SETTINGS *Settings, UINT64 Low,
                                           MTRR_HOLE *Hole, MTRR_MODIFIED *Modified) {
  Hole->From = Low;
  Hole->ReservedUsed = FALSE;
  RETURN_STATUS Status =
      MtrrCalculateAttributes(Machine, Settings, Low, k4GiB - Low, CacheUncacheable, MTRR_RESERVED_FOR_OS, Modified);
  if (Status != RETURN_OUT_OF_RESOURCES) return Status;
  Hole->ReservedUsed = TRUE;
  Status = MtrrCalculateAttributes(Machine, Settings, Low, k4GiB - Low, CacheUncacheable, 0, Modified);
  for (UINT64 Alignment = (Low & (~Low + 1)) << 1; Status == RETURN_OUT_OF_RESOURCES && Alignment < k4GiB;
       Alignment <<= 1) {
    Hole->From = Low & ~(Alignment - 1);
    Status = MtrrCalculateAttributes(Machine, Settings, Hole->From, k4GiB - Hole->From, CacheUncacheable, 0, Modified);
  }
  return Status;
}
