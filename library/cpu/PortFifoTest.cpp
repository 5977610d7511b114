// I/O-port FIFOs over the simulated machine: string I/O, the unrolled SEV form, and the SEV check.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "library/cpu/CpuHostPorts.h"
#include "library/cpu/CpuLib.h"
#include "library/testing/TestSupport.h"

namespace {

// Drives the FIFO routines against a simulated port and checks the data moved, the number and kind
// of port accesses, and the SEV decision that picks the form. The parameterised tests run twice,
// once with string I/O and once on a machine with SEV but no SEV-ES; the plain tests then walk the
// decision itself. The SEV answer is kept after its first use, so a test has to describe its
// machine and forget the old answer before the first transfer.
constexpr UINT16 kPort = 0x510;

// A port that records what is written to it and reads back 0x11223344, 0x11223345, ...
struct FifoPort {
  std::vector<std::pair<unsigned, uint32_t>> Writes;  // width, value
  uint32_t NextRead = 0x11223344;
  unsigned Reads = 0;
  // Both handlers capture this, so the object has to stay where it was built until the destructor
  // unhooks them.
  FifoPort() {
    cpuhost::SetPortHandler(
        kPort,
        [this](uint16_t, unsigned Width) {
          Reads++;
          // Advances once per element whatever the width, so a sequence shows both order and
          // element count across calls.
          uint32_t Value = NextRead++;
          return Width == 8 ? Value & 0xFF : Width == 16 ? Value & 0xFFFF : Value;
        },
        [this](uint16_t, unsigned Width, uint32_t Value) {
          Writes.push_back({Width, Value});
        });
  }
  ~FifoPort() { cpuhost::ClearPortHandler(kPort); }
};

// Status 0x1 has the SEV bit set and the SEV-ES bit clear. The kept answer is dropped last, or an
// earlier one would hide this machine.
void UseSevWithoutEs() {
  cpuhost::Sev() = {true, 0x8000001F, true, 0x1};
  cpuhost::ForgetSevAnswer();
}

class PortFifoTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) UseSevWithoutEs();
  }
  bool Unrolled() const { return GetParam(); }
  // One access per element when unrolled, one string instruction otherwise.
  void ExpectAccesses(unsigned Elements) const {
    // Holds for one FIFO call since the counts were zero: three bytes give 3 single accesses when
    // unrolled, or 1 string access.
    EXPECT_EQ(cpuhost::AccessCounts().Single, Unrolled() ? Elements : 0u);
    EXPECT_EQ(cpuhost::AccessCounts().String, Unrolled() ? 0u : 1u);
  }
};

TEST_P(PortFifoTest, WritesMoveEveryElementInOrder) {
  {
    FifoPort Port;
    const UINT8 Bytes[] = {0x10, 0x20, 0x30};
    PortWriteFifo8(kPort, 3, Bytes);
    EXPECT_EQ(Port.Writes, (decltype(Port.Writes){{8, 0x10}, {8, 0x20}, {8, 0x30}}));
    ExpectAccesses(3);
  }
  cpuhost::AccessCounts() = {};
  {
    FifoPort Port;
    // Elements at an odd address: the buffer need not be aligned.
    UINT8 Storage[9] = {0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    // Elements are little-endian: bytes 01 02 go out as 0x0201, and 01 02 03 04 as 0x04030201.
    PortWriteFifo16(kPort, 2, Storage + 1);
    PortWriteFifo32(kPort, 2, Storage + 1);
    EXPECT_EQ(Port.Writes, (decltype(Port.Writes){{16, 0x0201}, {16, 0x0403}, {32, 0x04030201}, {32, 0x08070605}}));
  }
}

TEST_P(PortFifoTest, ReadsFillTheBufferInOrder) {
  FifoPort Port;
  UINT8 Bytes[3] = {};
  PortReadFifo8(kPort, 3, Bytes);
  EXPECT_EQ(std::vector<UINT8>(Bytes, Bytes + 3), (std::vector<UINT8>{0x44, 0x45, 0x46}));
  ExpectAccesses(3);

  UINT16 Words[2] = {};
  UINT32 Longs[2] = {};
  PortReadFifo16(kPort, 2, Words);
  PortReadFifo32(kPort, 2, Longs);
  // The three byte reads used up 0x11223344 to 0x11223346, so the words start at 0x11223347, cut
  // to 0x3347.
  EXPECT_EQ(Words[0], 0x3347);
  EXPECT_EQ(Words[1], 0x3348);
  EXPECT_EQ(Longs[0], 0x11223349u);
  EXPECT_EQ(Longs[1], 0x1122334Au);
}

TEST_P(PortFifoTest, CountZeroMovesNothing) {
  FifoPort Port;
  // The fill pattern would show a stray store by one of the reads.
  UINT32 Buffer[2] = {0xAAAAAAAA, 0xAAAAAAAA};
  PortWriteFifo8(kPort, 0, Buffer);
  PortWriteFifo16(kPort, 0, Buffer);
  PortWriteFifo32(kPort, 0, Buffer);
  PortReadFifo8(kPort, 0, Buffer);
  PortReadFifo16(kPort, 0, Buffer);
  PortReadFifo32(kPort, 0, Buffer);
  EXPECT_TRUE(Port.Writes.empty());
  EXPECT_EQ(Port.Reads, 0u);
  EXPECT_EQ(Buffer[0], 0xAAAAAAAAu);
}

INSTANTIATE_TEST_SUITE_P(StringAndUnrolled, PortFifoTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &Info) {
                           return Info.param ? "Unrolled" : "StringIo";
                         });

TEST(SevCheckTest, UnrollOnlyUnderSevWithoutEs) {
  struct Case {
    const char *Name;
    cpuhost::SevMachine Machine;
    bool Expected;
  };
  // Each row expecting false differs from a passing machine in one field, so a lost check in the
  // probe shows up by name. Only the two low status bits count: 0x3 & 0x3 is 3 and fails, 0x5 &
  // 0x3 is 1 and passes.
  const Case Cases[] = {
      {"bare metal", {false, 0x8000001F, true, 0x1}, false},
      {"no SEV leaf", {true, 0x8000001E, true, 0x1}, false},
      {"SEV not supported", {true, 0x8000001F, false, 0x1}, false},
      {"SEV off", {true, 0x8000001F, true, 0x0}, false},
      {"SEV-ES", {true, 0x8000001F, true, 0x3}, false},
      {"SEV", {true, 0x8000001F, true, 0x1}, true},
      {"SEV, higher status bits", {true, 0x80000021, true, 0x5}, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    cpuhost::Sev() = C.Machine;
    cpuhost::ForgetSevAnswer();
    EXPECT_EQ(SevStringIoUnrollNeeded() != FALSE, C.Expected);
  }
}

TEST(SevCheckTest, AnswerIsWorkedOutOnceAndKept) {
  FifoPort Port;
  UseSevWithoutEs();
  const UINT8 Byte = 1;
  for (int Round = 0; Round < 5; Round++) {
    PortWriteFifo8(kPort, 1, &Byte);
  }
  EXPECT_EQ(cpuhost::SevStatusReads(), 1u);
  // The machine changing under a running module does not change its answer.
  cpuhost::Sev().SevStatusMsr = 0;
  EXPECT_TRUE(SevStringIoUnrollNeeded());
  cpuhost::ForgetSevAnswer();
  // The CPUID answers still report SEV support, so the new probe gets as far as the MSR, reads 0
  // there and brings the read count to 2.
  EXPECT_FALSE(SevStringIoUnrollNeeded());
  EXPECT_EQ(cpuhost::SevStatusReads(), 2u);
}

}  // namespace
