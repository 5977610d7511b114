// MultiProcEarly on a simulated machine: the first count, the PPI members' checks and results,
// time-outs, and the mends (an AP numbered past the limit, a busy AP given a second procedure,
// the BSP flag that does not follow a write, the BIST record's size check).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MultiProcTestMachine.h"
#include "library/testing/TestSupport.h"

namespace {

using mptest::MpMachine;

// What the AP procedures record. They reach the PPI through the pointer kept here: an AP has no
// PEI services of its own to locate it with.
struct RunLog {
  // Processor numbers in the order in which the procedures ran.
  std::vector<UINTN> Order;
  MpMachine *Machine = nullptr;
  EFI_STATUS ApStatus = EFI_SUCCESS;
  EFI_PEI_MP_SERVICES_PPI *Ppi = nullptr;
};

// The list needs no lock: the machine runs a woken AP to its end inside the BSP's write of the
// interrupt command register, so two procedures never overlap.
VOID EFIAPI RecordWhoAmI(VOID *Argument) {
  auto *Log = static_cast<RunLog *>(Argument);
  // No machine here has a processor 99, so a WhoAmI that fails without writing a number shows up
  // in the list.
  UINTN Number = 99;
  EFI_PEI_MP_SERVICES_PPI *Ppi = Log->Ppi;
  Ppi->WhoAmI(Log->Machine->Services(), Ppi, &Number);
  Log->Order.push_back(Number);
}

// Keeps the status for the test to check once control is back on the BSP; the two counts are not
// used.
VOID EFIAPI CountFromAnAp(VOID *Argument) {
  auto *Log = static_cast<RunLog *>(Argument);
  EFI_PEI_MP_SERVICES_PPI *Ppi = Log->Ppi;
  UINTN Count, Enabled;
  Log->ApStatus = Ppi->GetNumberOfProcessors(Log->Machine->Services(), Ppi, &Count, &Enabled);
}

bool Logged(const std::string &Line) { return cpuhost::DebugConsoleOutput().find(Line) != std::string::npos; }

TEST(MultiProcStart, CountsSortsAndRecordsEveryProcessor) {
  // The AP IDs are given out of order to show the sorting. The BSP has ID 0 and the limit of 4
  // includes it.
  MpMachine Machine({6, 2, 4}, 4);
  ASSERT_TRUE(Machine.Bed.Started);
  ASSERT_EQ(Machine.Start(), EFI_SUCCESS);
  CPU_MP_DATA *Data = Machine.MpData();
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Data->CpuCount, 4u);
  EXPECT_EQ(Data->BspNumber, 0u);
  EXPECT_TRUE(Logged("MpInitLib: Find 4 processors in system.\r\n"));
  // The machine reports low memory up to 0xA0000; one page of 0x1000 below that end gives 0x9F000.
  EXPECT_TRUE(Logged("WakeupBufferStart = 9F000, WakeupBufferSize = 1000\r\n"));
  auto *Info = reinterpret_cast<CPU_INFO_IN_HOB *>(Data->CpuInfoInHob);
  const UINT32 Sorted[] = {0, 2, 4, 6};
  for (UINTN Index = 0; Index < 4; Index++) {
    EXPECT_EQ(Info[Index].ApicId, Sorted[Index]) << Index;
    EXPECT_EQ(Info[Index].InitialApicId, Sorted[Index]) << Index;
  }
  for (UINT32 Id : Sorted) {
    char Line[64];
    std::snprintf(Line, sizeof Line, "  APICID - 0x%08X, BIST - 0x00000000\r\n", Id);
    EXPECT_TRUE(Logged(Line)) << Line;
  }
  // One INIT and one SIPI reached each AP (the second SIPI finds none waiting).
  EXPECT_EQ(Machine.Inits, 3u);
  EXPECT_EQ(Machine.Sipis, 3u);
  // The wake-up area is given back as it was.
  EXPECT_EQ(Machine.LowMemory->At(0x9F000)[0], 0);

