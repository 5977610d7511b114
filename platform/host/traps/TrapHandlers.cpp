// Signal handlers behind HostTraps.h: they emulate what images may do in user mode and turn
// every other fault inside an image into a clear report.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "library/cpu/CpuHostPorts.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/traps/HostTraps.h"
#include "platform/host/traps/OpenBus.h"
#include "platform/host/traps/TrapDecode.h"

namespace kapuhost {
namespace {

// The value half of the Images and Guards maps. The map key is the base address, so an entry
// covers key up to, but not including, key + Size.
struct Range {
  size_t Size;
  std::string Name;
};

// A signal's position here is also its slot in TrapState::Previous; TrapsInstall, TrapsUninstall
// and PassOn all depend on that pairing.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGTRAP, SIGILL, SIGFPE};
constexpr size_t kAltStackSize = 256 * 1024;

// One instance serves the whole process, because a signal handler receives no pointer of its own.
// Images, Guards and FatalHook are left as they are by TrapsInstall and may be set before it; the
// counters, Machine and the hand-over fields start afresh with each install.
struct TrapState {
  bool Installed = false;
  std::map<uint64_t, Range> Images;
  std::map<uint64_t, Range> Guards;
  std::function<void()> FatalHook;
  struct sigaction Previous[sizeof kSignals / sizeof kSignals[0]];
  stack_t PreviousAltStack{};
  void *AltStack = nullptr;
  TrapCounts Counts;
  traps::MachineState Machine;
  traps::OpenBusState OpenBus;
  bool HandedOver = false;
  std::string LoaderName;  // the image that called ExitBootServices
};

TrapState &State() {
  static TrapState S;
  return S;
}

// Looks at the last range that starts at or below Address, which is enough as long as ranges do
// not overlap. Comparing the offset with Size avoids computing an end that could wrap. With base
// 0x1000 and size 0x1000, 0x1FFF gives 0xFFF and matches, while 0x2000 gives 0x1000 and does not.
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

// The signal context's general registers in encoding order (RAX, RCX, ... R15).
constexpr int kContextOrder[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                                   REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};

traps::Registers FromContext(const greg_t *G) {
  traps::Registers R;
  for (unsigned Number = 0; Number < 16; Number++) {
    traps::Gpr(R, Number) = static_cast<uint64_t>(G[kContextOrder[Number]]);
  }
  R.Rip = G[REG_RIP];
  R.Rflags = G[REG_EFL];
  return R;
}

// Writes into the saved context, which the kernel loads when the handler returns; that is how
// emulated results reach the interrupted code. The flags are read by FromContext but not written
// back.
void ToContext(traps::Registers &R, greg_t *G) {
  for (unsigned Number = 0; Number < 16; Number++) {
    G[kContextOrder[Number]] = static_cast<greg_t>(traps::Gpr(R, Number));
  }
  G[REG_RIP] = static_cast<greg_t>(R.Rip);
}

// Where the instruction's opcode starts, after its prefixes.
size_t OpcodeIndex(const uint8_t *Code, size_t Available) {
  // Legacy prefixes and REX bytes (0x40 to 0x4F) are skipped in whatever order they come: 66 F3 6F
  // yields 2, and 45 0F 20 C1 yields 1.
  size_t Index = 0;
  while (Index < Available && (Code[Index] == 0x66 || Code[Index] == 0x67 || Code[Index] == 0xF2 ||
                               Code[Index] == 0xF3 || Code[Index] == 0x2E || Code[Index] == 0x36 ||
                               Code[Index] == 0x3E || Code[Index] == 0x26 || (Code[Index] & 0xF0) == 0x40)) {
    Index++;
  }
  return Index;
}

// Code that belongs to kapu-host or a library it runs on (an ELF object the dynamic loader knows).
bool InHostCode(uint64_t Rip) {
  // Code placed in a plain anonymous mapping belongs to no loaded object, so dladdr returns 0 for
  // it.
  Dl_info Info{};
  return dladdr(reinterpret_cast<void *>(Rip), &Info) != 0;
}

// A breakpoint (int3, CC) leaves RIP just after the instruction.
bool IsBreakpoint(uint64_t Rip, const std::pair<const uint64_t, Range> &Image) {
  // The comparison with the image's base comes first so that the byte before the image is not
  // examined.
  uint8_t Previous = 0;
  return Rip > Image.first && traps::SafeRead(Rip - 1, &Previous, 1) && Previous == 0xCC;
}

// Image is the registered image holding the instruction, or nullptr for the operating system's
// own code after the hand-over (read up to the end of its page when the next one is unmapped).
bool TryEmulate(greg_t *G, const std::pair<const uint64_t, Range> *Image, std::string &Detail) {
  // Emulation works on this copy, so a refused or unknown instruction leaves the signal context as
  // it was.
  traps::Registers Regs = FromContext(G);
  uint8_t Code[traps::kMaxInstructionLength];
  size_t Available = sizeof Code;
  // Rip lies inside the image, so at least one byte remains. Two bytes before the end, Available
  // becomes 2 and the decoder sees nothing beyond the image.
  if (Image != nullptr && Image->first + Image->second.Size - Regs.Rip < Available) {
    Available = Image->first + Image->second.Size - Regs.Rip;
  }
  if (!traps::SafeRead(Regs.Rip, Code, Available)) {
    // The bytes left in Rip's page: an address ending in 0xFFA leaves 6. If more than 15 are left,
    // the failed read did not cross into another page, and a shorter read would not help.
    Available = 4096 - (Regs.Rip & 4095);
    if (Available > sizeof Code || !traps::SafeRead(Regs.Rip, Code, Available)) {
      return false;
    }
  }
  traps::Outcome Result = traps::EmulateInstruction(Regs, Code, Available, State().Machine, Detail);
  if (Result != traps::Outcome::Emulated) {
    return false;
  }
  // Emulated, so the opcode and the byte after a 0F are there.
  const size_t Index = OpcodeIndex(Code, Available);
  const uint8_t Opcode = Code[Index];
  // 0F 32 is rdmsr and has its own counter. Other 0F opcodes, cli (FA), sti (FB) and hlt (F4)
  // count as privileged, and what remains is port access.
  if (Opcode == 0x0F && Code[Index + 1] == 0x32) {
    State().Counts.MsrReads++;
  } else if (Opcode == 0x0F || Opcode == 0xFA || Opcode == 0xFB || Opcode == 0xF4) {
    State().Counts.PrivilegedInstructions++;
  } else {
    State().Counts.PortInstructions++;
  }
  ToContext(Regs, G);
  return true;
}

[[noreturn]] void ReportAndExit(const std::string &Report, int Status) {
  // The terminal first, so the report stays visible after it is restored.
  if (State().FatalHook) {
    State().FatalHook();
  }
  HostNote(Report);
  DebugLogClose();
  // _exit skips static destructors and atexit handlers, which should not run on top of an
  // interrupted image.
  _exit(Status);
}

void PassOn(int Signal, const siginfo_t *Info) {
  // Not ours: put the previous handler back and let the fault happen again (or re-raise a
  // signal that does not repeat by itself).
  for (size_t Index = 0; Index < sizeof kSignals / sizeof kSignals[0]; Index++) {
    if (kSignals[Index] == Signal) {
      sigaction(Signal, &State().Previous[Index], nullptr);
    }
  }
  // A faulting instruction runs again on return and reaches the restored handler. A breakpoint has
  // already moved RIP on, and a si_code of 0 or less marks a signal sent by a process, so both
  // must be raised again. The signal is blocked while its handler runs, so delivery waits until
  // the return.
  if (Signal == SIGTRAP || Info->si_code <= 0) {
    raise(Signal);
  }
}

// Sorts a signal by two lookups: the code that was running (Rip) and the address it touched.
// Returning resumes the interrupted code; the paths that cannot resume it end the process or go
// through PassOn. The order matters: a guard hit must not be answered by the open bus or the
// emulator.
void OnSignal(int Signal, siginfo_t *Info, void *Context) {
  auto *Uc = static_cast<ucontext_t *>(Context);
  greg_t *G = Uc->uc_mcontext.gregs;
  const uint64_t Rip = static_cast<uint64_t>(G[REG_RIP]);
  const uint64_t Address = reinterpret_cast<uint64_t>(Info->si_addr);
  const auto *Image = Find(State().Images, Rip);
  // For the other signals si_addr is not a data access, so comparing it with the guards would mean
  // nothing.
  const auto *Guard = (Signal == SIGSEGV || Signal == SIGBUS) ? Find(State().Guards, Address) : nullptr;
  // After the hand-over, code that is neither an image nor kapu-host's is the operating system's.
  const bool System = Image == nullptr && State().HandedOver && !InHostCode(Rip);
  std::string Detail;
  if (System && Guard == nullptr && Signal == SIGSEGV && TryEmulate(G, nullptr, Detail)) {
    return;
  }
  // An image's access to an address nothing is mapped at: the open bus may answer it.
  if (Image != nullptr && Guard == nullptr && Signal == SIGSEGV && Info->si_code == SEGV_MAPERR) {
    if (traps::OpenBusMap(State().OpenBus, Address, Image->second.Name, Rip - Image->first, Detail)) {
      return;
    }
    if (!Detail.empty()) {
      Detail = "address " + HexText(Address) + ", " + Detail;
    }
  }
  if (Image != nullptr && Guard == nullptr) {
    if (Signal == SIGTRAP && IsBreakpoint(Rip, *Image)) {
      State().Counts.Breakpoints++;
      cpuhost::BreakpointCount()++;
      DebugLogWrite("kapu-host: breakpoint in " + Image->second.Name + " at +" + HexText(Rip - 1 - Image->first) +
                    ", continuing\n");
      return;
    }
    // A Detail left by the open bus already explains the fault; emulating now could overwrite that
    // reason.
    if (Signal == SIGSEGV && Detail.empty() && TryEmulate(G, Image, Detail)) {
      return;
    }
  }
  // Host code that hits a registered guard is still reported, since it may be running on an
  // image's stack.
  if (Image == nullptr && Guard == nullptr && !System) {
    PassOn(Signal, Info);
    return;
  }
  if (State().HandedOver && !Detail.empty() && Guard == nullptr) {
    TrapsOsTookOver(Detail, Rip);  // an instruction kapu-host recognised but cannot follow
  }
  if (Guard != nullptr) {
    Detail = "stack overflow of " + Guard->second.Name;
  }
  // With SI_KERNEL the kernel supplies no fault address, and printing si_addr would show a
  // misleading 0x0.
  if (Detail.empty() && (Signal == SIGSEGV || Signal == SIGBUS) && Info->si_code != SI_KERNEL) {
    Detail = "address " + HexText(Address);
  }
  if (State().HandedOver) {
    std::string What = std::string("a fault (signal ") + SignalName(Signal);
    TrapsOsTookOver(Detail.empty() ? What + ")" : What + ", " + Detail + ")", Rip);
  }
  ReportAndExit(DescribeFault(Rip, Signal, Detail), kFaultExitStatus);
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

std::string DescribeTakeOver(std::string_view What, uint64_t Address) {
  std::string Text = "kapu-host: the operating system took over from ";
  Text += State().LoaderName.empty() ? std::string("an image") : State().LoaderName;
  Text += " (";
  Text += What;
  if (const auto *Image = Find(State().Images, Address)) {
    Text += " at +" + HexText(Address - Image->first);
  } else {
    Text += " at " + HexText(Address);
  }
  Text += "); the run ends here";
  return Text;
}

// From here on OnSignal also emulates for code outside images and host libraries, and what it
// cannot follow ends with the take-over status instead of the fault status.
void TrapsBootServicesExited(uint64_t Caller) {
  const auto *Image = Find(State().Images, Caller);
  State().LoaderName = Image != nullptr ? Image->second.Name : std::string("an image");
  State().HandedOver = true;
  HostNote("kapu-host: " + State().LoaderName + " called ExitBootServices");
}

// Does not return; OnSignal relies on this after each call.
void TrapsOsTookOver(std::string_view What, uint64_t Address) {
  ReportAndExit(DescribeTakeOver(What, Address), kTakeOverExitStatus);
}

void TrapsInstall(const TrapOptions &Options) {
  TrapState &S = State();
  // Without this, Previous would record OnSignal itself as the handler to restore, and the earlier
  // alternate stack would leak.
  if (S.Installed) {
    TrapsUninstall();
  }
  S.Counts = TrapCounts{};
  S.Machine = traps::InitialMachineState(traps::IdentityPageTableRoot());
  S.Machine.WaitForTimer = Options.WaitForTimer;
  traps::OpenBusPrepare(S.OpenBus, Options.OpenBus, Options.OpenBusPageLimit);
  S.HandedOver = false;
  S.LoaderName.clear();
  // The alternate stack must be in place before the handlers: after a stack overflow there is no
  // room left to deliver the signal on the normal one. sigaltstack applies to the calling thread
  // only.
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
  // Present is captured by value because the handler outlives Options. Writes are logged whatever
  // Present is, and only the low byte of each.
  cpuhost::SetPortHandler(
      0x402, [Present](uint16_t, unsigned) -> uint32_t { return Present ? 0xE9 : 0xFF; },
      [](uint16_t, unsigned, uint32_t Value) {
        const char Byte = static_cast<char>(Value & 0xFF);
        DebugLogWrite(std::string_view(&Byte, 1));
      });
  S.Installed = true;
}

// Does nothing when not installed, so it may be called twice. Registered ranges and the fatal hook
// stay.
void TrapsUninstall() {
  TrapState &S = State();
  if (!S.Installed) {
    return;
  }
  for (size_t Index = 0; Index < sizeof kSignals / sizeof kSignals[0]; Index++) {
    sigaction(kSignals[Index], &S.Previous[Index], nullptr);
  }
  // The kernel must let go of the alternate stack before its memory is freed.
  sigaltstack(&S.PreviousAltStack, nullptr);
  ::operator delete(S.AltStack);
  S.AltStack = nullptr;
  cpuhost::ClearPortHandler(0x402);
  cpuhost::SetDebugConsolePresent(true);
  S.Installed = false;
}

// Registering the same Base again replaces the entry. Unregistering needs the exact Base, not just
// an address inside the range.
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
// A live reference: the numbers move with later traps and return to zero at the next TrapsInstall.
const TrapCounts &Counts() { return State().Counts; }

}  // namespace kapuhost
