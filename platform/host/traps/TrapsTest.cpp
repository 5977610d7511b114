// Trapped instructions executed for real: each case runs a few bytes of machine code from a
// registered "image" mapping and checks the registers, memory and simulated ports afterwards.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "library/cpu/CpuHostPorts.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/traps/HostTraps.h"
#include "platform/host/traps/TrapDecode.h"

// AddressSanitizer's own SIGSEGV handler would take the faults these tests emulate.
extern "C" const char *__asan_default_options() { return "handle_segv=0:allow_user_segv_handler=1"; }

namespace kapuhost {
namespace {

using Bytes = std::vector<uint8_t>;

// uint64_t Snippet(void *Buffer /* rdi */, uint64_t Count /* rsi */); ends with cld; ret.
class Snippet {
 public:
  // Puts the code at offset 0 of its own page, so an offset in a report is the byte's index in
  // Body. The page is filled while writable and then switched to executable. Registering it as an
  // image makes OnSignal emulate its traps instead of passing them on.
  explicit Snippet(const Bytes &Body) {
    Bytes Code = Body;
    // Some bodies run std, and the calling convention requires the direction flag to be clear on
    // return; otherwise later string operations in the test program would run backwards.
    Code.push_back(0xFC);  // cld
    Code.push_back(0xC3);  // ret
    Memory = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::memcpy(Memory, Code.data(), Code.size());
    mprotect(Memory, 4096, PROT_READ | PROT_EXEC);
    RegisterImageRange(Memory, 4096, "Snippet.efi");
  }
  ~Snippet() {
    // The range goes first, so the map never names a page that is already unmapped.
    UnregisterImageRange(Memory);
    munmap(Memory, 4096);
  }
  // In the System V convention the arguments arrive in rdi and rsi and the result is taken from
  // rax, which is why bodies end by moving the register of interest there.
  uint64_t operator()(void *Buffer = nullptr, uint64_t Count = 0) const {
    return reinterpret_cast<uint64_t (*)(void *, uint64_t)>(Memory)(Buffer, Count);
  }

