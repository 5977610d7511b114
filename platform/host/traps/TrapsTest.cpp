// Trapped instructions executed for real: each case runs a few bytes of machine code from a
// registered "image" mapping and checks the registers, memory and simulated ports afterwards.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "library/cpu/CpuHostPorts.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/traps/HostTraps.h"

// AddressSanitizer's own SIGSEGV handler would take the faults these tests emulate.
extern "C" const char *__asan_default_options() { return "handle_segv=0:allow_user_segv_handler=1"; }

namespace kapuhost {
namespace {

using Bytes = std::vector<uint8_t>;

// uint64_t Snippet(void *Buffer /* rdi */, uint64_t Count /* rsi */); ends with cld; ret.
class Snippet {
 public:
  explicit Snippet(const Bytes &Body) {
    Bytes Code = Body;
    Code.push_back(0xFC);  // cld
    Code.push_back(0xC3);  // ret
    Memory = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::memcpy(Memory, Code.data(), Code.size());
    mprotect(Memory, 4096, PROT_READ | PROT_EXEC);
    RegisterImageRange(Memory, 4096, "Snippet.efi");
  }
  ~Snippet() {
    UnregisterImageRange(Memory);
    munmap(Memory, 4096);
  }
  uint64_t operator()(void *Buffer = nullptr, uint64_t Count = 0) const {
    return reinterpret_cast<uint64_t (*)(void *, uint64_t)>(Memory)(Buffer, Count);
  }

 private:
  void *Memory;
};

Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes All;
  for (const Bytes &Part : Parts) {
    All.insert(All.end(), Part.begin(), Part.end());
  }
  return All;
}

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
const Bytes kStd = {0xFD};

struct PortAccess {
  bool Write;
  unsigned Width;
  uint32_t Value;
  bool operator==(const PortAccess &) const = default;
};

class TrapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DebugLogOpen("");
    TrapsInstall({});
    cpuhost::SetPortHandler(
        0x80,
        [this](uint16_t, unsigned Width) {
          const uint32_t Value = 0x12345600u + ReadCount++;
          Accesses.push_back({false, Width, Value});
          return Value;
        },
        [this](uint16_t, unsigned Width, uint32_t Value) {
          Accesses.push_back({true, Width, Value});
        });
  }
  void TearDown() override {
    cpuhost::ClearPortHandler(0x80);
    TrapsUninstall();
  }
  unsigned ReadCount = 0;
  std::vector<PortAccess> Accesses;
};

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
    Accesses.clear();
    ReadCount = 0;
    EXPECT_EQ(Snippet(Each.Code)(), Each.Result) << Each.Name;
    ASSERT_EQ(Accesses.size(), 1u) << Each.Name;
    // The simulated port reports widths in bits and gets the value already cut to the width.
    PortAccess Expected = Each.Access;
    if (!Expected.Write) {
      Expected.Value = 0x12345600;
    }
    EXPECT_EQ(Accesses[0], Expected) << Each.Name;
  }
  EXPECT_EQ(Counts().PortInstructions, 12u);
}

