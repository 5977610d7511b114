// Host build only: the simulated machine behind CpuLib.h.
//
// Ports without a handler read as all ones and ignore writes. Port 0x402 starts as a present
// debug console (reads 0xE9) whose output is collected in a text buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Defined by the FIFO routines in the host build: drops their kept SEV answer.
extern "C" void SevStringIoForgetAnswer();

namespace cpuhost {

using PortRead = std::function<uint32_t(uint16_t port, unsigned width)>;
using PortWrite = std::function<void(uint16_t port, unsigned width, uint32_t value)>;

void SetPortHandler(uint16_t port, PortRead read, PortWrite write);
void ClearPortHandler(uint16_t port);
// Restores the default machine: debug console present, no other ports, no SEV (and the FIFO
// routines forget their SEV answer).
void Reset();

// The debug console on port 0x402.
void SetDebugConsolePresent(bool present);
std::string &DebugConsoleOutput();

// Counts port accesses (one per instruction: a "rep outs" counts once).
struct PortAccessCounts {
  unsigned Single = 0;
  unsigned String = 0;
};
PortAccessCounts &AccessCounts();

// CPUID/MSR answers for the SEV check. The FIFO routines keep their first answer, as a module
// does: set these before the first transfer of a test, or call ForgetSevAnswer() after.
struct SevMachine {
  bool Hypervisor = false;
  uint32_t MaxExtendedLeaf = 0x80000008;
  bool SevSupported = false;
  uint64_t SevStatusMsr = 0;
};
SevMachine &Sev();
void ForgetSevAnswer();
// How often the SEV status MSR was read.
unsigned &SevStatusReads();

// Breakpoints executed (the Shell's assertion action) and dead loops entered.
unsigned &BreakpointCount();

}  // namespace cpuhost