 private:
  void *Memory;
};

// Lets a case be read as a list of instructions. The parts are copied byte for byte, so jumps or
// offsets across parts would not be adjusted.
Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes All;
  for (const Bytes &Part : Parts) {
    All.insert(All.end(), Part.begin(), Part.end());
  }
  return All;
}

// mov rax, -1 with a sign-extended immediate. With all 64 bits set beforehand, a test can tell
// which part of the register an instruction replaced: 8- and 16-bit results keep the rest, a
// 32-bit result clears the upper half.
const Bytes kRaxAllOnes = {0x48, 0xC7, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kRdxAllOnes = {0x48, 0xC7, 0xC2, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kEaxValue = {0xB8, 0xDD, 0xCC, 0xBB, 0xAA};  // mov eax, 0xAABBCCDD
const Bytes kPort80 = {0xBA, 0x80, 0x00, 0x00, 0x00};    // mov edx, 0x80
const Bytes kPort402 = {0xBA, 0x02, 0x04, 0x00, 0x00};   // mov edx, 0x402
const Bytes kCountFromRsi = {0x48, 0x89, 0xF1};          // mov rcx, rsi
const Bytes kSourceFromRdi = {0x48, 0x89, 0xFE};         // mov rsi, rdi
const Bytes kReturnRsi = {0x48, 0x89, 0xF0};             // mov rax, rsi
const Bytes kReturnRdi = {0x48, 0x89, 0xF8};             // mov rax, rdi
const Bytes kReturnRcx = {0x48, 0x89, 0xC8};             // mov rax, rcx
// Sets the direction flag, so string instructions step downwards.
const Bytes kStd = {0xFD};

// One call of the simulated port 0x80, with Width in bits. The defaulted comparison lets a whole
// access be checked at once.
struct PortAccess {
  bool Write;
  unsigned Width;
  uint32_t Value;
  bool operator==(const PortAccess &) const = default;
};

// Installs the traps and a recording port 0x80 around each test. The port's reads return a
// different value each time, so the order of repeated reads shows up in memory and in Accesses.
class TrapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DebugLogOpen("");
    TrapsInstall({});
    cpuhost::SetPortHandler(
        0x80,
        [this](uint16_t, unsigned Width) {
          // Reads return 0x12345600, 0x12345601 and so on, with all 32 bits whatever the width.
          // Cutting the value to 8 or 16 bits is left to the emulation, which is what the register
          // results check.
          const uint32_t Value = 0x12345600u + ReadCount++;
          Accesses.push_back({false, Width, Value});
          return Value;
        },
        [this](uint16_t, unsigned Width, uint32_t Value) {
          Accesses.push_back({true, Width, Value});
        });
  }
  void TearDown() override {
    // The handlers capture this, so they must be gone before the fixture is destroyed.
    cpuhost::ClearPortHandler(0x80);
    TrapsUninstall();
  }
  unsigned ReadCount = 0;
  std::vector<PortAccess> Accesses;
};

// Covers both port forms, immediate and dx, at three widths and in both directions. For example,
// in ax on a register full of ones must give 0xFFFFFFFFFFFF5600: the low 16 bits come from the
// port and the upper 48 survive. An out must leave rax alone and pass on only the low bits, such
// as 0xDD of 0xAABBCCDD for al.
TEST_F(TrapsTest, InAndOutOfEverySize) {
  struct Case {
    const char *Name;
    Bytes Code;
    uint64_t Result;
    PortAccess Access;
  };
  const Case Cases[] = {
      {"in al, imm8", Join({kRaxAllOnes, {0xE4, 0x80}}), 0xFFFFFFFFFFFFFF00ull, {false, 8, 0x12345600}},
      {"in ax, imm8", Join({kRaxAllOnes, {0x66, 0xE5, 0x80}}), 0xFFFFFFFFFFFF5600ull, {false, 16, 0x12345600}},
      {"in eax, imm8", Join({kRaxAllOnes, {0xE5, 0x80}}), 0x12345600ull, {false, 32, 0x12345600}},
      {"in al, dx", Join({kRaxAllOnes, kPort80, {0xEC}}), 0xFFFFFFFFFFFFFF00ull, {false, 8, 0x12345600}},
      {"in ax, dx", Join({kRaxAllOnes, kPort80, {0x66, 0xED}}), 0xFFFFFFFFFFFF5600ull, {false, 16, 0x12345600}},
      {"in eax, dx", Join({kRaxAllOnes, kPort80, {0xED}}), 0x12345600ull, {false, 32, 0x12345600}},
      {"out imm8, al", Join({kEaxValue, {0xE6, 0x80}}), 0xAABBCCDD, {true, 8, 0xDD}},
      {"out imm8, ax", Join({kEaxValue, {0x66, 0xE7, 0x80}}), 0xAABBCCDD, {true, 16, 0xCCDD}},
      {"out imm8, eax", Join({kEaxValue, {0xE7, 0x80}}), 0xAABBCCDD, {true, 32, 0xAABBCCDD}},
      {"out dx, al", Join({kEaxValue, kPort80, {0xEE}}), 0xAABBCCDD, {true, 8, 0xDD}},
      {"out dx, ax", Join({kEaxValue, kPort80, {0x66, 0xEF}}), 0xAABBCCDD, {true, 16, 0xCCDD}},
      {"out dx, eax", Join({kEaxValue, kPort80, {0xEF}}), 0xAABBCCDD, {true, 32, 0xAABBCCDD}},
  };
  for (const Case &Each : Cases) {
    // Each case starts with an empty record and a read value of 0x12345600, so its expectations do
    // not depend on its place in the table.
    Accesses.clear();
    ReadCount = 0;
    EXPECT_EQ(Snippet(Each.Code)(), Each.Result) << Each.Name;
    // ASSERT instead of EXPECT, because the element is accessed below.
    ASSERT_EQ(Accesses.size(), 1u) << Each.Name;
    // The simulated port reports widths in bits and gets the value already cut to the width.
    PortAccess Expected = Each.Access;
    if (!Expected.Write) {
      Expected.Value = 0x12345600;
    }
    EXPECT_EQ(Accesses[0], Expected) << Each.Name;
  }
  // One trap for each of the 12 cases. The counter was reset by the install in SetUp and is not
  // touched between cases.
  EXPECT_EQ(Counts().PortInstructions, 12u);
}

// Checks three effects of ins and outs together: what the port saw, what memory holds afterwards,
// and where the index register stopped. The index moves by the element size for each element, up
// or down with the direction flag.
TEST_F(TrapsTest, StringInstructionsWithRepeatAndDirection) {
  struct Case {
    const char *Name;
    Bytes Code;
    // Passed in rsi; bodies with a repeat prefix move it to rcx first. Cases without a repeat
    // ignore it and do one element.
    uint64_t Count;
    std::vector<PortAccess> Expected;
    Bytes Memory;          // buffer afterwards
    int64_t IndexAdvance;  // returned index register minus the buffer address
  };
  // Distinct bytes make the element order visible. Read as little-endian words the buffer starts
  // 0x0201, 0x0403, and as doublewords 0x04030201, 0x08070605.
  const Bytes Source = {1, 2, 3, 4, 5, 6, 7, 8};
  // The downward cases are the least obvious. Starting at offset 4, three outsb send 5, 4, 3 and
  // leave rsi at offset 1. Starting at offset 6, two insw store 0x5600 at offset 6 and 0x5601 at
  // offset 4, then leave rdi at offset 2. A zero count must reach neither the port nor the index
  // register. The prefixes 66 and F3 appear in both orders, since either is valid.
  const Case Cases[] = {
      {"outsb", Join({kSourceFromRdi, kPort80, {0x6E}, kReturnRsi}), 0, {{true, 8, 1}}, Source, 1},
      {"rep outsb",
       Join({kCountFromRsi, kSourceFromRdi, kPort80, {0xF3, 0x6E}, kReturnRsi}),
       3,
       {{true, 8, 1}, {true, 8, 2}, {true, 8, 3}},
       Source,
       3},
      {"rep outsw",
       Join({kCountFromRsi, kSourceFromRdi, kPort80, {0x66, 0xF3, 0x6F}, kReturnRsi}),
       2,
       {{true, 16, 0x0201}, {true, 16, 0x0403}},
       Source,
       4},
      {"rep outsd",
       Join({kCountFromRsi, kSourceFromRdi, kPort80, {0xF3, 0x6F}, kReturnRsi}),
       2,
       {{true, 32, 0x04030201}, {true, 32, 0x08070605}},
       Source,
       8},
      {"std; rep outsb from the fifth byte",
       Join({kCountFromRsi, kSourceFromRdi, {0x48, 0x83, 0xC6, 0x04}, kPort80, kStd, {0xF3, 0x6E}, kReturnRsi}),
       3,
       {{true, 8, 5}, {true, 8, 4}, {true, 8, 3}},
       Source,
       1},
      {"rep outsb with a zero count",
       Join({kCountFromRsi, kSourceFromRdi, kPort80, {0xF3, 0x6E}, kReturnRsi}),
       0,
       {},
       Source,
       0},
      {"insd",
       Join({kPort80, {0x6D}, kReturnRdi}),
       0,
       {{false, 32, 0x12345600}},
       {0x00, 0x56, 0x34, 0x12, 5, 6, 7, 8},
       4},
      {"rep insb",
       Join({kCountFromRsi, kPort80, {0xF3, 0x6C}, kReturnRdi}),
       3,
       {{false, 8, 0x12345600}, {false, 8, 0x12345601}, {false, 8, 0x12345602}},
       {0, 1, 2, 4, 5, 6, 7, 8},
       3},
      {"rep insw",
       Join({kCountFromRsi, kPort80, {0xF3, 0x66, 0x6D}, kReturnRdi}),
       2,
       {{false, 16, 0x12345600}, {false, 16, 0x12345601}},
       {0x00, 0x56, 0x01, 0x56, 5, 6, 7, 8},
       4},
      {"std; rep insw into the last word",
       Join({kCountFromRsi, {0x48, 0x83, 0xC7, 0x06}, kPort80, kStd, {0xF3, 0x66, 0x6D}, kReturnRdi}),
       2,
       {{false, 16, 0x12345600}, {false, 16, 0x12345601}},
       {1, 2, 3, 4, 0x01, 0x56, 0x00, 0x56},
       2},
  };
  for (const Case &Each : Cases) {
    Accesses.clear();
    ReadCount = 0;
    // A fresh copy for each case, because the ins cases overwrite it.
    Bytes Buffer = Source;
    const uint64_t Index = Snippet(Each.Code)(Buffer.data(), Each.Count);
    // The difference is taken unsigned and then read as signed, so an index that ended below the
    // buffer would show as a small negative number.
    EXPECT_EQ(static_cast<int64_t>(Index - reinterpret_cast<uint64_t>(Buffer.data())), Each.IndexAdvance) << Each.Name;
    ASSERT_EQ(Accesses.size(), Each.Expected.size()) << Each.Name;
    for (size_t Step = 0; Step < Accesses.size(); Step++) {
      EXPECT_EQ(Accesses[Step].Width, Each.Expected[Step].Width) << Each.Name;
      // Both sides are cut to the access width before comparing, since the recorded read values
      // carry all 32 bits. Width 32 needs its own branch because shifting a 32-bit one by 32 is
      // undefined.
      EXPECT_EQ(
          Accesses[Step].Value & (Accesses[Step].Width == 32 ? ~0u : (1u << Accesses[Step].Width) - 1),
          Each.Expected[Step].Value & (Each.Expected[Step].Width == 32 ? ~0u : (1u << Each.Expected[Step].Width) - 1))
          << Each.Name << " access " << Step;
    }
    EXPECT_EQ(Buffer, Each.Memory) << Each.Name;
  }
  // A repeated string instruction leaves RCX at zero and is one string access.
  cpuhost::AccessCounts() = {};
  Bytes Buffer = Source;
  // Five elements are sent, yet the String counter must read 1. The body returns rcx instead of
  // the index, to show that the repeat count was used up.
  EXPECT_EQ(Snippet(Join({kCountFromRsi, kSourceFromRdi, kPort80, {0xF3, 0x6E}, kReturnRcx}))(Buffer.data(), 5), 0u);
  EXPECT_EQ(cpuhost::AccessCounts().String, 1u);
}

// Reading port 0x402 answers 0xE9 when the debug console is present and 0xFF when it is not. The
// movzx drops the ones that in al leaves in the upper bits of rax, so the whole result can be
// compared.
TEST_F(TrapsTest, DebugConsolePortReadsE9AndLogsWrites) {
  EXPECT_EQ(Snippet(Join({kRaxAllOnes, kPort402, {0xEC}, {0x48, 0x0F, 0xB6, 0xC0}}))(), 0xE9u);  // movzx rax, al
  const char Text[] = "hello\n";
  // The count of 6 covers the text and its newline but not the terminating zero.
  Snippet(Join({kCountFromRsi, kSourceFromRdi, kPort402, {0xF3, 0x6E}}))(const_cast<char *>(Text), 6);
  // A single out after the string write; its K must follow the earlier text in the log.
  Snippet(Join({{0xB0, 'K'}, kPort402, {0xEE}}))();
  EXPECT_EQ(DebugLogText(), "hello\nK");

  // Installing again replaces the port 0x402 handler with one that captured the new setting. The
  // TearDown call then undoes this second install.
  TrapsInstall({.DebugConsolePresent = false});
  EXPECT_EQ(Snippet(Join({kRaxAllOnes, kPort402, {0xEC}, {0x48, 0x0F, 0xB6, 0xC0}}))(), 0xFFu);
}

TEST_F(TrapsTest, SevStatusMsrReadsZeroAndBreakpointsContinue) {
  // Loads ecx with 0xC0010131 and fills rax and rdx with ones, then combines them after rdmsr. The
  // result is 0 only if both registers were cleared completely, upper halves included.
  const Bytes ReadSev =
      Join({{0xB9, 0x31, 0x01, 0x01, 0xC0}, kRaxAllOnes, kRdxAllOnes, {0x0F, 0x32}, {0x48, 0x09, 0xD0}});
  EXPECT_EQ(Snippet(ReadSev)(), 0u);
  EXPECT_EQ(Counts().MsrReads, 1u);

  // TrapsInstall does not reset this counter, so the test compares it with its earlier value.
  const unsigned Before = cpuhost::BreakpointCount();
  // The int3 is at offset 1 and leaves RIP at 2; the handler subtracts 1 for the log. The value 7
  // shows that execution went on with the next instruction.
  EXPECT_EQ(Snippet({0x90, 0xCC, 0xB8, 0x07, 0x00, 0x00, 0x00})(), 7u);  // nop; int3; mov eax, 7
  EXPECT_EQ(cpuhost::BreakpointCount(), Before + 1);
  EXPECT_NE(DebugLogText().find("breakpoint in Snippet.efi at +0x1"), std::string::npos) << DebugLogText();
}

// Meant for the child process of a death test: the code is expected to end the process, so nothing
// is uninstalled.
void RunFaulting(const Bytes &Code) {
  TrapsInstall({});
  Snippet{Code}();
}

// Each expectation pins the offset of the failing instruction, not of the snippet's start,
// together with the reason given for it.
TEST(TrapsDeathTest, OtherFaultsAreReportedWithImageAndOffset) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // After a one-byte nop, a load from address 0 faults at +0x1. This is a real memory fault, so
  // the report names the address.
  EXPECT_EXIT(RunFaulting({0x90, 0x48, 0x8B, 0x04, 0x25, 0x00, 0x00, 0x00, 0x00}),
              ::testing::ExitedWithCode(kFaultExitStatus),
              "kapu-host: fault in Snippet.efi at \\+0x1 \\(signal SIGSEGV, address 0x0\\)");
  // mov ecx takes 5 bytes, which puts the rdmsr at +0x5. The emulator recognises it but refuses
  // this register, and its Detail replaces the address.
  EXPECT_EXIT(RunFaulting({0xB9, 0x10, 0x00, 0x00, 0x00, 0x0F, 0x32}), ::testing::ExitedWithCode(kFaultExitStatus),
              "fault in Snippet.efi at \\+0x5 \\(signal SIGSEGV, rdmsr of MSR 0x10\\)");
  // The cli is emulated and changes only the simulated interrupt flag; the hlt after it then has
  // nothing that could wake it and is refused.
  EXPECT_EXIT(RunFaulting({0xFA, 0xF4}), ::testing::ExitedWithCode(kFaultExitStatus),
              "fault in Snippet.efi at \\+0x1 \\(signal SIGSEGV, hlt with interrupts off\\)");
  EXPECT_EXIT(RunFaulting({0x0F, 0x01, 0x10}), ::testing::ExitedWithCode(kFaultExitStatus),
              "fault in Snippet.efi at \\+0x0 \\(signal SIGSEGV, lgdt\\)");
  // Not an instruction the emulator knows, so there is no Detail. The processor raised it as a
  // protection fault without an address, so the report holds the signal name alone.
  EXPECT_EXIT(RunFaulting({0x0F, 0x21, 0xC0}), ::testing::ExitedWithCode(kFaultExitStatus),
              "fault in Snippet.efi at \\+0x0 \\(signal SIGSEGV\\)");  // mov rax, dr0
  // An undefined opcode arrives as SIGILL, which OnSignal does not offer to the emulator.
  EXPECT_EXIT(RunFaulting({0x0F, 0x0B}), ::testing::ExitedWithCode(kFaultExitStatus),
              "fault in Snippet.efi at \\+0x0 \\(signal SIGILL");
}

