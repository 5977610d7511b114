// Timer events (100 ns units) on the services' clock.
#include <algorithm>
#include <vector>

#include "platform/host/services/EventRecord.h"
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

// A periodic timer of period 0 fires at every tick of this length.
constexpr uint64_t kTickNs = 10 * 1000 * 1000;

// Converts 100 ns units to nanoseconds; counts that could overflow the product become kNoDeadline
// instead of wrapping to an early time.
uint64_t UnitsToNs(UINT64 Units) {
  constexpr UINT64 kMaxUnits = UINT64_MAX / 100;
  return Units >= kMaxUnits ? kNoDeadline : Units * 100;
}

// Compares by subtraction, because A + B itself could wrap before it was tested.
uint64_t SaturatingAdd(uint64_t A, uint64_t B) { return (A > kNoDeadline - B) ? kNoDeadline : A + B; }

}  // namespace

void CancelTimer(EventRecord *Event) { Event->TimerActive = false; }

EFI_STATUS EFIAPI BsSetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  if (!ServiceEntry("SetTimer")) {
    return EFI_UNSUPPORTED;
  }
  EventRecord *Record = EventFromHandle(Event);
  if (Record == nullptr || (Record->Type & EVT_TIMER) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  uint64_t Now = NowNs();
  switch (Type) {
    case TimerCancel:
      Record->TimerActive = false;
      return EFI_SUCCESS;
    case TimerRelative:
      Record->TimerActive = true;
      // A period of 0 marks a one-shot timer, which CheckTimers switches off when it fires.
      Record->PeriodNs = 0;
      Record->TriggerNs = SaturatingAdd(Now, UnitsToNs(TriggerTime));
      break;
    case TimerPeriodic:
      Record->TimerActive = true;
      // PeriodNs cannot stay 0 here, or CheckTimers would take the timer for a one-shot.
      Record->PeriodNs = TriggerTime == 0 ? kTickNs : UnitsToNs(TriggerTime);
      Record->TriggerNs = SaturatingAdd(Now, Record->PeriodNs);
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  // A relative timer of 0 fires at the next tick: let the next poll see it.
  CheckTimers();
  // Notifications queued above the caller's level can therefore run before SetTimer returns.
  DispatchAbove(CurrentTpl());
  return EFI_SUCCESS;
}

void CheckTimers() {
  std::list<EventRecord *> *Events = AllEvents();
  if (Events == nullptr) {
    return;
  }
  uint64_t Now = NowNs();
  // Due timers are gathered and sorted before the first signal, so signals follow the deadlines,
  // not the order of the list.
  std::vector<EventRecord *> Due;
  for (EventRecord *Event : *Events) {
    if (Event->TimerActive && Event->TriggerNs <= Now) {
      Due.push_back(Event);
    }
  }
  std::sort(Due.begin(), Due.end(), [](const EventRecord *A, const EventRecord *B) {
    // Equal deadlines fall back on Order, which keeps the sequence repeatable.
    return A->TriggerNs != B->TriggerNs ? A->TriggerNs < B->TriggerNs : A->Order < B->Order;
  });
  for (EventRecord *Event : Due) {
    if (Event->PeriodNs == 0) {
      Event->TimerActive = false;
    } else {
      // Keep the cadence; periods missed while nobody polled are dropped, not queued.
      Event->TriggerNs = SaturatingAdd(Event->TriggerNs, Event->PeriodNs);
      // With a trigger of 100, a period of 10 and Now at 135, the next step of 110 is already
      // past, so the trigger becomes 145 and the event is signalled once.
      if (Event->TriggerNs <= Now) {
        Event->TriggerNs = SaturatingAdd(Now, Event->PeriodNs);
      }
    }
    SignalEventInternal(Event);
  }
}

// Returns kNoDeadline when no timer is active or there is no event list. The result may already
// lie in the past if CheckTimers has not run since.
uint64_t NextTimerDeadline() {
  std::list<EventRecord *> *Events = AllEvents();
  uint64_t Next = kNoDeadline;
  if (Events != nullptr) {
    for (EventRecord *Event : *Events) {
      if (Event->TimerActive) {
        Next = std::min(Next, Event->TriggerNs);
      }
    }
  }
  return Next;
}

}  // namespace kapuhost::internal
