// Events: creation, event groups, signalling, the notification queues and CloseEvent.
#include <algorithm>
#include <array>
#include <list>
#include <set>
#include <unordered_set>

#include "Guid/EventGroup.h"
#include "platform/host/services/EventRecord.h"
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

// Keeps the event records and decides when their notifications run. Signalling marks a record and
// queues its notification at its level; DispatchAbove later empties the queues above a given
// level, highest first, so signalling and running are separate steps. The state hangs off mEvents,
// which EventsInit has to create before an event can be made. An event handle is the address of
// its record, and that record stays in both All and Live from creation until it is closed.
struct EventTables {
  std::list<EventRecord *> All;  // creation order
  std::unordered_set<EventRecord *> Live;
  std::array<std::list<EventRecord *>, TPL_HIGH_LEVEL + 1> Queues;  // pending notifications per level
  uint64_t NextOrder = 1;
};
EventTables *mEvents = nullptr;

// The mask includes the low bits of the two legacy types, so passing it is not enough: EVT_TIMER |
// 0x1 gets through here and is refused by the SignalKind test.
constexpr UINT32 kKnownTypeBits = EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL |
                                  EVT_SIGNAL_EXIT_BOOT_SERVICES | EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE;

// Looks the address up in Live before anything reads through it, so a closed handle gives nullptr
// instead of a read of freed memory.
EventRecord *AsEvent(EFI_EVENT Event) {
  auto *Record = static_cast<EventRecord *>(Event);
  if (mEvents == nullptr || Record == nullptr || mEvents->Live.count(Record) == 0) {
    return nullptr;
  }
  return Record;
}

void QueueNotify(EventRecord *Event) {
  // Queued limits an event to one queue entry at a time, so taking out a single entry is enough to
  // clear the flag.
  if (Event->Queued || Event->Notify == nullptr) {
    return;
  }
  Event->Queued = true;
  mEvents->Queues[Event->NotifyTpl].push_back(Event);
}

void SignalOne(EventRecord *Event) {
  if (Event->Signaled) {
    return;
  }
  Event->Signaled = true;
  // A wait-type event is just marked. Its notification is queued by BsCheckEvent, so signalling
  // from inside that notification does not queue it again.
  if ((Event->Type & EVT_NOTIFY_SIGNAL) != 0) {
    QueueNotify(Event);
  }
}

EFI_STATUS CreateEventCommon(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, const VOID *NotifyContext,
                             const EFI_GUID *EventGroup, EFI_EVENT *Event) {
  if (Event == nullptr || (Type & ~kKnownTypeBits) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  bool Wait = (Type & EVT_NOTIFY_WAIT) != 0;
  bool Signal = (Type & EVT_NOTIFY_SIGNAL) != 0;
  if (Wait && Signal) {
    return EFI_INVALID_PARAMETER;
  }
  // The two "signal on" types are complete values of their own.
  UINT32 SignalKind = Type & ~(EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL);
  // EVT_SIGNAL_EXIT_BOOT_SERVICES is 0x201: its 0x1 stays in SignalKind, and Type must then match
  // exactly. The same value with EVT_TIMER added is refused.
  if (SignalKind != 0 && Type != EVT_SIGNAL_EXIT_BOOT_SERVICES && Type != EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    return EFI_INVALID_PARAMETER;
  }
  if (Wait || Signal) {
    if (NotifyFunction == nullptr || NotifyTpl <= TPL_APPLICATION || NotifyTpl >= TPL_HIGH_LEVEL) {
      return EFI_INVALID_PARAMETER;
    }
  }
  auto *Record = new EventRecord();
  Record->Type = Type;
  // Without a notify bit the caller's level and function are dropped, and the null Notify makes
  // QueueNotify ignore the event.
  Record->NotifyTpl = (Wait || Signal) ? NotifyTpl : 0;
  Record->Notify = (Wait || Signal) ? NotifyFunction : nullptr;
  Record->Context = const_cast<VOID *>(NotifyContext);
  Record->Order = mEvents->NextOrder++;
  if (EventGroup != nullptr) {
    Record->InGroup = true;
    Record->Group = *EventGroup;
  }
  mEvents->All.push_back(Record);
  mEvents->Live.insert(Record);
  *Event = Record;
  return EFI_SUCCESS;
}

}  // namespace

void EventsInit() {
  EventsShutdown();
  mEvents = new EventTables();
}

void EventsShutdown() {
  if (mEvents == nullptr) {
    return;
  }
  for (EventRecord *Event : mEvents->All) {
    delete Event;
  }
  delete mEvents;
  mEvents = nullptr;
}

bool IsEvent(EFI_EVENT Event) { return AsEvent(Event) != nullptr; }

EventRecord *EventFromHandle(EFI_EVENT Event) { return AsEvent(Event); }

std::list<EventRecord *> *AllEvents() { return mEvents == nullptr ? nullptr : &mEvents->All; }

void SignalEventInternal(EFI_EVENT Event) {
  EventRecord *Record = AsEvent(Event);
  if (Record == nullptr) {
    return;
  }
  // Signalling one member signals its whole group, itself included.
  if (Record->InGroup) {
    SignalEventGroup(Record->Group);
  } else {
    SignalOne(Record);
  }
}