TEST(TrapsDeathTest, GuardPageHitIsAStackOverflow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // PROT_NONE keeps the page mapped but unusable, so the access fails with a permission fault and
  // not as an unmapped address.
  void *Guard = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  Bytes Code = {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0x88, 0x00};  // movabs rax, Guard; mov [rax], al
  const uint64_t Address = reinterpret_cast<uint64_t>(Guard) + 16;
  // Fills in the 8-byte immediate after the two opcode bytes of movabs. That instruction is 10
  // bytes long, so the store that hits the guard is at +0xa.
  std::memcpy(&Code[2], &Address, 8);
  EXPECT_EXIT(
      {
        RegisterGuardRange(Guard, 4096, "Deep.efi");
        RunFaulting(Code);
      },
      ::testing::ExitedWithCode(kFaultExitStatus),
      "fault in Snippet.efi at \\+0xa \\(signal SIGSEGV, stack overflow of Deep.efi\\)");
  munmap(Guard, 4096);
}

// The privileged instructions an OS loader runs, decoded on a register record: each encoding with
// its REX and ModRM variants, the state it leaves and its length; refused and unknown ones leave
// the registers alone.
TEST(PrivilegedDecode, EmulatedEncodingsAndRefusals) {
  using traps::Outcome;
  // Any page-aligned value will do: the cases compare it with what CR3 returns or accepts.
  const uint64_t Root = 0x12345000;
  const traps::MachineState Initial = traps::InitialMachineState(Root);
  const uint64_t Cr4 = Initial.Cr4;
  // The case that clears PGE (0x80) must be a real change of CR4. If the bit were missing from the
  // start, it would write the same value and be accepted.
  ASSERT_EQ(Cr4 & 0x6A0, 0x6A0u);  // PAE, PGE, OSFXSR, OSXMMEXCPT
  // One instruction with the registers it starts from. Rows expecting Emulated need a Check,
  // because the loop calls it; the others leave it null and may name the text Detail has to
  // contain.
  struct Case {
    const char *Name;
    Bytes Code;
    traps::Registers In;
    Outcome Expected;
    size_t Length;                                                                     // when emulated
    std::function<bool(const traps::Registers &, const traps::MachineState &)> Check;  // when emulated
    const char *Detail = "";                                                           // when refused
  };
  auto Reg = [](unsigned Number, uint64_t Value) {
    traps::Registers R;
    traps::Gpr(R, Number) = Value;
    return R;
  };
  // Splits a value the way rdmsr and wrmsr do, low half in rax and high half in rdx. The SEV
  // status case passes all ones so that a result of 0 proves both halves were written.
  auto Rcx = [](uint32_t Msr, uint64_t Value = 0) {
    traps::Registers R;
    R.Rcx = Msr;
    R.Rax = Value & 0xFFFFFFFF;
    R.Rdx = Value >> 32;
    return R;
  };
  // Gpr takes a non-const reference; the cast is only there to read through it.
  auto GprIs = [](unsigned Number, uint64_t Value) {
    return [=](const traps::Registers &R, const traps::MachineState &) {
      return traps::Gpr(const_cast<traps::Registers &>(R), Number) == Value;
    };
  };
  auto Cr0Is = [](uint64_t Value) {
    return [=](const traps::Registers &, const traps::MachineState &M) { return M.Cr0 == Value; };
  };
  auto EferIs = [](uint64_t Value) {
    return [=](const traps::Registers &, const traps::MachineState &M) { return M.Efer == Value; };
  };
  // Compares the full 64-bit registers, so the upper halves of rax and rdx must be zero as well.
  auto MsrIs = [](uint64_t Value) {
    return [=](const traps::Registers &R, const traps::MachineState &) {
      return R.Rax == (Value & 0xFFFFFFFF) && R.Rdx == (Value >> 32);
    };
  };
  auto Interrupts = [](bool On) {
    return [=](const traps::Registers &, const traps::MachineState &M) { return M.InterruptsOn == On; };
  };
  // For instructions whose visible effect is only that Rip moves on; the loop checks the length.
  auto Nothing = [](const traps::Registers &, const traps::MachineState &) { return true; };
  // The refusals mark the limits of the simulated state. In CR0, clearing MP and NE (0x22) is
  // accepted, while clearing PG or WP is not. In EFER, 0x500 drops only SCE and NXE from 0xD01 and
  // is accepted, while 0xC01 drops LME and is refused. The invlpg rows check length: opcode and
  // ModRM make 3 bytes, SIB with disp8 makes 5, SIB with disp32 makes 8, and REX adds one.
  // Truncated encodings must be NotHandled.
  const Case Cases[] = {
      {"mov rax, cr0", {0x0F, 0x20, 0xC0}, {}, Outcome::Emulated, 3, GprIs(0, 0x80050033)},
      {"mov r15, cr0 (REX.B)", {0x41, 0x0F, 0x20, 0xC7}, {}, Outcome::Emulated, 4, GprIs(15, 0x80050033)},
      {"mov rdx, cr0 with mod 00 (a register form all the same)",
       {0x0F, 0x20, 0x02},
       {},
       Outcome::Emulated,
       3,
       GprIs(2, 0x80050033)},
      {"mov rsi, cr3", {0x0F, 0x20, 0xDE}, {}, Outcome::Emulated, 3, GprIs(6, Root)},
      {"mov rbx, cr4", {0x0F, 0x20, 0xE3}, {}, Outcome::Emulated, 3, GprIs(3, Cr4)},
      {"mov r9, cr8 (REX.R and REX.B)", {0x45, 0x0F, 0x20, 0xC1}, Reg(9, 7), Outcome::Emulated, 4, GprIs(9, 0)},
      {"mov rax, cr8 (REX.WR)", {0x4C, 0x0F, 0x20, 0xC0}, Reg(0, 7), Outcome::Emulated, 4, GprIs(0, 0)},
      {"mov cr0, rax setting TS",
       {0x0F, 0x22, 0xC0},
       Reg(0, 0x80050033 | 8),
       Outcome::Emulated,
       3,
       Cr0Is(0x80050033 | 8)},
      {"mov cr0, r8 clearing NE and MP",
       {0x41, 0x0F, 0x22, 0xC0},
       Reg(8, 0x80050033 & ~0x22ull),
       Outcome::Emulated,
       4,
       Cr0Is(0x80050033 & ~0x22ull)},
      {"mov cr0, rax clearing PG",
       {0x0F, 0x22, 0xC0},
       Reg(0, 0x00050033),
       Outcome::Refused,
       0,
       nullptr,
       "write of 0x50033 to CR0"},
      {"mov cr0, rax clearing WP",
       {0x0F, 0x22, 0xC0},
       Reg(0, 0x80040033),
       Outcome::Refused,
       0,
       nullptr,
       "write of 0x80040033 to CR0"},
      {"mov cr3, rdi of the same table", {0x0F, 0x22, 0xDF}, Reg(7, Root), Outcome::Emulated, 3, Nothing},
      {"mov cr3, r12 of another table",
       {0x41, 0x0F, 0x22, 0xDC},
       Reg(12, 0x7000),
       Outcome::Refused,
       0,
       nullptr,
       "another page table (0x7000 to CR3)"},
      {"mov cr4, rcx of the same value", {0x0F, 0x22, 0xE1}, Reg(1, Cr4), Outcome::Emulated, 3, Nothing},
      {"mov cr4, rcx without PGE", {0x0F, 0x22, 0xE1}, Reg(1, Cr4 & ~0x80ull), Outcome::Refused, 0, nullptr, "to CR4"},
      {"mov cr8, rax of 0", {0x44, 0x0F, 0x22, 0xC0}, Reg(0, 0), Outcome::Emulated, 4, Nothing},
      {"mov cr8, rax of 2", {0x44, 0x0F, 0x22, 0xC0}, Reg(0, 2), Outcome::Refused, 0, nullptr, "write of 0x2 to CR8"},
      {"mov rax, cr2", {0x0F, 0x20, 0xD0}, {}, Outcome::Refused, 0, nullptr, "read of CR2"},
      {"mov cr2, rax", {0x0F, 0x22, 0xD0}, {}, Outcome::Refused, 0, nullptr, "write to CR2"},
      {"cli", {0xFA}, {}, Outcome::Emulated, 1, Interrupts(false)},
      {"sti", {0xFB}, {}, Outcome::Emulated, 1, Interrupts(true)},
      {"hlt with interrupts on", {0xF4}, {}, Outcome::Emulated, 1, Nothing},
      {"wbinvd", {0x0F, 0x09}, {}, Outcome::Emulated, 2, Nothing},
      {"invlpg [rax]", {0x0F, 0x01, 0x38}, {}, Outcome::Emulated, 3, Nothing},
      {"invlpg [r15] (REX.B)", {0x41, 0x0F, 0x01, 0x3F}, {}, Outcome::Emulated, 4, Nothing},
      {"invlpg [rsp+8] (SIB, disp8)", {0x0F, 0x01, 0x7C, 0x24, 0x08}, {}, Outcome::Emulated, 5, Nothing},
      {"invlpg [rsp+0x1000] (SIB, disp32)",
       {0x0F, 0x01, 0xBC, 0x24, 0x00, 0x10, 0x00, 0x00},
       {},
       Outcome::Emulated,
       8,
       Nothing},
      {"invlpg [rip+0x10]", {0x0F, 0x01, 0x3D, 0x10, 0x00, 0x00, 0x00}, {}, Outcome::Emulated, 7, Nothing},
      {"invlpg [rbp*2+0x20] (SIB without base)",
       {0x0F, 0x01, 0x3C, 0x6D, 0x20, 0x00, 0x00, 0x00},
       {},
       Outcome::Emulated,
       8,
       Nothing},
      {"rdmsr EFER", {0x0F, 0x32}, Rcx(0xC0000080), Outcome::Emulated, 2, MsrIs(0xD01)},
      {"rdmsr APIC base", {0x0F, 0x32}, Rcx(0x1B), Outcome::Emulated, 2, MsrIs(0xFEE00900)},
      {"rdmsr SEV status", {0x0F, 0x32}, Rcx(0xC0010131, ~0ull), Outcome::Emulated, 2, MsrIs(0)},
      {"rdmsr TSC", {0x0F, 0x32}, Rcx(0x10), Outcome::Refused, 0, nullptr, "rdmsr of MSR 0x10"},
      {"wrmsr EFER without NXE and SCE", {0x0F, 0x30}, Rcx(0xC0000080, 0x500), Outcome::Emulated, 2, EferIs(0x500)},
      {"wrmsr EFER without LME",
       {0x0F, 0x30},
       Rcx(0xC0000080, 0xC01),
       Outcome::Refused,
       0,
       nullptr,
       "wrmsr of 0xc01 to MSR 0xc0000080"},
      {"wrmsr APIC base of the same value", {0x0F, 0x30}, Rcx(0x1B, 0xFEE00900), Outcome::Emulated, 2, Nothing},
      {"wrmsr APIC base moved",
       {0x0F, 0x30},
       Rcx(0x1B, 0xFEC00900),
       Outcome::Refused,
       0,
       nullptr,
       "wrmsr of 0xfec00900 to MSR 0x1b"},
      {"lgdt [rax]", {0x0F, 0x01, 0x10}, {}, Outcome::Refused, 0, nullptr, "lgdt"},
      {"lidt [rsp+8]", {0x0F, 0x01, 0x5C, 0x24, 0x08}, {}, Outcome::Refused, 0, nullptr, "lidt"},
      {"mov rax, dr0", {0x0F, 0x21, 0xC0}, {}, Outcome::NotHandled, 0, nullptr},
      {"invd", {0x0F, 0x08}, {}, Outcome::NotHandled, 0, nullptr},
      {"lldt ax", {0x0F, 0x00, 0xD0}, {}, Outcome::NotHandled, 0, nullptr},
      {"swapgs (0F 01 /7 register form)", {0x0F, 0x01, 0xF8}, {}, Outcome::NotHandled, 0, nullptr},
      {"mov rax, cr0 cut short", {0x0F, 0x20}, {}, Outcome::NotHandled, 0, nullptr},
      {"invlpg [rsp+disp32] cut short", {0x0F, 0x01, 0xBC, 0x24, 0x00}, {}, Outcome::NotHandled, 0, nullptr},
      {"ud2", {0x0F, 0x0B}, {}, Outcome::NotHandled, 0, nullptr},
  };
  for (const Case &Each : Cases) {
    // Each case works on its own copy, since cli, CR0 and EFER writes would otherwise carry over
    // to later rows.
    traps::MachineState Machine = Initial;
    unsigned Waits = 0;
    Machine.WaitForTimer = [&] { Waits++; };
    traps::Registers Regs = Each.In;
    // A known start, so that the difference afterwards is the instruction length including its
    // prefixes.
    Regs.Rip = 0x1000;
    std::string Detail;
    const Outcome Result = traps::EmulateInstruction(Regs, Each.Code.data(), Each.Code.size(), Machine, Detail);
    // Must stop the test on a mismatch: going on with an unexpected Emulated would call a null
    // Check.
    ASSERT_EQ(Result, Each.Expected) << Each.Name << " (" << Detail << ")";
    if (Result == Outcome::Emulated) {
      EXPECT_EQ(Regs.Rip, 0x1000 + Each.Length) << Each.Name;
      EXPECT_TRUE(Each.Check(Regs, Machine)) << Each.Name;
      // The wait callback must run exactly once for hlt and not at all for any other row.
      EXPECT_EQ(Waits, Each.Code == Bytes{0xF4} ? 1u : 0u) << Each.Name;
    } else {
      // Rip still at the start is what lets the handler report the offset of the refused
      // instruction itself.
      EXPECT_EQ(Regs.Rip, 0x1000u) << Each.Name;
      EXPECT_EQ(Regs.Rax, Each.In.Rax) << Each.Name;
      EXPECT_EQ(Machine.Cr0, Initial.Cr0) << Each.Name;
      EXPECT_EQ(Machine.Efer, Initial.Efer) << Each.Name;
      // Compared as a substring, so a row can give just the telling part, such as "to CR4".
      EXPECT_NE(Detail.find(Each.Detail), std::string::npos) << Each.Name << ": " << Detail;
    }
  }
  // hlt with interrupts off ends the run instead of waiting.
  traps::MachineState Machine = Initial;
  // Set directly, because each call decodes one instruction and a preceding cli would need a call
  // of its own.
  Machine.InterruptsOn = false;
  traps::Registers Regs;
  std::string Detail;
  const Bytes Halt = {0xF4};
  EXPECT_EQ(traps::EmulateInstruction(Regs, Halt.data(), 1, Machine, Detail), Outcome::Refused);
  EXPECT_EQ(Detail, "hlt with interrupts off");
}

