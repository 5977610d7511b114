// kapu-host boot services, runtime services, the system table and the configuration tables.
//
//   kapuhost::ServicesOptions Options;
//   Options.VariableStorePath = "vars.bin";      // "" keeps every variable in memory
//   Options.VirtualClock = true;                  // Stall/timers advance instantly (tests)
//   EFI_SYSTEM_TABLE *St = kapuhost::ServicesInit(Options);
//   St->BootServices->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, Interface);
//   ...
//   kapuhost::ServicesShutdown();                 // frees every table, handle, event and block
//
// Everything an image needs goes through the tables. The functions below are the host-side
// hooks: the clock, polling (timers, the watchdog and console input are checked at every
// boot-service entry, while waiting and while stalling) and the end of a run by ResetSystem.
// Single-threaded: call everything from the thread that runs the images.
//
// Memory: AllocatePages hands out page-aligned ranges of one host mapping (read/write; a loader
// may mprotect them, FreePages makes them read/write again), and GetMemoryMap describes exactly
// that mapping. Pool blocks come from the host heap (16-byte aligned) and are not in the map.
// Non-volatile variables live in ServicesOptions::VariableStorePath; a damaged store is refused
// with a note and moved to "<path>.corrupt", never overwritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Uefi/Uefi.h"

namespace kapuhost {

struct ServicesOptions {
  // File holding the non-volatile variables, the time offset/zone and the high monotonic
  // count across runs. "" = nothing persists.
  std::string VariableStorePath;
  // Virtual clock: starts at VirtualClockStartNs (also read as nanoseconds since the Unix
  // epoch by GetTime) and advances only through Stall, WaitForEvent and AdvanceVirtualClock.
  bool VirtualClock = false;
  uint64_t VirtualClockStartNs = 0;
  // Size of the page arena behind AllocatePages and GetMemoryMap (a reserved host mapping,
  // so addresses stay put; placed below 4 GiB when the host allows it). Loaded images take
  // their pages from it too; the default holds dozens of Shell-sized (2 MiB) images.
  uint64_t MemoryArenaBytes = 256ULL << 20;
  // Limits of the variable stores (bytes of name + data per variable, and per store).
  uint64_t MaxVariableSize = 64 * 1024;
  uint64_t MaxVariableStoreSize = 1024 * 1024;
};

// Builds ST, BS, RT and the configuration tables (HOB list, DXE services table). Returns
// NULL only if the page arena cannot be reserved. Calling it twice without ServicesShutdown
// shuts the first instance down first.
EFI_SYSTEM_TABLE *ServicesInit(const ServicesOptions &Options);
// Frees everything (tables, handles, events, pool, pages). Pointers handed out become invalid.
void ServicesShutdown();

EFI_SYSTEM_TABLE *SystemTable();
// Where the page arena lies (0, 0 before ServicesInit).
void PageArenaRange(uint64_t *Base, uint64_t *Size);
EFI_BOOT_SERVICES *BootServices();
EFI_RUNTIME_SERVICES *RuntimeServices();
// Recomputes the header CRC32 of ST, BS and RT; call after storing into any of them.
void UpdateTableCrcs();

// Poll hooks run inside WaitForEvent, CheckEvent, Stall and at every boot-service entry
// (not while the TPL is TPL_HIGH_LEVEL, and never nested inside another poll).
using PollHook = std::function<void()>;
size_t AddPollHook(PollHook Hook);  // returns an id for RemovePollHook
void RemovePollHook(size_t Id);
void PollNow();

// Nanoseconds of the host monotonic clock, or of the virtual clock.
uint64_t NowNs();
// Moves the virtual clock forward (no effect on the host clock) and polls.
void AdvanceVirtualClock(uint64_t Ns);

// ResetSystem and an expired watchdog end the run through this handler, after recording the
// reset. Without a handler the process exits (status 0 for a reset with EFI_SUCCESS).
// A handler that returns (tests) makes ResetSystem return to its caller.
void SetResetHandler(std::function<void(EFI_RESET_TYPE, EFI_STATUS)> Handler);
struct ResetRecord {
  bool Happened = false;
  EFI_RESET_TYPE Type = EfiResetCold;
  EFI_STATUS Status = EFI_SUCCESS;
  bool ByWatchdog = false;
};
const ResetRecord &LastReset();

// Pool blocks from AllocatePool that are not freed yet (leak checks).
size_t LivePoolAllocations();

// Closes every open-protocol record whose agent is AgentHandle (UnloadImage does this for
// the image being unloaded). Returns how many records were closed.
size_t CloseProtocolsOpenedByAgent(EFI_HANDLE AgentHandle);

// The current task priority level.
EFI_TPL CurrentTpl();

}  // namespace kapuhost
