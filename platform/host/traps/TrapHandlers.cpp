// Signal handlers behind HostTraps.h: they emulate what images may do in user mode and turn
// every other fault inside an image into a clear report.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "library/cpu/CpuHostPorts.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/traps/HostTraps.h"
#include "platform/host/traps/TrapDecode.h"

namespace kapuhost {
namespace {

struct Range {
  size_t Size;
  std::string Name;
};

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGTRAP, SIGILL, SIGFPE};
constexpr size_t kAltStackSize = 256 * 1024;

struct TrapState {
  bool Installed = false;
  std::map<uint64_t, Range> Images;
  std::map<uint64_t, Range> Guards;
  std::function<void()> FatalHook;
  struct sigaction Previous[sizeof kSignals / sizeof kSignals[0]];
  stack_t PreviousAltStack{};
  void *AltStack = nullptr;
  TrapCounts Counts;
};

TrapState &State() {
  static TrapState S;
  return S;
}

const std::pair<const uint64_t, Range> *Find(const std::map<uint64_t, Range> &Ranges, uint64_t Address) {
  auto It = Ranges.upper_bound(Address);
  if (It == Ranges.begin()) {
    return nullptr;
  }
  --It;
  return Address - It->first < It->second.Size ? &*It : nullptr;
}

const char *SignalName(int Signal) {
  switch (Signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    default:
      return "signal";
  }
}

traps::Registers FromContext(const greg_t *G) {
  traps::Registers R;
  R.Rax = G[REG_RAX];
  R.Rcx = G[REG_RCX];
  R.Rdx = G[REG_RDX];
  R.Rsi = G[REG_RSI];
  R.Rdi = G[REG_RDI];
  R.Rip = G[REG_RIP];
  R.Rflags = G[REG_EFL];
  return R;
}

void ToContext(const traps::Registers &R, greg_t *G) {
  G[REG_RAX] = static_cast<greg_t>(R.Rax);
  G[REG_RCX] = static_cast<greg_t>(R.Rcx);
  G[REG_RDX] = static_cast<greg_t>(R.Rdx);
  G[REG_RSI] = static_cast<greg_t>(R.Rsi);
  G[REG_RDI] = static_cast<greg_t>(R.Rdi);
  G[REG_RIP] = static_cast<greg_t>(R.Rip);
}

// A breakpoint (int3, CC) leaves RIP just after the instruction.
bool IsBreakpoint(uint64_t Rip, const std::pair<const uint64_t, Range> &Image) {
  uint8_t Previous = 0;
  return Rip > Image.first && traps::SafeRead(Rip - 1, &Previous, 1) && Previous == 0xCC;
}

bool TryEmulate(greg_t *G, const std::pair<const uint64_t, Range> &Image, std::string &Detail) {
  traps::Registers Regs = FromContext(G);
  uint8_t Code[traps::kMaxInstructionLength];
  size_t Available = Image.first + Image.second.Size - Regs.Rip;
  if (Available > sizeof Code) {
    Available = sizeof Code;
  }
  if (!traps::SafeRead(Regs.Rip, Code, Available)) {
    return false;
  }
  traps::Outcome Result = traps::EmulateInstruction(Regs, Code, Available, Detail);
  if (Result != traps::Outcome::Emulated) {
    return false;
  }
  if (Code[0] == 0x0F) {
    State().Counts.MsrReads++;
  } else {
    State().Counts.PortInstructions++;
  }
  ToContext(Regs, G);
  return true;
}

[[noreturn]] void ReportAndExit(const std::string &Report) {
  // The terminal first, so the report stays visible after it is restored.
  if (State().FatalHook) {
    State().FatalHook();
  }
  HostNote(Report);
  DebugLogClose();
  _exit(kFaultExitStatus);
}

void PassOn(int Signal, const siginfo_t *Info) {
  // Not ours: put the previous handler back and let the fault happen again (or re-raise a
  // signal that does not repeat by itself).
  for (size_t Index = 0; Index < sizeof kSignals / sizeof kSignals[0]; Index++) {
    if (kSignals[Index] == Signal) {
      sigaction(Signal, &State().Previous[Index], nullptr);
    }
  }
  if (Signal == SIGTRAP || Info->si_code <= 0) {
    raise(Signal);
  }
}

void OnSignal(int Signal, siginfo_t *Info, void *Context) {
  auto *Uc = static_cast<ucontext_t *>(Context);
  greg_t *G = Uc->uc_mcontext.gregs;
  const uint64_t Rip = static_cast<uint64_t>(G[REG_RIP]);
  const uint64_t Address = reinterpret_cast<uint64_t>(Info->si_addr);
  const auto *Image = Find(State().Images, Rip);
  const auto *Guard = (Signal == SIGSEGV || Signal == SIGBUS) ? Find(State().Guards, Address) : nullptr;
  std::string Detail;
  if (Image != nullptr && Guard == nullptr) {
    if (Signal == SIGTRAP && IsBreakpoint(Rip, *Image)) {
      State().Counts.Breakpoints++;
      cpuhost::BreakpointCount()++;
      DebugLogWrite("kapu-host: breakpoint in " + Image->second.Name + " at +" + HexText(Rip - 1 - Image->first) +
                    ", continuing\n");
      return;
    }
    if (Signal == SIGSEGV && TryEmulate(G, *Image, Detail)) {
      return;
    }
  }
  if (Image == nullptr && Guard == nullptr) {
    PassOn(Signal, Info);
    return;
  }
  if (Guard != nullptr) {
    Detail = "stack overflow of " + Guard->second.Name;
  }
  if (Detail.empty() && (Signal == SIGSEGV || Signal == SIGBUS) && Info->si_code != SI_KERNEL) {
    Detail = "address " + HexText(Address);
  }
  ReportAndExit(DescribeFault(Rip, Signal, Detail));
}

}  // namespace

