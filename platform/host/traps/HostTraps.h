// kapu-host traps: what an image does that user mode cannot, caught by signal handlers and
// emulated against the simulated machine of library/cpu/CpuHostPorts.h.
//
//   kapuhost::TrapsInstall({.DebugConsolePresent = true});
//   kapuhost::RegisterImageRange(Base, Size, "Shell.efi");   // the loader does this per image
//
// Emulated inside registered images: in/out/ins/outs (all sizes, operand-size prefix, rep), int3
// (logged, execution continues after it) and what OS loaders do: mov to/from CR0, CR3 (an identity
// page table), CR4, CR8, cli/sti (a flag), hlt, wbinvd, invlpg, rdmsr/wrmsr of EFER and the APIC
// base, rdmsr of the SEV status MSR (reads 0). With OpenBus, an image's access to an unmapped
// address from 0x1000 to 2^47 maps a page of 0xFF there (logged, at most OpenBusPageLimit a run)
// and is retried; page 0, guard pages and kapu-host's own memory stay faults. Port 0x402 is the
// debug console: it reads 0xE9 when present and its writes go to the debug log. Any other fault
// in an image is reported as "kapu-host: fault in NAME at +0xOFFSET (...)" and the process exits
// with kFaultExitStatus; a fault outside every image is left to the default action. ioperm/iopl
// are never used.
//
// After TrapsBootServicesExited the operating system owns the machine: the same emulation runs
// for code outside the images too (a kernel in allocated pages), and the first thing kapu-host
// cannot follow ends the run with "the operating system took over" and status 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kapuhost {

inline constexpr unsigned kOpenBusPageLimit = 16384;

struct TrapOptions {
  bool DebugConsolePresent = true;     // port 0x402 reads 0xE9 (else 0xFF)
  std::function<void()> WaitForTimer;  // hlt with interrupts on; nothing when empty
  bool OpenBus = false;                // an image's access to an unmapped address reads 0xFF
  unsigned OpenBusPageLimit = kOpenBusPageLimit;
};

inline constexpr int kFaultExitStatus = 3;
inline constexpr int kTakeOverExitStatus = 0;

// Installs the handlers (on an alternate signal stack) and the port 0x402 handler.
void TrapsInstall(const TrapOptions &Options);
// Restores the previous handlers and the default debug console.
void TrapsUninstall();

// Code and data of a loaded image, for emulation and fault reports.
void RegisterImageRange(const void *Base, size_t Size, std::string_view Name);
void UnregisterImageRange(const void *Base);
// A stack guard region: a fault there is reported as a stack overflow of the named image.
void RegisterGuardRange(const void *Base, size_t Size, std::string_view Name);
void UnregisterGuardRange(const void *Base);

// True when Address lies inside a registered image (its code or data).
bool AddressInImage(uint64_t Address);

// ExitBootServices succeeded, called from code at Caller: logs "kapu-host: NAME called
// ExitBootServices" (NAME: the image holding Caller) and hands the machine over.
void TrapsBootServicesExited(uint64_t Caller);
// Ends the run as the operating system's take-over: "kapu-host: the operating system took over
// from NAME (WHAT at +0xOFFSET); the run ends here", status kTakeOverExitStatus.
[[noreturn]] void TrapsOsTookOver(std::string_view What, uint64_t Address);
// The text of that line (exposed for tests).
std::string DescribeTakeOver(std::string_view What, uint64_t Address);

// Runs just before a fault report ends the process (the console restores the terminal).
void SetFatalHook(std::function<void()> Hook);

// The text of a fault report for a faulting address (exposed for tests).
std::string DescribeFault(uint64_t Rip, int Signal, std::string_view Detail);

// Counts of emulated events since TrapsInstall.
struct TrapCounts {
  unsigned PortInstructions = 0;
  unsigned Breakpoints = 0;
  unsigned MsrReads = 0;
  unsigned PrivilegedInstructions = 0;  // other than rdmsr
};
const TrapCounts &Counts();

}  // namespace kapuhost