// The CR3 the loaders read is a real table: every address in the lower half maps to itself.
TEST(PrivilegedDecode, IdentityPageTableMapsAddressesToThemselves) {
  // Walks the table as the processor would, in two steps, because a 1 GiB entry ends the walk at
  // the second level. Its addresses can be used as pointers here because the table is meant to map
  // them to themselves.
  const uint64_t Root = traps::IdentityPageTableRoot();
  ASSERT_NE(Root, 0u);
  ASSERT_EQ(Root % 4096, 0u);
  // Its address stands for a real stack location of this process, usually high in the lower half.
  int Local = 0;
  for (const uint64_t Address :
       {uint64_t{0}, uint64_t{0x12345678}, reinterpret_cast<uint64_t>(&Local), uint64_t{0x00007FFFFFFFF000}}) {
    // Bits 39 to 47 choose the top entry. For 0x00007FFFFFFFF000 that is 255, the last one of the
    // lower half; for 0x12345678 it is 0.
    const uint64_t Top = reinterpret_cast<const uint64_t *>(Root)[(Address >> 39) & 511];
    ASSERT_EQ(Top & 1, 1u) << std::hex << Address;
    // The mask removes the flag bits at both ends of the entry. Bits 30 to 38 choose the next
    // entry: 511 for 0x00007FFFFFFFF000.
    const uint64_t Entry = reinterpret_cast<const uint64_t *>(Top & 0x000FFFFFFFFFF000ull)[(Address >> 30) & 511];
    ASSERT_EQ(Entry & 0x81, 0x81u) << std::hex << Address;  // present, 1 GiB page
    // Joins the page's base with the low 30 bits of the address. For 0x12345678 the base is 0 and
    // the offset is the address itself.
    EXPECT_EQ((Entry & 0x000FFFFFC0000000ull) | (Address & 0x3FFFFFFF), Address) << std::hex << Address;
  }
}

