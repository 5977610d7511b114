/*
 * Checks the default CPU I/O, PCI configuration, reset and status-code services, and how PPIs and
 * HOBs passed in at startup are taken over. Each test starts a foundation over a volume without
 * files and calls the services through its table or directly. Port handlers, console text,
 * assertion reports and recorded codes are process-wide, so the tests clear what they depend on.
 * The HOB lists handed over are raw 64-bit words, which keeps them aligned to 8 bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FoundationTestSupport.h"
#include "Ppi/CpuIo.h"
#include "Ppi/PciCfg2.h"
#include "Ppi/Reset.h"
#include "Ppi/SecHobData.h"
#include "Ppi/StatusCode.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/pei/PeiLib.h"
#include "library/testing/TestSupport.h"

using namespace foundationtest;

namespace {

std::vector<EFI_STATUS_CODE_VALUE> gCodes;

EFI_STATUS EFIAPI RecordCode(const EFI_PEI_SERVICES **, EFI_STATUS_CODE_TYPE, EFI_STATUS_CODE_VALUE Value, UINT32,
                             const EFI_GUID *, const EFI_STATUS_CODE_DATA *) {
  gCodes.push_back(Value);
  return EFI_SUCCESS;
}

TEST(CpuIoResetStatusCode, DefaultCpuIoReachesThePorts) {
  Foundation Boot{BuildVolume({})};
  std::vector<uint32_t> Written;
  // The read handler answers by width, so 0x5A below proves that an 8-bit access was made. The
  // write handler refers to a local vector and must be removed before the test ends.
  cpuhost::SetPortHandler(
      0x70, [](uint16_t, unsigned Width) { return Width == 8 ? 0x5Au : 0x1234u; },
      [&](uint16_t, unsigned, uint32_t Value) { Written.push_back(Value); });
  EFI_PEI_CPU_IO_PPI *CpuIo = (*Boot.Services())->CpuIo;
  EXPECT_EQ(CpuIo->IoRead8(Boot.Services(), CpuIo, 0x70), 0x5A);
  CpuIo->IoWrite8(Boot.Services(), CpuIo, 0x70, 0x8F);
  uint8_t Buffer[3] = {1, 2, 3};
  // A FIFO width moves through the buffer but stays on one port, so the bytes 1, 2 and 3 all
  // arrive at 0x70.
  EXPECT_EQ(CpuIo->Io.Write(Boot.Services(), CpuIo, EfiPeiCpuIoWidthFifoUint8, 0x70, 3, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Written, (std::vector<uint32_t>{0x8F, 1, 2, 3}));
  // The Maximum enumerator marks the end of the range and is not itself a width.
  EXPECT_EQ(CpuIo->Io.Read(Boot.Services(), CpuIo, EfiPeiCpuIoWidthMaximum, 0x70, 1, Buffer), EFI_INVALID_PARAMETER);
  // Memory access goes to the given address in the test process, so a local variable can stand as
  // the target.
  uint32_t Memory = 0x11223344;
  EXPECT_EQ(CpuIo->MemRead32(Boot.Services(), CpuIo, (UINTN)&Memory), 0x11223344u);
  cpuhost::ClearPortHandler(0x70);
  EFI_PEI_PCI_CFG2_PPI *Pci = (*Boot.Services())->PciCfg;
  uint32_t Value = 0;
  // The default PCI configuration PPI has no access to offer and says so.
  EXPECT_EQ(Pci->Read(Boot.Services(), Pci, EfiPeiPciCfgWidthUint32, 0, &Value), EFI_NOT_AVAILABLE_YET);
}

TEST(CpuIoResetStatusCode, ResetWithoutResetPpiReportsTwiceAndReturns) {
  Foundation Boot{BuildVolume({})};
  // No status-code PPI is installed yet, so there is nobody to report to.
  EXPECT_EQ((*Boot.Services())->ReportStatusCode(Boot.Services(), EFI_PROGRESS_CODE, 1, 0, nullptr, nullptr),
            EFI_NOT_AVAILABLE_YET);
  gCodes.clear();
  EFI_PEI_PROGRESS_CODE_PPI Router = {RecordCode};
  EFI_PEI_PPI_DESCRIPTOR RouterDescriptor = Descriptor(&gEfiPeiStatusCodePpiGuid, &Router);
  ASSERT_EQ(PeiInstallPpi(Boot.Services(), &RouterDescriptor), EFI_SUCCESS);
  // With a reset PPI the call would not be expected to come back; here it returns, after passing
  // two codes to the router.
  EXPECT_EQ((*Boot.Services())->ResetSystem(Boot.Services()), EFI_NOT_AVAILABLE_YET);
  EXPECT_EQ(gCodes, (std::vector<EFI_STATUS_CODE_VALUE>{0x03021000, 0x03021000}));
}

// The low 16 bits of the first word are the HOB type and the next 16 its length: 0x00200004 is
// type 4 with 0x20 bytes, which are the first four words.
const std::vector<uint64_t> kSecHobs = {
    // A GUID HOB of 32 bytes, then the end HOB.
    0x0000000000200004ULL, 0x1111111111111111ULL, 0x2222222222222222ULL, 0x3333333333333333ULL, 0x000000000008FFFFULL};
EFI_STATUS EFIAPI GetSecHobs(const EFI_SEC_HOB_DATA_PPI *, EFI_HOB_GENERIC_HEADER **Hobs) {
  *Hobs = (EFI_HOB_GENERIC_HEADER *)kSecHobs.data();
  return EFI_SUCCESS;
}
EFI_SEC_HOB_DATA_PPI gSecHobData = {GetSecHobs};

TEST(SecHandOff, SinglePpiAndSecHobsAreTakenIn) {
  int Interface = 0;
  EFI_GUID Lone = MakeGuid(0x51);
  EFI_GUID Unseen = MakeGuid(0x52);
  // The second descriptor carries the terminate flag, so the third lies beyond the end of the list
  // and must stay unknown.
  EFI_PEI_PPI_DESCRIPTOR List[3] = {Descriptor(&gEfiSecHobDataPpiGuid, &gSecHobData, false),
                                    Descriptor(&Lone, &Interface, true), Descriptor(&Unseen, &Interface, true)};
  Foundation Boot{BuildVolume({}), List};
  ASSERT_TRUE(Boot.Started);
  EXPECT_EQ(PeiLocatePpi(Boot.Services(), &Lone, 0, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(PeiLocatePpi(Boot.Services(), &Unseen, 0, nullptr, nullptr), EFI_NOT_FOUND);
  auto *Guid = (EFI_HOB_GUID_TYPE *)NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, Boot.Record.HobList);
  ASSERT_NE(Guid, nullptr);
  EXPECT_EQ(Guid->Header.HobLength, 32);
  // The end of the list moved behind the 32 bytes taken in, so the new HOB is the last one before
  // the end marker.
  EXPECT_EQ(Boot.Record.HobList->EfiEndOfHobList, (UINTN)Guid + 32);
}

std::vector<uint64_t> gLargeHobs;
EFI_STATUS EFIAPI GetLargeHobs(const EFI_SEC_HOB_DATA_PPI *, EFI_HOB_GENERIC_HEADER **Hobs) {
  *Hobs = (EFI_HOB_GENERIC_HEADER *)gLargeHobs.data();
  return EFI_SUCCESS;
}

TEST(SecHandOff, SecHobsThatDoNotFitStopTheBoot) {
  // Three GUID HOBs of 0x7F8 bytes: more than the 4 KiB heap can take.
  gLargeHobs.assign(3 * 0x7F8 / 8 + 1, 0);
  // Each HOB takes 0x7F8 / 8 = 255 words, so the headers fall at words 0, 255 and 510, and the end
  // HOB at 765.
  for (size_t Hob = 0; Hob < 3; Hob++) {
    gLargeHobs[Hob * 0x7F8 / 8] = 0x07F80004ULL;
  }
  gLargeHobs.back() = 0x0008FFFFULL;
  EFI_SEC_HOB_DATA_PPI Large = {GetLargeHobs};
  EFI_PEI_PPI_DESCRIPTOR List[1] = {Descriptor(&gEfiSecHobDataPpiGuid, &Large, true)};
  // Console text and assertion reports may remain from earlier tests, and both are examined below.
  cpuhost::DebugConsoleOutput().clear();
  testsupport::ClearAssertReports();
  Foundation Boot{BuildVolume({}), List, 0x1000};
  EXPECT_FALSE(Boot.Started);
  // 3 * 0x7F8 is 0x17E8, so the reported length leaves out the end HOB.
  EXPECT_NE(cpuhost::DebugConsoleOutput().find("PeiInstallSecHobData fail: SecHobListLength - 0x000017E8"),
            std::string::npos)
      << cpuhost::DebugConsoleOutput();
  EXPECT_FALSE(testsupport::AssertReports().empty());
  // The assertion was expected and must not be counted against a later test.
  testsupport::ClearAssertReports();
}

}  // namespace
