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
// Memory: AllocatePages hands out page-aligned ranges of one host mapping, the arena (read/write;
// a loader may mprotect them, FreePages makes them read/write again). Pool blocks come from the
// host heap (16-byte aligned) but are charged to arena pages of their type, so pages and pool
// share the arena as one budget. GetMemoryMap describes the arena by type, plus the entries
// listed with AddListedMemory (memory the platform has outside the arena).
// Non-volatile variables live in ServicesOptions::VariableStorePath; a damaged store is refused
// with a note and moved to "<path>.corrupt", never overwritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Uefi/Uefi.h"

namespace kapuhost {

// Where the arena is placed when the host leaves the range free, tried in order: below 4 GiB and
// clear of the usual program, heap and sanitizer areas (AddressSanitizer's shadow begins just
// below 2 GiB, so a large arena tries lower too). Elsewhere the host chooses.
inline constexpr uintptr_t kArenaPlacesBelow4G[] = {0x40000000, 0x10000000};

struct ServicesOptions {
  // File holding the non-volatile variables, the time offset/zone and the high monotonic
  // count across runs. "" = nothing persists.
  std::string VariableStorePath;
  // Virtual clock: starts at VirtualClockStartNs (also read as nanoseconds since the Unix
  // epoch by GetTime) and advances only through Stall, WaitForEvent and AdvanceVirtualClock.
  bool VirtualClock = false;
  uint64_t VirtualClockStartNs = 0;
  // Size of the page arena behind AllocatePages, AllocatePool and GetMemoryMap (a reserved host
  // mapping, so addresses stay put; placed below 4 GiB when the host allows it): the budget of
  // pages and pool together, then EFI_OUT_OF_RESOURCES. Loaded images take their pages from it.
  uint64_t MemoryArenaBytes = 1ULL << 30;
  // The boot mode of kapu-host's own HOB list.
  uint32_t BootMode = 0;
  // A HOB list to publish instead of kapu-host's own (checked by CheckHobList; copied as it is).
  std::vector<uint8_t> HobList;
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

// hlt with interrupts on: time passes up to the next timer deadline (at most one 10 ms tick of
// the timer) and due timers are signalled; their notifications run at the next TPL drop.
void WaitForTimerTick();

// The hand-over to an operating system: BootServicesExited runs when ExitBootServices succeeds,
// VirtualAddressMap when SetVirtualAddressMap is called after it; each gets its caller's address.
struct HandOverHooks {
  std::function<void(uint64_t Caller)> BootServicesExited;
  std::function<void(uint64_t Caller)> VirtualAddressMap;
};
void SetHandOverHooks(HandOverHooks Hooks);

// Nanoseconds of the host monotonic clock, or of the virtual clock.
uint64_t NowNs();
// Moves the virtual clock forward (no effect on the host clock) and polls.
void AdvanceVirtualClock(uint64_t Ns);

// DXE services' Dispatch calls Handler (the firmware-volume dispatcher); without one it answers
// EFI_UNSUPPORTED. Fresh services forget it.
void SetDxeDispatchHandler(std::function<EFI_STATUS()> Handler);
// DXE services' Schedule calls Handler (the dispatcher's schedule request); without one it answers
// EFI_NOT_FOUND, as for a driver that does not exist. Trust always answers EFI_NOT_FOUND: with no
// security architectural protocol no file is ever untrusted. Fresh services forget the handler.
void SetDxeScheduleHandler(std::function<EFI_STATUS(EFI_HANDLE Volume, const EFI_GUID *File)> Handler);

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

// The status-code, variable-lock and decompress protocols on one new handle (after ServicesInit;
// ServicesShutdown removes them with everything else).
EFI_STATUS PlatformProtocolsInstall();
// Signals the end-of-DXE event group, as the platform does once its own drivers have started:
// from then on locked variables refuse writes and the lock takes no new request.
void SignalEndOfDxe();

// The current task priority level.
EFI_TPL CurrentTpl();

// ---- the memory map beyond the arena

// Lists memory the platform has outside the arena (a file as RAM, a configuration window, the
// host's own map) in GetMemoryMap; AllocatePages never hands it out. The parts that meet the
// arena or an entry listed before are clipped off. Call after ServicesInit. Returns the pages
// kept (0 for a range that is empty, not page-aligned or past the top of the address space).
uint64_t AddListedMemory(const EFI_MEMORY_DESCRIPTOR &Descriptor);

// Descriptors from a text file (--memory-map FILE): a line "TYPE START PAGES ATTRIBUTES" each
// (numbers decimal or 0x-hexadecimal; any UINT32 type; START page-aligned), blank lines and
// '#' comments skipped. FALSE with the line in Error for anything else or overlapping lines.
inline constexpr size_t kMaxMemoryMapFileBytes = 1 << 20;
bool ParseMemoryMapText(const std::string &Text, std::vector<EFI_MEMORY_DESCRIPTOR> &Map, std::string &Error);
bool ReadMemoryMapFile(const std::string &Path, std::vector<EFI_MEMORY_DESCRIPTOR> &Map, std::string &Error);
// The firmware memory map Linux shows under Root (/sys/firmware/memmap: N/start, N/end, N/type),
// read only, each range cut to whole pages.
bool ReadHostMemoryMap(const std::string &Root, std::vector<EFI_MEMORY_DESCRIPTOR> &Map, std::string &Error);

// ---- HOB lists from files (--hob-list)

// Checks a HOB list: a hand-off HOB first, the end HOB last, every length a multiple of 8, at
// least 8 and inside Size. FALSE with the offset of the first fault in Error.
bool CheckHobList(const uint8_t *Data, size_t Size, std::string &Error);
// Reads at most kMaxHobListFileBytes of Path and checks them.
inline constexpr size_t kMaxHobListFileBytes = 16 << 20;
bool ReadHobListFile(const std::string &Path, std::vector<uint8_t> &Contents, std::string &Error);

}  // namespace kapuhost
