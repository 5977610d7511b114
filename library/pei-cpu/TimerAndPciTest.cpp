// PCI configuration access, the ACPI timer constructor of both chipsets, time limits and delays.
#include <gtest/gtest.h>

#include "library/cpu/CpuLib.h"
#include "library/pei-cpu/PeiCpuTestMachine.h"

namespace {

TEST(PciConfig, AddressesByteWordAndDwordAndRestoresThePort) {
  peicputest::SetUpProcessor();
  cpuhost::PciConfigSpace Pci;
  Pci.Write32(0, 0x1F, 0, 0x40, 0x11223344);
  IoWrite32(0xCF8, 0x8000ABCC);  // someone's address, put back after each access
  peicpuhost::Cpu().InterruptFlag = true;
  EXPECT_EQ(PciCfgRead32(PciCfgAddress(0, 0x1F, 0, 0x40)), 0x11223344u);
  EXPECT_EQ(PciCfgRead16(PciCfgAddress(0, 0x1F, 0, 0x42)), 0x1122u);
  EXPECT_EQ(PciCfgRead8(PciCfgAddress(0, 0x1F, 0, 0x41)), 0x33u);
  // Only the top byte changes: 0x11 | 0x80 = 0x91, which is why the next step starts from
  // 0x91223344.
  PciCfgOr8(PciCfgAddress(0, 0x1F, 0, 0x43), 0x80);
  EXPECT_EQ(Pci.Read8(0, 0x1F, 0, 0x43), 0x91u);
  PciCfgAndThenOr32(PciCfgAddress(0, 0x1F, 0, 0x40), 0xFFFF007F, 0x600);
  // Works out to 0x91220644: the mask clears bits 7 to 15 and 0x600 is put in their place.
  EXPECT_EQ(Pci.Read32(0, 0x1F, 0, 0x40), (0x91223344u & 0xFFFF007F) | 0x600);
  EXPECT_EQ(Pci.AddressPort(), 0x8000ABCCu);
  // The flag was set before the accesses and must be set again after them.
  EXPECT_TRUE(peicpuhost::Cpu().InterruptFlag);
  ASSERT_FALSE(Pci.DataWrites.empty());
  // The address as sent to port 0xCF8: enable bit 31, device 0x1F shifted left by 11 (0xF800) and
  // register 0x40.
  EXPECT_EQ(Pci.DataWrites.back().Address, 0x8000F840u);
}

struct ChipsetCase {
  const char *Name;
  uint16_t HostBridge;
  unsigned Device, Function, EnableRegister;
  uint8_t EnableBit;
  // The programmed base plus 8.
  uint32_t ExpectedPort;
};

TEST(AcpiTimer, ConstructorEnablesPmIoOnBothChipsets) {
  const ChipsetCase Cases[] = {
      {"q35", 0x29C0, 0x1F, 0, 0x44, 0x80, 0x608},
      {"pc", 0x1237, 1, 3, 0x80, 0x01, 0xB008},
  };
  for (const ChipsetCase &Case : Cases) {
    // A fresh processor and configuration space for each chipset, so nothing carries over from the
    // case before.
    peicputest::SetUpProcessor();
    cpuhost::PciConfigSpace Pci;
    Pci.Write16(0, 0, 0, 0x02, Case.HostBridge);
    // The base starts with only bit 0 set and the enable bit is cleared next, so the constructor
    // has to program both. On q35 the register becomes 0x601 and the port 0x608.
    Pci.Write32(0, Case.Device, Case.Function, 0x40, 1);
    Pci.Write8(0, Case.Device, Case.Function, Case.EnableRegister, 0);
    EXPECT_TRUE(AcpiTimerLibConstructor()) << Case.Name;
    EXPECT_EQ(PmTimerPort(), Case.ExpectedPort) << Case.Name;
    EXPECT_EQ(Pci.Read8(0, Case.Device, Case.Function, Case.EnableRegister) & Case.EnableBit, Case.EnableBit)
        << Case.Name;
    // Already enabled: the base register is left as it is.
    Pci.Write32(0, Case.Device, Case.Function, 0x40, 0x1401);
    // The enable bit is still set from the first call, so the constructor only reads the base:
    // 0x1401 without bit 0, plus 8, is 0x1408.
    EXPECT_TRUE(AcpiTimerLibConstructor()) << Case.Name;
    EXPECT_EQ(PmTimerPort(), 0x1408u) << Case.Name;
  }
}

TEST(AcpiTimer, AnUnknownHostBridgeIsNamedAndFatal) {
  peicputest::SetUpProcessor();
  cpuhost::PciConfigSpace Pci;
  Pci.Write16(0, 0, 0, 0x02, 0x1234);
  // Assertions are recorded and return in this build, which lets the test see the FALSE result as
  // well as the message.
  EXPECT_FALSE(AcpiTimerLibConstructor());
  EXPECT_NE(cpuhost::DebugConsoleOutput().find("AcpiTimerLibConstructor: Unknown Host Bridge Device ID: 0x1234"),
            std::string::npos);
  EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{"FALSE"});
}

