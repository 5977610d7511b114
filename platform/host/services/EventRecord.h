// The record behind an EFI_EVENT, shared by the event, timer and wait sources.
#pragma once

#include <list>

#include "Uefi/Uefi.h"

namespace kapuhost::internal {

struct EventRecord {
  UINT32 Type = 0;
  EFI_TPL NotifyTpl = 0;
  EFI_EVENT_NOTIFY Notify = nullptr;
  VOID *Context = nullptr;
  uint64_t Order = 0;  // creation order, for stable ordering
  bool Signaled = false;
  bool Queued = false;  // its notification is waiting in a queue
  bool InGroup = false;
  EFI_GUID Group{};
  bool TimerActive = false;
  uint64_t TriggerNs = 0;
  uint64_t PeriodNs = 0;  // 0 = one-shot
};

EventRecord *EventFromHandle(EFI_EVENT Event);
std::list<EventRecord *> *AllEvents();
void CancelTimer(EventRecord *Event);

}  // namespace kapuhost::internal
