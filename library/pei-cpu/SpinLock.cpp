// Spin locks: 1 released, 2 acquired. A lock not taken within 10 s of PM-timer time is fatal.
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/pei-cpu/PeiCpuLib.h"

namespace {
constexpr UINTN kReleased = 1;
constexpr UINTN kAcquired = 2;
// 10 times the 3579545 Hz timer frequency.
constexpr UINT64 kLockTimeoutTicks = 35795450;  // 10 s
}  // namespace

extern "C" {

VOID SpinLockInit(SPIN_LOCK *Lock) { *Lock = kReleased; }

BOOLEAN SpinLockTryAcquire(SPIN_LOCK *Lock) {
  UINTN Expected = kReleased;
  // Acquire order pairs with the release store in SpinLockRelease, so the new owner sees what the
  // previous one wrote.
  return __atomic_compare_exchange_n(Lock, &Expected, kAcquired, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

VOID SpinLockAcquireTimed(SPIN_LOCK *Lock) {
  UINT64 Total = 0;
  UINT64 Previous = PmTimerRead();
  while (!SpinLockTryAcquire(Lock)) {
    CpuPause();
    UINT64 Now = PmTimerRead();
    // The mask keeps the difference right when the 24-bit counter wraps between two polls.
    Total += (Now - Previous) & 0xFFFFFF;
    Previous = Now;
    ASSERT_TEXT(Total < kLockTimeoutTicks, "Total < Timeout");
    // The assertion may return; looping here keeps the caller from going on without the lock.
    if (Total >= kLockTimeoutTicks) {
      DeadLoop();
    }
  }
}

VOID SpinLockRelease(SPIN_LOCK *Lock) {
  // Catches a lock that was never initialised or has been overwritten.
  ASSERT(*Lock == kReleased || *Lock == kAcquired);
  __atomic_store_n(Lock, kReleased, __ATOMIC_RELEASE);
}

}  // extern "C"