void SignalEventGroup(const EFI_GUID &Group) {
  if (mEvents == nullptr) {
    return;
  }
  // SignalOne queues but runs nothing, so no notification can close an event and break this walk
  // over All.
  for (EventRecord *Event : mEvents->All) {
    if (Event->InGroup && GuidEqual(Event->Group, Group)) {
      SignalOne(Event);
    }
  }
}

bool NotifyPending(EFI_TPL Above) {
  if (mEvents == nullptr) {
    return false;
  }
  for (EFI_TPL Level = TPL_HIGH_LEVEL; Level > Above; --Level) {
    if (!mEvents->Queues[Level].empty()) {
      return true;
    }
  }
  return false;
}

void DispatchAbove(EFI_TPL Level) {
  while (mEvents != nullptr) {
    EFI_TPL Top = 0;
    for (EFI_TPL Candidate = TPL_HIGH_LEVEL; Candidate > Level; --Candidate) {
      if (!mEvents->Queues[Candidate].empty()) {
        Top = Candidate;
        break;
      }
    }
    // Candidates are above Level and so never 0, which leaves 0 free to mean that nothing is
    // pending.
    if (Top == 0) {
      break;
    }
    EventRecord *Event = mEvents->Queues[Top].front();
    mEvents->Queues[Top].pop_front();
    // Both flags are cleared before the call, so a notification that signals its own event again
    // is queued for another run.
    Event->Queued = false;
    // A signal-type event is reset as its notification runs; a wait-type one stays signalled.
    if ((Event->Type & EVT_NOTIFY_SIGNAL) != 0) {
      Event->Signaled = false;
    }
    SetTplForDispatch(Top);
    // The notification may close its event and free the record, so Event is not touched
    // afterwards. The next pass searches from the top again, since the call may have queued
    // something higher.
    Event->Notify(Event, Event->Context);
  }
  SetTplForDispatch(Level);
}

void RemoveFromQueues(EventRecord *Event) {
  if (Event->Queued) {
    mEvents->Queues[Event->NotifyTpl].remove(Event);
    Event->Queued = false;
  }
}

EFI_STATUS EFIAPI BsCreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                                EFI_EVENT *Event) {
  if (!ServiceEntry("CreateEvent")) {
    return EFI_UNSUPPORTED;
  }
  // The two legacy "signal on" types are the event groups of the same names.
  const EFI_GUID *Group = nullptr;
  // The match is on the complete value. A legacy type with extra bits gets no group here and is
  // then refused by CreateEventCommon.
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES) {
    Group = &gEfiEventExitBootServicesGuid;
  } else if (Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    Group = &gEfiEventVirtualAddressChangeGuid;
  }
  return CreateEventCommon(Type, NotifyTpl, NotifyFunction, NotifyContext, Group, Event);
}

EFI_STATUS EFIAPI BsCreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                  const VOID *NotifyContext, const EFI_GUID *EventGroup, EFI_EVENT *Event) {
  if (!ServiceEntry("CreateEventEx")) {
    return EFI_UNSUPPORTED;
  }
  if (EventGroup != nullptr) {
    if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
      return EFI_INVALID_PARAMETER;
    }
    return CreateEventCommon(Type, NotifyTpl, NotifyFunction, NotifyContext, EventGroup, Event);
  }
  return BsCreateEvent(Type, NotifyTpl, NotifyFunction, const_cast<VOID *>(NotifyContext), Event);
}

EFI_STATUS EFIAPI BsSignalEvent(EFI_EVENT Event) {
  if (!ServiceEntry("SignalEvent")) {
    return EFI_UNSUPPORTED;
  }
  if (AsEvent(Event) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SignalEventInternal(Event);
  // Runs what is above the caller's level. A TPL_CALLBACK notification signalled at TPL_NOTIFY
  // stays queued until a later dispatch from a lower level.
  DispatchAbove(CurrentTpl());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsCheckEvent(EFI_EVENT Event) {
  if (!ServiceEntry("CheckEvent")) {
    return EFI_UNSUPPORTED;
  }
  EventRecord *Record = AsEvent(Event);
  if (Record == nullptr || (Record->Type & EVT_NOTIFY_SIGNAL) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Record->Signaled && (Record->Type & EVT_NOTIFY_WAIT) != 0) {
    // The wait notification decides whether the event is signalled: run it, then test again.
    QueueNotify(Record);
    // If the caller is at or above the notification's level, nothing runs here: the entry stays
    // queued and the result is EFI_NOT_READY.
    DispatchAbove(CurrentTpl());
    Record = AsEvent(Event);  // the notification may have closed it
    if (Record == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (Record->Signaled) {
    Record->Signaled = false;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

EFI_STATUS EFIAPI BsCloseEvent(EFI_EVENT Event) {
  if (!ServiceEntry("CloseEvent")) {
    return EFI_UNSUPPORTED;
  }
  EventRecord *Record = AsEvent(Event);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The queues, the timer and the protocol notifications let go of the record before it is freed,
  // so none of them is left with a dangling pointer.
  RemoveFromQueues(Record);
  CancelTimer(Record);
  ProtocolNotifyEventClosed(Record);
  mEvents->Live.erase(Record);
  mEvents->All.remove(Record);
  delete Record;
  return EFI_SUCCESS;
}

}  // namespace kapuhost::internal