// Runs the same instructions through the real signal path, so it also covers copying registers in
// and out of the context and the counters.
TEST_F(TrapsTest, PrivilegedInstructionsRunInsideAnImage) {
  EXPECT_EQ(Snippet({0x0F, 0x20, 0xC0})(), 0x80050033u);                     // mov rax, cr0
  EXPECT_EQ(Snippet({0x4C, 0x0F, 0x20, 0xC0})(), 0u);                        // mov rax, cr8
  EXPECT_EQ(Snippet({0x0F, 0x20, 0xD8})(), traps::IdentityPageTableRoot());  // mov rax, cr3
  // rdmsr of EFER, then rax = rdx:rax.
  EXPECT_EQ(Snippet({0xB9, 0x80, 0x00, 0x00, 0xC0, 0x0F, 0x32, 0x48, 0xC1, 0xE2, 0x20, 0x48, 0x09, 0xD0})(), 0xD01u);
  // cli; sti; hlt; wbinvd; invlpg [rsp]; mov eax, 7
  EXPECT_EQ(Snippet({0xFA, 0xFB, 0xF4, 0x0F, 0x09, 0x0F, 0x01, 0x3C, 0x24, 0xB8, 0x07, 0x00, 0x00, 0x00})(), 7u);
  // Three control register reads plus cli, sti, hlt, wbinvd and invlpg. The rdmsr is counted
  // separately.
  EXPECT_EQ(Counts().PrivilegedInstructions, 8u);
  EXPECT_EQ(Counts().MsrReads, 1u);
}

