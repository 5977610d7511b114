// Polling: what a timer interrupt and the console's input would do on a real machine, done at
// every boot-service entry and while the caller waits.
#include <map>
#include <vector>

#include "platform/host/services/ServicesInternal.h"

namespace kapuhost {
namespace {

std::map<size_t, PollHook> *mHooks = nullptr;
size_t mNextHookId = 1;
bool mPolling = false;

}  // namespace

namespace internal {

void PollHooksInit() {
  delete mHooks;
  mHooks = new std::map<size_t, PollHook>();
  mPolling = false;
}

void PollHooksShutdown() {
  delete mHooks;
  mHooks = nullptr;
  mPolling = false;
}

}  // namespace internal

size_t AddPollHook(PollHook Hook) {
  if (mHooks == nullptr || !Hook) {
    return 0;
  }
  size_t Id = mNextHookId++;
  (*mHooks)[Id] = std::move(Hook);
  return Id;
}

void RemovePollHook(size_t Id) {
  if (mHooks != nullptr) {
    mHooks->erase(Id);
  }
}

void PollNow() {
  if (mHooks == nullptr || mPolling || CurrentTpl() >= TPL_HIGH_LEVEL || internal::BootServicesExited()) {
    return;
  }
  mPolling = true;
  internal::CheckTimers();
  internal::CheckWatchdog();
  // A hook may add or remove hooks: run the ones present now, if they are still there.
  std::vector<size_t> Ids;
  for (const auto &Entry : *mHooks) {
    Ids.push_back(Entry.first);
  }
  for (size_t Id : Ids) {
    if (mHooks == nullptr) {
      break;
    }
    auto Found = mHooks->find(Id);
    if (Found != mHooks->end()) {
      PollHook Hook = Found->second;  // a copy: the hook may remove itself
      Hook();
    }
  }
  mPolling = false;
  internal::DispatchAbove(CurrentTpl());
}

}  // namespace kapuhost