  EFI_PEI_MP_SERVICES_PPI *Ppi = Machine.Ppi();
  ASSERT_NE(Ppi, nullptr);
  UINTN Count = 0, Enabled = 0;
  EXPECT_EQ(Ppi->GetNumberOfProcessors(Machine.Services(), Ppi, &Count, &Enabled), EFI_SUCCESS);
  EXPECT_EQ(Count, 4u);
  EXPECT_EQ(Enabled, 4u);
  EXPECT_EQ(Ppi->GetNumberOfProcessors(Machine.Services(), Ppi, nullptr, &Enabled), EFI_INVALID_PARAMETER);
  EFI_PROCESSOR_INFORMATION Processor;
  EXPECT_EQ(Ppi->GetProcessorInfo(Machine.Services(), Ppi, 0, &Processor), EFI_SUCCESS);
  // BSP 1, enabled 2 and healthy 4 add up to 7. Processor 3 below lacks the BSP bit and shows 6.
  EXPECT_EQ(Processor.StatusFlag, 7u);
  EXPECT_EQ(Ppi->GetProcessorInfo(Machine.Services(), Ppi, 3, &Processor), EFI_SUCCESS);
  EXPECT_EQ(Processor.ProcessorId, 6u);
  EXPECT_EQ(Processor.StatusFlag, 6u);
  // Numbers run from 0 to 3, so 4 is the first one out of range.
  EXPECT_EQ(Ppi->GetProcessorInfo(Machine.Services(), Ppi, 4, &Processor), EFI_NOT_FOUND);
  EXPECT_EQ(Ppi->GetProcessorInfo(Machine.Services(), Ppi, 0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(testsupport::AssertReports().empty());
}

TEST(MultiProcStart, OneProcessorWakesNobodyAndStillServes) {
  MpMachine Machine({}, 1);
  ASSERT_EQ(Machine.Start(), EFI_SUCCESS);
  EXPECT_EQ(Machine.Inits, 0u);
  EFI_PEI_MP_SERVICES_PPI *Ppi = Machine.Ppi();
  ASSERT_NE(Ppi, nullptr);
  UINTN Count = 0, Enabled = 0;
  Ppi->GetNumberOfProcessors(Machine.Services(), Ppi, &Count, &Enabled);
  EXPECT_EQ(Count, 1u);
  EXPECT_EQ(Enabled, 1u);
  // The fields are filled in declaration order: Order, Machine, ApStatus, Ppi.
  RunLog Log{{}, &Machine, EFI_SUCCESS, Ppi};
  // The count of one is answered before anything is woken, so the procedure does not run.
  EXPECT_EQ(Ppi->StartupAllAPs(Machine.Services(), Ppi, RecordWhoAmI, FALSE, 0, &Log), EFI_NOT_STARTED);
}

TEST(MultiProcStart, AnApNumberedPastTheLimitWritesNothing) {
  // Six APs answer the broadcast, the limit leaves room for three.
  MpMachine Machine({1, 2, 3, 4, 5, 6}, 4);
  ASSERT_EQ(Machine.Start(), EFI_SUCCESS);
  CPU_MP_DATA *Data = Machine.MpData();
  EXPECT_EQ(Data->CpuCount, 4u);
  // The simulated start-up code adds one for each of the six APs as a 32-bit value, hence the
  // mask. Zero shows that none is still counted as running, the three past the limit included.
  EXPECT_EQ(Data->ExchangeInfo->RunningCount & 0xFFFFFFFF, 0u);
  EXPECT_TRUE(Logged("MpInitLib: Find 4 processors in system.\r\n"));
  EXPECT_TRUE(testsupport::AssertReports().empty());
}

// The APIC IDs 1, 2 and 3 equal the processor numbers after sorting. The tests depend on this:
// Machine.Ap takes an APIC ID, CpuData a processor number, and the same figure names the same AP
// in both.
struct MultiProcServices : ::testing::Test {
  MpMachine Machine{{1, 2, 3}, 4};
  EFI_PEI_MP_SERVICES_PPI *Ppi = nullptr;
  RunLog Log;
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can use Ppi without
    // checking it.
    ASSERT_EQ(Machine.Start(), EFI_SUCCESS);
    Ppi = Machine.Ppi();
    ASSERT_NE(Ppi, nullptr);
    Log.Machine = &Machine;
    Log.Ppi = Ppi;
  }
  const EFI_PEI_SERVICES **S() { return Machine.Services(); }
};

TEST_F(MultiProcServices, StartupAllApsAtOnceAndOneAtATime) {
  EXPECT_EQ(Ppi->StartupAllAPs(S(), Ppi, RecordWhoAmI, FALSE, 0, &Log), EFI_SUCCESS);
  // The broadcast runs the APs in the order the machine lists them, so the result is fixed here
  // although nothing in the service promises it.
  EXPECT_EQ(Log.Order, (std::vector<UINTN>{1, 2, 3}));
  Log.Order.clear();
  EXPECT_EQ(Ppi->StartupAllAPs(S(), Ppi, RecordWhoAmI, TRUE, 0, &Log), EFI_SUCCESS);
  // Here the order does come from the service, which picks the lowest-numbered AP still unstarted.
  EXPECT_EQ(Log.Order, (std::vector<UINTN>{1, 2, 3}));
  EXPECT_EQ(Ppi->StartupAllAPs(S(), Ppi, nullptr, FALSE, 0, &Log), EFI_INVALID_PARAMETER);
  for (UINTN Index = 1; Index < 4; Index++) {
    EXPECT_EQ(Machine.MpData()->CpuData[Index].State, CpuStateIdle) << Index;
  }
}

TEST_F(MultiProcServices, ABusyApStopsStartupAllApsBeforeAnyoneStarts) {
  // AP 1 is idle and comes first, so the test would catch a service that woke APs while still
  // checking them.
  Machine.MpData()->CpuData[2].State = CpuStateBusy;
  // The first count has already sent SIPIs, so the test compares with this value and not with
  // zero.
  unsigned Sipis = Machine.Sipis;
  EXPECT_EQ(Ppi->StartupAllAPs(S(), Ppi, RecordWhoAmI, FALSE, 0, &Log), EFI_NOT_READY);
  EXPECT_EQ(Machine.Sipis, Sipis);
  EXPECT_TRUE(Log.Order.empty());
}

TEST_F(MultiProcServices, DisabledApsAreSkippedAndAllDisabledIsNotStarted) {
  UINTN Count, Enabled;
  EXPECT_EQ(Ppi->EnableDisableAP(S(), Ppi, 0, FALSE, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Ppi->EnableDisableAP(S(), Ppi, 9, FALSE, nullptr), EFI_NOT_FOUND);
  ASSERT_EQ(Ppi->EnableDisableAP(S(), Ppi, 3, FALSE, nullptr), EFI_SUCCESS);
  Ppi->GetNumberOfProcessors(S(), Ppi, &Count, &Enabled);
  EXPECT_EQ(Enabled, 3u);
  // Cleared so that the value checked below can only come from the coming broadcast.
  Machine.Ap(3).SignalAtStart = 0;
  EXPECT_EQ(Ppi->StartupAllAPs(S(), Ppi, RecordWhoAmI, FALSE, 0, &Log), EFI_SUCCESS);
  EXPECT_EQ(Log.Order, (std::vector<UINTN>{1, 2}));
  // The broadcast INIT-SIPI starts the disabled AP as well: it is given a start signal, so the BSP
  // puts the wake-up area back only after it has left it.
  EXPECT_EQ(Machine.Ap(3).SignalAtStart, kStartSignal);
  // The AP has taken its signal and set the word back to zero, yet it stays disabled and does not
  // appear in the log.
  EXPECT_EQ(*Machine.MpData()->CpuData[3].StartupApSignal, 0u);
  EXPECT_EQ(Machine.MpData()->CpuData[3].State, CpuStateDisabled);
  EXPECT_EQ(Ppi->StartupThisAP(S(), Ppi, RecordWhoAmI, 3, 0, &Log), EFI_INVALID_PARAMETER);
  Ppi->EnableDisableAP(S(), Ppi, 1, FALSE, nullptr);
  Ppi->EnableDisableAP(S(), Ppi, 2, FALSE, nullptr);
  // With all three APs disabled the scan finds no idle one, which gives the same answer as a
  // machine without APs.
  EXPECT_EQ(Ppi->StartupAllAPs(S(), Ppi, RecordWhoAmI, FALSE, 0, &Log), EFI_NOT_STARTED);
  // Enabling resets the AP to idle; a health flag without bit 2 marks it unhealthy.
  UINT32 Health = 0;
  EXPECT_EQ(Ppi->EnableDisableAP(S(), Ppi, 3, TRUE, &Health), EFI_SUCCESS);
  EFI_PROCESSOR_INFORMATION Processor;
  Ppi->GetProcessorInfo(S(), Ppi, 3, &Processor);
  // Enabled alone: AP 3 is not the BSP, and the zero health flag cleared its health bit.
  EXPECT_EQ(Processor.StatusFlag, PROCESSOR_ENABLED_BIT);
}

TEST_F(MultiProcServices, StartupThisApChecksAndABusyApIsNotGivenASecondProcedure) {
  EXPECT_EQ(Ppi->StartupThisAP(S(), Ppi, RecordWhoAmI, 2, 0, &Log), EFI_SUCCESS);
  EXPECT_EQ(Log.Order, (std::vector<UINTN>{2}));
  EXPECT_EQ(Ppi->StartupThisAP(S(), Ppi, RecordWhoAmI, 4, 0, &Log), EFI_NOT_FOUND);
  EXPECT_EQ(Ppi->StartupThisAP(S(), Ppi, RecordWhoAmI, 0, 0, &Log), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Ppi->StartupThisAP(S(), Ppi, nullptr, 1, 0, &Log), EFI_INVALID_PARAMETER);
  // The state is set by hand because the simulated APs finish before the service looks at them.
  Machine.MpData()->CpuData[1].State = CpuStateBusy;
  unsigned Sipis = Machine.Sipis;
  EXPECT_EQ(Ppi->StartupThisAP(S(), Ppi, RecordWhoAmI, 1, 0, &Log), EFI_NOT_READY);
  EXPECT_EQ(Machine.Sipis, Sipis);
}

TEST_F(MultiProcServices, ACallFromAnApIsADeviceError) {
  Log.ApStatus = EFI_SUCCESS;
  // The request itself succeeds, since the procedure ran to its end; the refusal is seen only in
  // the status it kept.
  EXPECT_EQ(Ppi->StartupThisAP(S(), Ppi, CountFromAnAp, 1, 0, &Log), EFI_SUCCESS);
  EXPECT_EQ(Log.ApStatus, EFI_DEVICE_ERROR);
}

TEST_F(MultiProcServices, ALateApTimesOutAndIsResetToIdle) {
  // The next wake takes the start signal and leaves the AP busy without running the procedure. The
  // count drops to zero, so later wakes are normal.
  Machine.Ap(1).SlowWakes = 1;
  // The simulated PM timer moves on by 2000 ticks at each read, so the limit is reached by polling
  // and not by real waiting.
  EXPECT_EQ(Ppi->StartupThisAP(S(), Ppi, RecordWhoAmI, 1, 20000, &Log), EFI_TIMEOUT);
  EXPECT_EQ(Machine.MpData()->CpuData[1].State, CpuStateIdle);
  EXPECT_EQ(Machine.MpData()->InitFlag, ApInitDone);
  // The same AP must be usable after its reset. The single entry in the log shows that the late
  // wake ran nothing.
  EXPECT_EQ(Ppi->StartupThisAP(S(), Ppi, RecordWhoAmI, 1, 20000, &Log), EFI_SUCCESS);
  EXPECT_EQ(Log.Order, (std::vector<UINTN>{1}));

  Machine.Ap(3).SlowWakes = 1;
  Log.Order.clear();
  EXPECT_EQ(Ppi->StartupAllAPs(S(), Ppi, RecordWhoAmI, FALSE, 20000, &Log), EFI_TIMEOUT);
  // APs 1 and 2 finished within the limit and keep their results; the time-out resets just the
  // late one.
  EXPECT_EQ(Log.Order, (std::vector<UINTN>{1, 2}));
  EXPECT_EQ(Machine.MpData()->CpuData[3].State, CpuStateIdle);
  EXPECT_FALSE(Machine.MpData()->CpuData[3].Waiting);
}

TEST_F(MultiProcServices, SwitchBspIsRefusedWhileTheBspFlagIgnoresWrites) {
  // Bit 8, the BSP flag, keeps its old value and the other bits take the new one. Writing
  // 0xFEE00800 over 0xFEE00900 therefore leaves 0xFEE00900.
  cpuhost::SetMsrWriteFilter([](uint32_t Index, uint64_t Old, uint64_t New) {
    return Index == 0x1B ? (New & ~0x100ull) | (Old & 0x100) : New;
  });
  Machine.ApicRegisters[0x320] = 0x20;  // timer unmasked: unmasked again afterwards
  EXPECT_EQ(Ppi->SwitchBSP(S(), Ppi, 1, TRUE), EFI_UNSUPPORTED);
  EXPECT_EQ(cpuhost::Msrs()[0x1B], 0xFEE00900u);
  EXPECT_EQ(Machine.ApicRegisters[0x320] & 0x10000, 0u);
  EXPECT_EQ(Machine.MpData()->BspNumber, 0u);
  // These three refusals come before the probe of the flag, so they do not depend on the filter.
  EXPECT_EQ(Ppi->SwitchBSP(S(), Ppi, 0, TRUE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Ppi->SwitchBSP(S(), Ppi, 7, TRUE), EFI_NOT_FOUND);
  Machine.MpData()->CpuData[2].State = CpuStateBusy;
  EXPECT_EQ(Ppi->SwitchBSP(S(), Ppi, 2, TRUE), EFI_NOT_READY);
}

TEST_F(MultiProcServices, TheBistRecordIsServedOnlyToACallerWithRoomForIt) {
  VOID *Found = nullptr;
  ASSERT_EQ(PeiServicesLocatePpi(&gEfiSecPlatformInformation2PpiGuid, 0, nullptr, &Found), EFI_SUCCESS);
  UINT64 Size = 0;
  // A size of 0 with no buffer asks for the size needed, which comes back in Size: 72 + 64 * 4 =
  // 328.
  EXPECT_EQ(PlatformInformation2(S(), &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 72u + 64 * 4);
  // One byte short, 327, and filled with 0xEE so that a copy into it would show.
  std::vector<UINT8> Small(Size - 1, 0xEE);
  UINT64 Given = Small.size();
  EXPECT_EQ(PlatformInformation2(S(), &Given, Small.data()), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Small[0], 0xEE);  // nothing copied
  std::vector<UINT8> Record(Size);
  // Set again because a refused call may change the size it was given, as the first one did.
  Given = Size;
  EXPECT_EQ(PlatformInformation2(S(), &Given, Record.data()), EFI_SUCCESS);
  UINT32 Cpus, Location3;
  std::memcpy(&Cpus, Record.data(), 4);
  // The entries start at offset 8 and take 64 bytes each, so the fourth begins at 8 + 3 * 64 =
  // 200.
  std::memcpy(&Location3, Record.data() + 8 + 3 * 64, 4);
  EXPECT_EQ(Cpus, 4u);
  EXPECT_EQ(Location3, 3u);
}

TEST(MultiProcStart, AnApicIdAbove254SwitchesEveryProcessorToX2Apic) {
  // The ID 0x100 does not fit the 8-bit xAPIC ID, so this one AP is enough to force the switch.
  MpMachine Machine({1, 0x100}, 3);
  ASSERT_EQ(Machine.Start(), EFI_SUCCESS);
  EXPECT_TRUE(Logged("Force x2APIC mode!\r\n"));
  EXPECT_TRUE(Logged("APIC MODE is 2\r\n"));
  EXPECT_EQ(QueryApicMode(), LOCAL_APIC_MODE_X2APIC);
  // Bit 10 of the APIC base MSR is the x2APIC enable. The machine saves the MSR after each AP run,
  // so this shows that the AP switched itself.
  EXPECT_NE(Machine.Ap(1).ApicBase & 0x400, 0u);
  EXPECT_NE(Machine.Ap(0x100).ApicBase & 0x400, 0u);
  auto *Info = reinterpret_cast<CPU_INFO_IN_HOB *>(Machine.MpData()->CpuInfoInHob);
  EXPECT_EQ(Info[2].ApicId, 0x100u);
  // A request to that AP goes out as one write of the x2APIC ICR.
  EFI_PEI_MP_SERVICES_PPI *Ppi = Machine.Ppi();
  RunLog Log{{}, &Machine, EFI_SUCCESS, Ppi};
  // X2ApicIpis counts each write, even a SIPI that finds no AP waiting; Sipis leaves those out.
  unsigned Before = Machine.X2ApicIpis;
  EXPECT_EQ(Ppi->StartupThisAP(Machine.Services(), Ppi, RecordWhoAmI, 2, 0, &Log), EFI_SUCCESS);
  EXPECT_EQ(Log.Order, (std::vector<UINTN>{2}));
  EXPECT_EQ(Machine.X2ApicIpis - Before, 3u);  // INIT, SIPI, SIPI
  // Comparing with an empty list, and not just testing for emptiness, prints the assertion texts
  // when it fails.
  EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{});
}

TEST(MultiProcTimeLimits, ZeroIsNoLimitAndNeedsNoDivision) {
  mptest::MpMachine Machine({}, 1);
  // Start is not called in this test, so the timer library has to be set up by hand.
  ASSERT_TRUE(AcpiTimerLibConstructor());
  UINT64 Current = 0, Total = 0;
  UINT64 Limit = StartTimeout(0, &Current);
  // The services read a limit of 0 as waiting without end and skip the time-out check.
  EXPECT_EQ(Limit, 0u);
  EXPECT_TRUE(testsupport::AssertReports().empty());
  (void)Total;
}

}  // namespace
