// The DXE drivers waiting to start and the order they start in (firmware-volume private): passes
// over the queue in file order while one starts; BEFORE and AFTER drivers around their target.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/host/fv/DxeDepex.h"

namespace kapuhost::fv {

struct QUEUED_DRIVER {
  EFI_GUID File = {};
  std::string Label;  // for the log
  bool HasDepex = false;
  std::vector<uint8_t> Depex;
  bool DepexUnreadable = false;   // its dependency section could not be read: it never starts
  const void *Context = nullptr;  // the caller's (its volume)
};

class DriverQueue {
 public:
  using Installed = std::function<bool(const EFI_GUID &Protocol)>;
  using Start = std::function<void(const QUEUED_DRIVER &Driver)>;

  void Add(QUEUED_DRIVER Driver);
  // Starts every driver that can start, in passes while one does; returns how many started. A
  // driver is started once, whatever its entry returns.
  size_t Run(const Installed &IsInstalled, const Start &StartDriver);
  // A schedule request for the driver File of Context: clears its schedule-on-request flag, so a
  // later Run evaluates the rest of its expression. False when there is no such driver or its
  // flag is not set (never set, or cleared before).
  bool Schedule(const void *Context, const EFI_GUID &File);
  // The drivers not started, each "LABEL: reason".
  std::vector<std::string> Waiting() const;
  void Clear() { mEntries.clear(); }

 private:
  struct ENTRY {
    QUEUED_DRIVER Driver;
    bool WellFormed = true;  // false also for an unreadable expression
    DXE_DEPEX_FORM Form;
    bool Started = false;
  };
  bool Ready(const ENTRY &Entry, const Installed &IsInstalled) const;
  // Starts Entry with its BEFORE drivers ahead of it and its AFTER drivers behind it.
  size_t StartWithNeighbours(ENTRY &Entry, const Start &StartDriver, unsigned Depth);

  std::vector<ENTRY> mEntries;
};

}  // namespace kapuhost::fv
