// The local APIC in both modes: register access, IPIs, APIC IDs and the virtual-wire set-up.
#include <gtest/gtest.h>

#include "library/pei-cpu/PeiCpuTestMachine.h"

namespace {

using peicputest::ApicPage;

TEST(LocalApic, XApicIpiGoesThroughIcrHighAndLowAndRestoresTheHighHalf) {
  peicputest::SetUpProcessor();
  ApicPage Apic;
  // A nonzero old destination makes the restore visible; without it the high half would be left at
  // 0x03000000.
  Apic.Registers[0x310] = 0x55000000;
  // The simulated flag is off after the reset, so it must be on here to show that sending puts it
  // back.
  peicpuhost::Cpu().InterruptFlag = true;
  LocalApicSendIpi(0x00004600 | 0x9F, 3);
  ASSERT_EQ(Apic.Ipis.size(), 1u);
  EXPECT_EQ(Apic.Ipis[0].first, 3u << 24);
  EXPECT_EQ(Apic.Ipis[0].second, 0x0000469Fu);
  EXPECT_EQ(Apic.Registers[0x310], 0x55000000u);
  EXPECT_TRUE(peicpuhost::Cpu().InterruptFlag);
  EXPECT_EQ(LOCAL_APIC_MODE_XAPIC, QueryApicMode());
}

TEST(LocalApic, X2ApicIpiIsOneMsrWriteAndAWideIdIsRefusedInXApicMode) {
  peicputest::SetUpProcessor();
  ApicPage Apic;
  LocalApicSendIpi(0x00004500, 0x1FF);  // xAPIC: an 8-bit destination only
  EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{"ApicId <= 0xff"});

  testsupport::ClearAssertReports();
  // Sets bit 10 in the base MSR: 0xFEE00900 becomes 0xFEE00D00.
  EnterX2ApicMode();
  EXPECT_EQ(QueryApicMode(), LOCAL_APIC_MODE_X2APIC);
  // Drops whatever the refused send left, so the emptiness check below speaks of the x2APIC send
  // alone.
  Apic.Ipis.clear();
  LocalApicSendIpi(0x00004500, 0x1FF);
  EXPECT_TRUE(Apic.Ipis.empty());
  EXPECT_EQ(cpuhost::Msrs()[0x830], (0x1FFull << 32) | 0x4500);
  EXPECT_TRUE(testsupport::AssertReports().empty());
}

TEST(LocalApic, X2ApicRegistersAreMsrsAndTheIcrOffsetsAreRefused) {
  peicputest::SetUpProcessor();
  // No ApicPage is placed in this test, so the register accesses have to go through the MSR table.
  cpuhost::Msrs()[0x1B] = 0xFEE00D00;  // enabled, x2APIC, BSP
  cpuhost::Msrs()[0x802] = 0x1FF;
  EXPECT_EQ(ReadLocalApicReg(kApicIdRegister), 0x1FFu);
  EXPECT_EQ(CurrentApicId(), 0x1FFu);
  LocalApicRegWrite(kApicLvtTimerRegister, 0x10020);
  // Timer offset 0x320 shifted right by 4 is 0x32, hence MSR 0x832.
  EXPECT_EQ(cpuhost::Msrs()[0x832], 0x10020u);
  ReadLocalApicReg(0x310);
  LocalApicRegWrite(0x300, 0);
  EXPECT_EQ(testsupport::AssertDescriptions(),
            (std::vector<std::string>{"MmioOffset != 0x310", "MmioOffset != 0x300"}));
}

TEST(LocalApic, InitialApicIdAsksLeafElevenForSubleafZero) {
  // Leaf 0x0B with ECX left at the leaf number would be subleaf 11: a different answer.
  peicputest::SetUpProcessor(0x05000000, 0, 0x0D);
  // The values are EAX, EBX, ECX and EDX: EBX 1 marks the leaf as usable and EDX 0x2A is the ID.
  cpuhost::SetCpuid(0x0B, 0, {1, 1, 0x100, 0x2A});
  cpuhost::SetCpuid(0x0B, 11, {0, 0, 0, 0x77});
  EXPECT_EQ(InitialApicId(), 0x2Au);
  // The query count shows that subleaf 11 was not even asked, which the returned ID alone would
  // not prove.
  EXPECT_EQ((cpuhost::CpuidQueries()[{0x0B, 11}]), 0u);

  // Without leaf 0x0B (or with its EBX 0) the ID is CPUID 1 EBX[31:24].
  cpuhost::SetCpuid(0x0B, 0, {0, 0, 0, 0x2A});
  // The maximum leaf is still 0x0D, so it is the zero EBX that leads to leaf 1, where 0x05000000
  // >> 24 is 5.
  EXPECT_EQ(InitialApicId(), 5u);
}

TEST(LocalApic, CurrentApicIdInXApicModeIsTheRegistersTopByte) {
  peicputest::SetUpProcessor(0x03000000);
  ApicPage Apic;
  // CPUID reports 3 as well; an initial ID above 0xFF would keep CurrentApicId from reading this
  // register.
  Apic.Registers[0x20] = 0x03000000;
  EXPECT_EQ(CurrentApicId(), 3u);
}

TEST(LocalApic, VirtualWireSetsSvrAndBothLints) {
  peicputest::SetUpProcessor();
  ApicPage Apic;
  Apic.Registers[0x0F0] = 0xFF;
  // LINT0 starts masked, so the expected 0x700 also shows that the mask bit is cleared.
  Apic.Registers[0x350] = 0x00010000;
  // All the bits that the set-up replaces are on, along with vector 0xFF. Clearing leaves 0xFF,
  // and the NMI mode makes it 0x4FF.
  Apic.Registers[0x360] = 0x0001A7FF;
  ProgramVirtualWire();
  EXPECT_EQ(Apic.Registers[0x0F0], 0x10Fu);
  EXPECT_EQ(Apic.Registers[0x350], 0x700u);
  EXPECT_EQ(Apic.Registers[0x360], (0x0001A7FFu & 0xFFFE58FF) | 0x400);
  // Masking runs after the set-up because ProgramVirtualWire clears both mask bits.
  MaskLvtLint();
  EXPECT_EQ(Apic.Registers[0x350] & 0x10000, 0x10000u);
  EXPECT_EQ(Apic.Registers[0x360] & 0x10000, 0x10000u);
}

TEST(LocalApic, FamiliesFourAndFiveHaveNoBaseMsr) {
  peicputest::SetUpProcessor();
  cpuhost::SetCpuidLeaf(1, {0x543, 0, 0, 0});
  // Had the MSR been used, the base would be 0x12345000, so the default address below proves that
  // it was ignored.
  cpuhost::Msrs()[0x1B] = 0x12345900;
  EXPECT_FALSE(ApicBaseMsrSupported());
  EXPECT_EQ(LocalApicBase(), 0xFEE00000u);
  EXPECT_EQ(QueryApicMode(), LOCAL_APIC_MODE_XAPIC);
}

}  // namespace