std::string DescribeFault(uint64_t Rip, int Signal, std::string_view Detail) {
  std::string Text = "kapu-host: fault in ";
  if (const auto *Image = Find(State().Images, Rip)) {
    Text += Image->second.Name + " at +" + HexText(Rip - Image->first);
  } else {
    Text += "kapu-host at " + HexText(Rip);
  }
  Text += " (signal ";
  Text += SignalName(Signal);
  if (!Detail.empty()) {
    Text += ", ";
    Text += Detail;
  }
  Text += ")";
  return Text;
}

void TrapsInstall(const TrapOptions &Options) {
  TrapState &S = State();
  if (S.Installed) {
    TrapsUninstall();
  }
  S.Counts = TrapCounts{};
  S.AltStack = ::operator new(kAltStackSize);
  stack_t Alt{};
  Alt.ss_sp = S.AltStack;
  Alt.ss_size = kAltStackSize;
  sigaltstack(&Alt, &S.PreviousAltStack);
  struct sigaction Action {};
  Action.sa_sigaction = OnSignal;
  Action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&Action.sa_mask);
  for (size_t Index = 0; Index < sizeof kSignals / sizeof kSignals[0]; Index++) {
    sigaction(kSignals[Index], &Action, &S.Previous[Index]);
  }
  const bool Present = Options.DebugConsolePresent;
  cpuhost::SetDebugConsolePresent(Present);
  cpuhost::SetPortHandler(
      0x402, [Present](uint16_t, unsigned) -> uint32_t { return Present ? 0xE9 : 0xFF; },
      [](uint16_t, unsigned, uint32_t Value) {
        const char Byte = static_cast<char>(Value & 0xFF);
        DebugLogWrite(std::string_view(&Byte, 1));
      });
  S.Installed = true;
}

void TrapsUninstall() {
  TrapState &S = State();
  if (!S.Installed) {
    return;
  }
  for (size_t Index = 0; Index < sizeof kSignals / sizeof kSignals[0]; Index++) {
    sigaction(kSignals[Index], &S.Previous[Index], nullptr);
  }
  sigaltstack(&S.PreviousAltStack, nullptr);
  ::operator delete(S.AltStack);
  S.AltStack = nullptr;
  cpuhost::ClearPortHandler(0x402);
  cpuhost::SetDebugConsolePresent(true);
  S.Installed = false;
}

void RegisterImageRange(const void *Base, size_t Size, std::string_view Name) {
  State().Images[reinterpret_cast<uint64_t>(Base)] = Range{Size, std::string(Name)};
}
void UnregisterImageRange(const void *Base) { State().Images.erase(reinterpret_cast<uint64_t>(Base)); }
void RegisterGuardRange(const void *Base, size_t Size, std::string_view Name) {
  State().Guards[reinterpret_cast<uint64_t>(Base)] = Range{Size, std::string(Name)};
}
void UnregisterGuardRange(const void *Base) { State().Guards.erase(reinterpret_cast<uint64_t>(Base)); }
bool AddressInImage(uint64_t Address) { return Find(State().Images, Address) != nullptr; }
void SetFatalHook(std::function<void()> Hook) { State().FatalHook = std::move(Hook); }
const TrapCounts &Counts() { return State().Counts; }

}  // namespace kapuhost
