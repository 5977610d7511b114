// The DXE driver queue: an expression driver starts when its value is TRUE at its turn in a
// pass (a driver without an expression is always ready: every architectural protocol is there on
// kapu-host); BEFORE and AFTER drivers are never taken on their own turn, only with their target.
#include "platform/host/fv/DriverQueue.h"

#include <cstring>

namespace kapuhost::fv {
namespace {

bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) { return std::memcmp(&Left, &Right, sizeof Left) == 0; }

// BEFORE/AFTER chains longer than this are cycles or nonsense: they stop there.
constexpr unsigned kMaxChain = 64;

}  // namespace

void DriverQueue::Add(QUEUED_DRIVER Driver) {
  ENTRY Entry;
  Entry.Driver = std::move(Driver);
  if (Entry.Driver.DepexUnreadable) {
    Entry.WellFormed = false;
  } else if (Entry.Driver.HasDepex) {
    Entry.WellFormed = ReadDxeDepexForm(Entry.Driver.Depex.data(), Entry.Driver.Depex.size(), Entry.Form);
  }
  mEntries.push_back(std::move(Entry));
}

bool DriverQueue::Ready(const ENTRY &Entry, const Installed &IsInstalled) const {
  if (Entry.Started || !Entry.WellFormed || Entry.Form.ScheduleOnRequest ||
      Entry.Form.Kind != DxeDepexKind::Expression) {
    return false;
  }
  return !Entry.Driver.HasDepex ||
         EvaluateDxeDepex(Entry.Driver.Depex.data(), Entry.Driver.Depex.size(), IsInstalled) == DxeDepexValue::True;
}

size_t DriverQueue::StartWithNeighbours(ENTRY &Entry, const Start &StartDriver, unsigned Depth) {
  size_t Started = 0;
  auto StartAround = [&](DxeDepexKind Kind) {
    for (size_t Index = 0; Index < mEntries.size() && Depth < kMaxChain; Index++) {
      ENTRY &Other = mEntries[Index];
      if (!Other.Started && Other.WellFormed && Other.Form.Kind == Kind &&
          SameGuid(Other.Form.Target, Entry.Driver.File)) {
        Started += StartWithNeighbours(Other, StartDriver, Depth + 1);
      }
    }
  };
  StartAround(DxeDepexKind::Before);
  if (!Entry.Started) {
    Entry.Started = true;
    StartDriver(Entry.Driver);
    Started++;
  }
  StartAround(DxeDepexKind::After);
  return Started;
}

size_t DriverQueue::Run(const Installed &IsInstalled, const Start &StartDriver) {
  size_t Total = 0;
  for (;;) {
    size_t Pass = 0;
    // By index: a started driver may add nothing to the queue, but may look at it.
    for (size_t Index = 0; Index < mEntries.size(); Index++) {
      if (Ready(mEntries[Index], IsInstalled)) {
        Pass += StartWithNeighbours(mEntries[Index], StartDriver, 0);
      }
    }
    Total += Pass;
    if (Pass == 0) {
      return Total;
    }
  }
}

bool DriverQueue::Schedule(const void *Context, const EFI_GUID &File) {
  for (ENTRY &Entry : mEntries) {
    if (Entry.Driver.Context == Context && SameGuid(Entry.Driver.File, File) && Entry.Form.ScheduleOnRequest) {
      Entry.Form.ScheduleOnRequest = false;
      return true;
    }
  }
  return false;
}

std::vector<std::string> DriverQueue::Waiting() const {
  std::vector<std::string> Lines;
  for (const ENTRY &Entry : mEntries) {
    if (Entry.Started) {
      continue;
    }
    const char *Reason = Entry.Driver.DepexUnreadable              ? "its dependency expression cannot be read"
                         : !Entry.WellFormed                       ? "malformed dependency expression"
                         : Entry.Form.ScheduleOnRequest            ? "held for a schedule request"
                         : Entry.Form.Kind == DxeDepexKind::Before ? "the driver it runs before never started"
                         : Entry.Form.Kind == DxeDepexKind::After  ? "the driver it runs after never started"
                                                                   : "its dependencies are not met";
    Lines.push_back(Entry.Driver.Label + ": " + Reason);
  }
  return Lines;
}

}  // namespace kapuhost::fv