TEST_F(TrapsTest, StringInstructionsWithRepeatAndDirection) {
  struct Case {
    const char *Name;
    Bytes Code;
    uint64_t Count;
    std::vector<PortAccess> Expected;
    Bytes Memory;          // buffer afterwards
    int64_t IndexAdvance;  // returned index register minus the buffer address
  };
  const Bytes Source = {1, 2, 3, 4, 5, 6, 7, 8};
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
    Bytes Buffer = Source;
    const uint64_t Index = Snippet(Each.Code)(Buffer.data(), Each.Count);
    EXPECT_EQ(static_cast<int64_t>(Index - reinterpret_cast<uint64_t>(Buffer.data())), Each.IndexAdvance) << Each.Name;
    ASSERT_EQ(Accesses.size(), Each.Expected.size()) << Each.Name;
    for (size_t Step = 0; Step < Accesses.size(); Step++) {
      EXPECT_EQ(Accesses[Step].Width, Each.Expected[Step].Width) << Each.Name;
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
  EXPECT_EQ(Snippet(Join({kCountFromRsi, kSourceFromRdi, kPort80, {0xF3, 0x6E}, kReturnRcx}))(Buffer.data(), 5), 0u);
  EXPECT_EQ(cpuhost::AccessCounts().String, 1u);
}

TEST_F(TrapsTest, DebugConsolePortReadsE9AndLogsWrites) {
  EXPECT_EQ(Snippet(Join({kRaxAllOnes, kPort402, {0xEC}, {0x48, 0x0F, 0xB6, 0xC0}}))(), 0xE9u);  // movzx rax, al
  const char Text[] = "hello\n";
  Snippet(Join({kCountFromRsi, kSourceFromRdi, kPort402, {0xF3, 0x6E}}))(const_cast<char *>(Text), 6);
  Snippet(Join({{0xB0, 'K'}, kPort402, {0xEE}}))();
  EXPECT_EQ(DebugLogText(), "hello\nK");

  TrapsInstall({.DebugConsolePresent = false});
  EXPECT_EQ(Snippet(Join({kRaxAllOnes, kPort402, {0xEC}, {0x48, 0x0F, 0xB6, 0xC0}}))(), 0xFFu);
}

TEST_F(TrapsTest, SevStatusMsrReadsZeroAndBreakpointsContinue) {
  const Bytes ReadSev =
      Join({{0xB9, 0x31, 0x01, 0x01, 0xC0}, kRaxAllOnes, kRdxAllOnes, {0x0F, 0x32}, {0x48, 0x09, 0xD0}});
  EXPECT_EQ(Snippet(ReadSev)(), 0u);
  EXPECT_EQ(Counts().MsrReads, 1u);

  const unsigned Before = cpuhost::BreakpointCount();
  EXPECT_EQ(Snippet({0x90, 0xCC, 0xB8, 0x07, 0x00, 0x00, 0x00})(), 7u);  // nop; int3; mov eax, 7
  EXPECT_EQ(cpuhost::BreakpointCount(), Before + 1);
  EXPECT_NE(DebugLogText().find("breakpoint in Snippet.efi at +0x1"), std::string::npos) << DebugLogText();
}

void RunFaulting(const Bytes &Code) {
  TrapsInstall({});
  Snippet{Code}();
}

TEST(TrapsDeathTest, OtherFaultsAreReportedWithImageAndOffset) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunFaulting({0x90, 0x48, 0x8B, 0x04, 0x25, 0x00, 0x00, 0x00, 0x00}),
              ::testing::ExitedWithCode(kFaultExitStatus),
              "kapu-host: fault in Snippet.efi at \\+0x1 \\(signal SIGSEGV, address 0x0\\)");
  EXPECT_EXIT(RunFaulting({0xB9, 0x10, 0x00, 0x00, 0x00, 0x0F, 0x32}), ::testing::ExitedWithCode(kFaultExitStatus),
              "fault in Snippet.efi at \\+0x5 \\(signal SIGSEGV, rdmsr of MSR 0x10\\)");
  EXPECT_EXIT(RunFaulting({0xF4}), ::testing::ExitedWithCode(kFaultExitStatus),
              "fault in Snippet.efi at \\+0x0 \\(signal SIGSEGV\\)");
  EXPECT_EXIT(RunFaulting({0x0F, 0x0B}), ::testing::ExitedWithCode(kFaultExitStatus),
              "fault in Snippet.efi at \\+0x0 \\(signal SIGILL");
}

TEST(TrapsDeathTest, GuardPageHitIsAStackOverflow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  void *Guard = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  Bytes Code = {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0x88, 0x00};  // movabs rax, Guard; mov [rax], al
  const uint64_t Address = reinterpret_cast<uint64_t>(Guard) + 16;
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

TEST(TrapsReport, NamesHostAddressesOutsideImages) {
  EXPECT_EQ(DescribeFault(0x1234, SIGBUS, ""), "kapu-host: fault in kapu-host at 0x1234 (signal SIGBUS)");
}

}  // namespace
}  // namespace kapuhost
