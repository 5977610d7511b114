// WaitForEvent, Stall and the wait of hlt: time passes, timers fire and the poll hooks run meanwhile.
#include <algorithm>
#include <ctime>

#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

// The longest single step of waiting: the host sleeps at most this long between polls, and
// WaitForEvent moves the virtual clock at most this far when nothing is due.
constexpr uint64_t kIdleStepNs = 1000 * 1000;

uint64_t NextDeadline() { return std::min(NextTimerDeadline(), WatchdogDeadline()); }

void SleepNs(uint64_t Ns) {
  timespec Delay{static_cast<time_t>(Ns / 1000000000ULL), static_cast<long>(Ns % 1000000000ULL)};
  nanosleep(&Delay, nullptr);
}

// Lets time pass up to Limit and polls. The host sleeps at most one step at a time; the virtual
// clock jumps to the next deadline, in single steps only when nothing is due (Capped) so that
// input which depends on time passing still gets polled.
void IdleUntil(uint64_t Limit, bool Capped) {
  uint64_t Now = NowNs();
  uint64_t Step = Now > kNoDeadline - kIdleStepNs ? kNoDeadline : Now + kIdleStepNs;
  uint64_t Target = std::min(Limit, NextDeadline());
  if (!ClockIsVirtual() || Capped) {
    Target = std::min(Target, Step);
  }
  if (Target > Now) {
    if (ClockIsVirtual()) {
      SetVirtualNow(Target);
    } else {
      SleepNs(Target - Now);
    }
  }
  PollNow();
}

}  // namespace

void IdleOnce() { IdleUntil(kNoDeadline, true); }

EFI_STATUS EFIAPI BsWaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index) {
  if (!ServiceEntry("WaitForEvent")) {
    return EFI_UNSUPPORTED;
  }
  if (CurrentTpl() != TPL_APPLICATION) {
    return EFI_UNSUPPORTED;
  }
  if (NumberOfEvents == 0 || Event == nullptr || Index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (;;) {
    for (UINTN Which = 0; Which < NumberOfEvents; ++Which) {
      EFI_STATUS Status = BsCheckEvent(Event[Which]);
      if (Status != EFI_NOT_READY) {
        *Index = Which;
        return Status;
      }
    }
    IdleOnce();
    if (BootServicesExited()) {
      return EFI_UNSUPPORTED;
    }
  }
}

EFI_STATUS EFIAPI BsStall(UINTN Microseconds) {
  if (!ServiceEntry("Stall")) {
    return EFI_UNSUPPORTED;
  }
  uint64_t Ns = Microseconds >= UINT64_MAX / 1000 ? kNoDeadline : Microseconds * 1000;
  uint64_t Start = NowNs();
  uint64_t End = Start > kNoDeadline - Ns ? kNoDeadline : Start + Ns;
  while (NowNs() < End && !BootServicesExited()) {
    IdleUntil(End, false);
  }
  return EFI_SUCCESS;
}

}  // namespace kapuhost::internal

void kapuhost::WaitForTimerTick() {
  using namespace internal;
  constexpr uint64_t kTimerTickNs = 10 * 1000 * 1000;
  const uint64_t Now = NowNs();
  const uint64_t Target =
      std::min(NextTimerDeadline(), Now > kNoDeadline - kTimerTickNs ? kNoDeadline : Now + kTimerTickNs);
  if (Target > Now) {
    if (ClockIsVirtual()) {
      SetVirtualNow(Target);
    } else {
      SleepNs(Target - Now);
    }
  }
  CheckTimers();
}