// An address nothing is mapped at: a reservation given back at once.
uint64_t UnmappedAddress(size_t Offset) {
  void *Reserved = mmap(nullptr, 4 * 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  munmap(Reserved, 4 * 4096);
  return reinterpret_cast<uint64_t>(Reserved) + Offset;
}

// movabs rax, Address; mov eax, [rax]: the dword read there.
Bytes ReadDwordAt(uint64_t Address) {
  // The movabs takes 10 bytes, so the load that faults is at +0xa, the offset the open bus tests
  // expect. Loading eax clears the upper half of rax, so all ones read as 0xFFFFFFFF.
  Bytes Code = {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0x8B, 0x00};
  std::memcpy(&Code[2], &Address, 8);
  return Code;
}

// The first read faults, gets a page mapped and is run again; the second falls in the same page
// and does not fault. One log line for two reads is the evidence.
TEST(TrapsOpenBus, UnmappedAddressesReadAllOnesOncePerPage) {
  DebugLogOpen("");
  TrapsInstall({.OpenBus = true});
  // Offset 0x124 inside the third page shows that the log gives the page's base and not the
  // address accessed.
  const uint64_t Address = UnmappedAddress(2 * 4096 + 0x124);
  EXPECT_EQ(Snippet(ReadDwordAt(Address))(), 0xFFFFFFFFu);
  EXPECT_EQ(Snippet(ReadDwordAt(Address + 0x100))(), 0xFFFFFFFFu);  // the same page, mapped already
  const std::string &Log = DebugLogText();
  const std::string Line = "kapu-host: open bus at " + HexText(Address & ~0xFFFull) + " for Snippet.efi at +0xa";
  const size_t First = Log.find(Line);
  EXPECT_NE(First, std::string::npos) << Log;
  // Searches behind the first hit for any open bus line, whatever its address, so a second mapping
  // elsewhere would be noticed too.
  EXPECT_EQ(Log.find("kapu-host: open bus", First + 1), std::string::npos) << Log;
  // The open bus page is still mapped at this point and is released by hand.
  munmap(reinterpret_cast<void *>(Address & ~0xFFFull), 4096);
  TrapsUninstall();
}

// What the open bus leaves a fault: page 0, addresses of kapu-host's own memory (here a mapping
// without access), a guard page, pages past the limit, and any address when it is off. The
// addresses are chosen in the dying process itself (a threadsafe death test runs the test anew).
enum class Where {
  PageZero,
  HostMemory,
  Guard,
  Free
};

// Sets up the address, uses up the limit if there is one, and then makes the read that should end
// the process.
void RunOpenBus(Where At, bool Enabled, unsigned Limit) {
  TrapsInstall({.OpenBus = Enabled, .OpenBusPageLimit = Limit});
  // The page 0 case keeps this value. All cases read 8 bytes into a page, which is why the
  // expected addresses end in 008.
  uint64_t Address = 8;
  if (At == Where::HostMemory || At == Where::Guard) {
    void *NoAccess = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    Address = reinterpret_cast<uint64_t>(NoAccess) + 8;
    if (At == Where::Guard) RegisterGuardRange(NoAccess, 4096, "Deep.efi");
  } else if (At == Where::Free) {
    Address = UnmappedAddress(8);
  }
  // Reads the pages after Address, one for each unit of the limit. With a limit of 2 these are
  // pages 1 and 2, and the read of page 0 below is one too many.
  for (unsigned Page = 0; Page < Limit; Page++) {
    Snippet{ReadDwordAt(Address + 4096 * (Page + 1))}();
  }
  Snippet{ReadDwordAt(Address)}();
}

TEST(TrapsDeathTest, OpenBusLeavesTheseFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *Name;
    Where At;
    bool Enabled;
    unsigned Limit;
    const char *Expected;
  };
  // The host memory case differs from a free address by its si_code: the page is mapped without
  // access, so OnSignal does not ask the open bus. Where the open bus declines with a reason, the
  // report shows the address followed by that reason.
  const Case Cases[] = {
      {"page 0", Where::PageZero, true, 0, "\\(signal SIGSEGV, address 0x8, page 0 stays unmapped\\)"},
      {"kapu-host's memory", Where::HostMemory, true, 0, "\\(signal SIGSEGV, address 0x[0-9a-f]+008\\)"},
      {"a guard page", Where::Guard, true, 0, "\\(signal SIGSEGV, stack overflow of Deep.efi\\)"},
      {"past the limit", Where::Free, true, 2,
       "\\(signal SIGSEGV, address 0x[0-9a-f]+008, open bus limit of 2 pages reached\\)"},
      {"off", Where::Free, false, 0, "\\(signal SIGSEGV, address 0x[0-9a-f]+008\\)"},
  };
  for (const Case &Each : Cases) {
    EXPECT_EXIT(RunOpenBus(Each.At, Each.Enabled, Each.Limit), ::testing::ExitedWithCode(kFaultExitStatus),
                std::string("fault in Snippet.efi at \\+0xa ") + Each.Expected)
        << Each.Name;
  }
}

