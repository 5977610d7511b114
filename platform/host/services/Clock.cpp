// The clock below every timer: the host's monotonic clock, or a virtual one that moves only
// when something waits (deterministic tests).
#include <ctime>

#include "platform/host/services/ServicesInternal.h"

namespace kapuhost {
namespace {

bool mVirtual = false;
uint64_t mVirtualNs = 0;

uint64_t HostMonotonicNs() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return static_cast<uint64_t>(Now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(Now.tv_nsec);
}

}  // namespace

namespace internal {

void ClockInit(const ServicesOptions &Options) {
  mVirtual = Options.VirtualClock;
  mVirtualNs = Options.VirtualClockStartNs;
}

bool ClockIsVirtual() { return mVirtual; }

void SetVirtualNow(uint64_t Ns) {
  if (Ns > mVirtualNs) {
    mVirtualNs = Ns;
  }
}

}  // namespace internal

uint64_t NowNs() { return mVirtual ? mVirtualNs : HostMonotonicNs(); }

void AdvanceVirtualClock(uint64_t Ns) {
  if (!mVirtual) {
    return;
  }
  mVirtualNs += Ns;
  PollNow();
}

}  // namespace kapuhost