TEST(TimeLimits, TicksFromMicrosecondsAndZeroIsNoLimit) {
  peicputest::SetUpProcessor();
  peicputest::UseQ35PmTimer();
  peicputest::PmTimerPort Timer(100);
  const struct {
    UINT64 Limit;
    UINT64 Ticks;
  } Cases[] = {
      {0, 0},  // no limit: no division by the limit
      {20000, 71590},
      {1000000, 3579545},
      {0xFFFFFFFF, 0xFFFFFFFFull * 3579545 / 1000000},
      {0x100000000000ull, (0x100000000000ull / 1000000) * 3579545},  // whole seconds: no overflow
  };
  for (const auto &Case : Cases) {
    UINT64 Current = 0;
    // 20000 microseconds are 71590.9 ticks, cut to 71590. The last case is 2^44 microseconds,
    // whose product with the frequency exceeds 64 bits and so takes the whole-seconds path.
    UINT64 Ticks = StartTimeout(Case.Limit, &Current);
    EXPECT_EQ(Ticks, Case.Ticks) << Case.Limit;
    // The simulated counter moves on with each read, so equality also shows that the timer was
    // read just once.
    EXPECT_EQ(Current, Timer.Count) << Case.Limit;
  }
}

TEST(TimeLimits, ElapsedCountsAcrossTheTwentyFourBitWrap) {
  peicputest::SetUpProcessor();
  peicputest::UseQ35PmTimer();
  peicputest::PmTimerPort Timer(0x100);
  Timer.Count = 0xFFFF00;
  UINT64 Previous = 0xFFFF80, Total = 0;
  EXPECT_FALSE(TimeoutElapsed(&Previous, &Total, 0x200));  // now 0x000000: 0x80 ticks
  EXPECT_EQ(Total, 0x80u);
  EXPECT_EQ(Previous, 0u);
  // Adds 0x100, for a total of 0x180, still within the limit.
  EXPECT_FALSE(TimeoutElapsed(&Previous, &Total, 0x200));
  // The total of 0x280 is the first above 0x200.
  EXPECT_TRUE(TimeoutElapsed(&Previous, &Total, 0x200));
  EXPECT_EQ(Total, 0x280u);
}

TEST(TimeLimits, DelayWaitsAtLeastTheTicksItWasAskedFor) {
  peicputest::SetUpProcessor();
  peicputest::UseQ35PmTimer();
  peicputest::PmTimerPort Timer(500);
  const UINT32 Start = Timer.Count;
  PmTimerDelay(10000);  // 35795 ticks
  UINT32 Waited = (Timer.Count - Start) & 0xFFFFFF;
  EXPECT_GE(Waited, 35795u);
  // The allowance covers the read that fixes the target and the overshoot of the last poll, at 500
  // ticks a read.
  EXPECT_LT(Waited, 35795u + 2000);
  // Longer than one 2^22-tick chunk: the remainder, then whole chunks.
  Timer.Reads = 0;
  // Larger steps keep the number of polls small, yet stay far below 2^22, so no poll can jump over
  // the range in which a passed target is recognised.
  Timer.Step = 20000;
  PmTimerDelay(2000000);  // 7159090 ticks
  EXPECT_GE(Timer.Reads * 20000ull, 7159090u);
  // Two passes, the remainder and one whole chunk, each cost up to two extra steps: the read for
  // the target and the overshoot.
  EXPECT_LT(Timer.Reads * 20000ull, 7159090u + 4 * 20000);
}

}  // namespace
