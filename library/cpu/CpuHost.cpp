// Processor instructions for the host build: a simulated machine (see CpuHostPorts.h).
#include <map>

#include "library/cpu/CpuHostPorts.h"
#include "library/cpu/CpuInternal.h"
#include "library/cpu/CpuLib.h"

namespace cpuhost {
namespace {

// Replaces port instructions with a simulated machine held in one static Machine. The Io functions
// count the access and pass through ReadPort or WritePort, which prefer the handler set for the
// port and otherwise fall back to the debug console at 0x402 or an empty bus. The accessors return
// references into the machine, so a test reads and changes its state directly.
struct Handler {
  PortRead Read;
  PortWrite Write;
};

struct Machine {
  std::map<uint16_t, Handler> Ports;
  bool DebugConsolePresent = true;
  std::string DebugOutput;
  PortAccessCounts Counts;
  SevMachine Sev;
  unsigned SevStatusReads = 0;
  unsigned Breakpoints = 0;
};

// The object is built on first use and never replaced: Reset assigns into it, so references from
// the accessors stay valid.
Machine &TheMachine() {
  static Machine M;
  return M;
}

uint32_t ReadPort(uint16_t Port, unsigned Width) {
  Machine &M = TheMachine();
  auto It = M.Ports.find(Port);
  // A handler may serve one direction only. CmosDevice gives port 0x70 no Read, so an 8-bit read
  // there falls through to 0xFF.
  if (It != M.Ports.end() && It->second.Read) {
    return It->second.Read(Port, Width);
  }
  if (Port == 0x402) {
    // 0xE9 is the value by which firmware recognises QEMU's debug console.
    return M.DebugConsolePresent ? 0xE9 : 0xFF;
  }
  // An unclaimed port reads as all ones in the width of the access.
  return Width == 8 ? 0xFF : Width == 16 ? 0xFFFF : 0xFFFFFFFF;
}

void WritePort(uint16_t Port, unsigned Width, uint32_t Value) {
  Machine &M = TheMachine();
  auto It = M.Ports.find(Port);
  if (It != M.Ports.end() && It->second.Write) {
    It->second.Write(Port, Width, Value);
    return;
  }
  if (Port == 0x402 && M.DebugConsolePresent) {
    // Only the low byte is kept, whatever the width. Without a console the write is dropped.
    M.DebugOutput.push_back(static_cast<char>(Value & 0xFF));
  }
}

}  // namespace

void SetPortHandler(uint16_t Port, PortRead Read, PortWrite Write) {
  // Both directions are replaced at once, so a null Read or Write also removes the one set before.
  TheMachine().Ports[Port] = Handler{std::move(Read), std::move(Write)};
}
void ClearPortHandler(uint16_t Port) { TheMachine().Ports.erase(Port); }
void Reset() {
  // This drops the port handlers too, so devices must be made after it. The CPUID table and the
  // MSRs are not part of Machine; ResetProcessor empties those.
  TheMachine() = Machine{};
  ForgetSevAnswer();
}
void SetDebugConsolePresent(bool Present) { TheMachine().DebugConsolePresent = Present; }
std::string &DebugConsoleOutput() { return TheMachine().DebugOutput; }
PortAccessCounts &AccessCounts() { return TheMachine().Counts; }
SevMachine &Sev() { return TheMachine().Sev; }
void ForgetSevAnswer() { SevStringIoForgetAnswer(); }
unsigned &SevStatusReads() { return TheMachine().SevStatusReads; }
unsigned &BreakpointCount() { return TheMachine().Breakpoints; }

}  // namespace cpuhost

using cpuhost::ReadPort;
using cpuhost::WritePort;

namespace {
template <typename T, unsigned Width>
void StringRead(UINT16 Port, UINTN Count, VOID *Buffer) {
  // One call counts once, even for a Count of 0, while its elements still reach the port one by
  // one.
  cpuhost::AccessCounts().String++;
  T *Out = static_cast<T *>(Buffer);
  for (UINTN Index = 0; Index < Count; Index++) {
    T Value = static_cast<T>(ReadPort(Port, Width));
    // Copying bytes avoids an aligned store through Out, as Buffer need not be aligned for T.
    __builtin_memcpy(Out + Index, &Value, sizeof Value);
  }
}
template <typename T, unsigned Width>
void StringWrite(UINT16 Port, UINTN Count, const VOID *Buffer) {
  cpuhost::AccessCounts().String++;
  const T *In = static_cast<const T *>(Buffer);
  for (UINTN Index = 0; Index < Count; Index++) {
    T Value;
    __builtin_memcpy(&Value, In + Index, sizeof Value);
    WritePort(Port, Width, Value);
  }
}
}  // namespace

extern "C" {

UINT8 IoRead8(UINT16 Port) {
  cpuhost::AccessCounts().Single++;
  // The cast drops any bits a handler returns above the width asked for.
  return static_cast<UINT8>(ReadPort(Port, 8));
}
UINT16 IoRead16(UINT16 Port) {
  cpuhost::AccessCounts().Single++;
  return static_cast<UINT16>(ReadPort(Port, 16));
}
UINT32 IoRead32(UINT16 Port) {
  cpuhost::AccessCounts().Single++;
  return ReadPort(Port, 32);
}
VOID IoWrite8(UINT16 Port, UINT8 Value) {
  cpuhost::AccessCounts().Single++;
  WritePort(Port, 8, Value);
}
VOID IoWrite16(UINT16 Port, UINT16 Value) {
  cpuhost::AccessCounts().Single++;
  WritePort(Port, 16, Value);
}
VOID IoWrite32(UINT16 Port, UINT32 Value) {
  cpuhost::AccessCounts().Single++;
  WritePort(Port, 32, Value);
}

VOID IoStringRead8(UINT16 Port, UINTN Count, VOID *Buffer) { StringRead<UINT8, 8>(Port, Count, Buffer); }
VOID IoStringRead16(UINT16 Port, UINTN Count, VOID *Buffer) { StringRead<UINT16, 16>(Port, Count, Buffer); }
VOID IoStringRead32(UINT16 Port, UINTN Count, VOID *Buffer) { StringRead<UINT32, 32>(Port, Count, Buffer); }
VOID IoStringWrite8(UINT16 Port, UINTN Count, const VOID *Buffer) { StringWrite<UINT8, 8>(Port, Count, Buffer); }
VOID IoStringWrite16(UINT16 Port, UINTN Count, const VOID *Buffer) { StringWrite<UINT16, 16>(Port, Count, Buffer); }
VOID IoStringWrite32(UINT16 Port, UINTN Count, const VOID *Buffer) { StringWrite<UINT32, 32>(Port, Count, Buffer); }

VOID CpuBreakpoint() { cpuhost::BreakpointCount()++; }
VOID CpuPause() {}
// Trapping ends a test that gets here, where a real loop would hang it.
VOID CpuDeadLoop() { __builtin_trap(); }

}  // extern "C"