// After ExitBootServices: the loader's line, then whatever kapu-host cannot follow ends the run
// with status 0 and names what it was; the operating system's code outside images is emulated.
void RunHandedOver(const Bytes &Code, bool InImage) {
  // Registers a loader that is never run, so that the hand-over has a name to show, and then runs
  // Code either in another image or in memory no image covers.
  TrapsInstall({});
  void *Loader = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  RegisterImageRange(Loader, 4096, "Loader.efi");
  // An address inside the loader's page, from which TrapsBootServicesExited finds the name.
  TrapsBootServicesExited(reinterpret_cast<uint64_t>(Loader) + 0x10);
  if (InImage) {
    Snippet{Code}();
    return;
  }
  Bytes Body = Code;
  Body.push_back(0xC3);
  // An anonymous page that is neither registered nor part of a loaded library, so OnSignal takes
  // its code for the operating system's.
  void *Kernel = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  std::memcpy(Kernel, Body.data(), Body.size());
  mprotect(Kernel, 4096, PROT_READ | PROT_EXEC);
  reinterpret_cast<void (*)()>(Kernel)();
}

TEST(TrapsDeathTest, WhatCannotBeFollowedAfterExitBootServicesEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *Name;
    Bytes Code;
    bool InImage;
    const char *Expected;
  };
  // The name in the message is the loader's, while the offset is counted from the image that was
  // running, here Snippet.efi. Outside images the full address appears. In the last case the CR0
  // read must be emulated first: the lgdt reported at 003 is reached only if those 3 bytes were
  // stepped over.
  const Case Cases[] = {
      {"lgdt",
       {0x90, 0x0F, 0x01, 0x10},
       true,
       "kapu-host: Loader.efi called ExitBootServices\n.*kapu-host: the operating system took over from Loader.efi "
       "\\(lgdt at \\+0x1\\); the run ends here"},
      {"another page table",
       {0x31, 0xC0, 0x0F, 0x22, 0xD8},
       true,
       "took over from Loader.efi \\(another page table \\(0x0 to CR3\\) at \\+0x2\\)"},
      {"a fault",
       {0x48, 0x8B, 0x04, 0x25, 0x08, 0x00, 0x00, 0x00},
       true,
       "took over from Loader.efi \\(a fault \\(signal SIGSEGV, address 0x8\\) at \\+0x0\\)"},
      {"CR0 read and lgdt in code outside every image",
       {0x0F, 0x20, 0xC0, 0x0F, 0x01, 0x10},
       false,
       "took over from Loader.efi \\(lgdt at 0x[0-9a-f]+003\\); the run ends here"},
  };
  for (const Case &Each : Cases) {
    // The status is the take-over one, which tells an expected end of the run from a fault in an
    // image.
    EXPECT_EXIT(RunHandedOver(Each.Code, Each.InImage), ::testing::ExitedWithCode(kTakeOverExitStatus), Each.Expected)
        << Each.Name;
  }
}

TEST(TrapsReport, NamesHostAddressesOutsideImages) {
  // No range covers 0x1234, so the text falls back to the plain address. An empty detail must not
  // leave a comma after the signal name.
  EXPECT_EQ(DescribeFault(0x1234, SIGBUS, ""), "kapu-host: fault in kapu-host at 0x1234 (signal SIGBUS)");
}

}  // namespace
}  // namespace kapuhost
