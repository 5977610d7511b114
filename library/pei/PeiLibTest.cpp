/*
 * Checks the PEI library on the host against a fake services table whose status code, PPI install
 * and pool members record or serve calls through globals. The fixture resets those globals, points
 * the simulated IDT register into its own buffer and stores the table pointer below that base,
 * from where the library's wrappers find it. Tests then call the library and inspect what the
 * fakes recorded. The PeiLibBase tests exercise helpers that need no services and run without the
 * fixture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Ppi/FirmwareVolumeInfo.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"
#include "library/testing/TestSupport.h"

// The library reports status codes under this id; a test below compares its address.
extern const EFI_GUID gPeiModuleCallerId = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};

namespace {

// A services table of the test: status codes and installations are recorded.
struct Reported {
  EFI_STATUS_CODE_TYPE Type;
  EFI_STATUS_CODE_VALUE Value;
  const EFI_GUID *CallerId;
  // Header and payload bytes, copied during the call because the caller's buffer may be gone
  // afterwards.
  std::vector<uint8_t> Data;
};
std::vector<Reported> gReports;
// What FakeReport returns, so that a test can play a failing or not yet available service.
EFI_STATUS gReportAnswer = EFI_SUCCESS;
std::vector<const EFI_PEI_PPI_DESCRIPTOR *> gInstalled;
alignas(8) uint8_t gPool[0x1000];
size_t gPoolUsed = 0;

EFI_STATUS EFIAPI FakeReport(const EFI_PEI_SERVICES **, EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32,
                             const EFI_GUID *CallerId, const EFI_STATUS_CODE_DATA *Data) {
  Reported Report{Type, Value, CallerId, {}};
  if (Data != nullptr) {
    const auto *Raw = reinterpret_cast<const uint8_t *>(Data);
    // Both sizes come from the header: 20 + 8 gives 28 bytes for a 64-bit value.
    Report.Data.assign(Raw, Raw + Data->HeaderSize + Data->Size);
  }
  gReports.push_back(Report);
  return gReportAnswer;
}

EFI_STATUS EFIAPI FakeInstall(const EFI_PEI_SERVICES **, const EFI_PEI_PPI_DESCRIPTOR *List) {
  gInstalled.push_back(List);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakePool(const EFI_PEI_SERVICES **, UINTN Size, VOID **Buffer) {
  // Rounds up to a multiple of 8 so that each block starts aligned: 13 becomes 16.
  Size = (Size + 7) & ~UINTN(7);
  if (gPoolUsed + Size > sizeof(gPool)) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Buffer = gPool + gPoolUsed;
  // Blocks are handed out one after another and not given back; SetUp rewinds the pool for the
  // next test.
  gPoolUsed += Size;
  return EFI_SUCCESS;
}

class PeiLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gReports.clear();
    gInstalled.clear();
    gPoolUsed = 0;
    gReportAnswer = EFI_SUCCESS;
    // Members not set below stay null, so a call to a service the test does not provide fails at
    // once.
    std::memset(&mTable, 0, sizeof(mTable));
    mTable.ReportStatusCode = FakeReport;
    mTable.InstallPpi = FakeInstall;
    mTable.AllocatePool = FakePool;
    mPointer = &mTable;
    // The base lies 8 bytes into mIdt to leave room for the pointer slot below it; limit 255 spans
    // the remaining 256 bytes. The register must be written before the pointer is stored, since
    // the slot is located through it.
    IA32_DESCRIPTOR Idtr = {255, reinterpret_cast<UINTN>(mIdt + 8)};
    WriteIdtr(&Idtr);
    StorePeiServicesPointer(&mPointer);
  }
  void TearDown() override {
    // The buffer dies with the fixture, so the register must not go on pointing at it.
    IA32_DESCRIPTOR Idtr = {0, 0};
    WriteIdtr(&Idtr);
  }
  EFI_PEI_SERVICES mTable;
  const EFI_PEI_SERVICES *mPointer;
  alignas(8) uint8_t mIdt[8 + 256] = {};
};

TEST_F(PeiLibTest, ServicesPointerLivesBelowTheIdt) {
  EXPECT_EQ(LoadPeiServicesPointer(), &mPointer);
  // Reads the slot directly, so that a store and load agreeing on some other place would not pass.
  const EFI_PEI_SERVICES **Stored;
  std::memcpy(&Stored, mIdt, sizeof(Stored));
  EXPECT_EQ(Stored, &mPointer);
}

TEST_F(PeiLibTest, StatusCodesBeforeTheRouterCountAsSentAndCarryTheCallerAndData) {
  gReportAnswer = EFI_NOT_AVAILABLE_YET;
  // A service that is not available yet counts as success, while the device error below is passed
  // on.
  EXPECT_EQ(SendStatusCode(EFI_PROGRESS_CODE, 0x1234, nullptr, nullptr), EFI_SUCCESS);
  gReportAnswer = EFI_DEVICE_ERROR;
  EXPECT_EQ(ReportStatusCodeIfEnabled(EFI_ERROR_CODE, 0x03021000), EFI_DEVICE_ERROR);
  // An unknown type is refused before it reaches the service, which is why three reports are
  // expected after four calls.
  EXPECT_EQ(ReportStatusCodeIfEnabled(0x7, 1), EFI_UNSUPPORTED);
  gReportAnswer = EFI_SUCCESS;
  UINT64 Handle = 0x1122334455667788ULL;
  EXPECT_EQ(ReportProgressWithData(0x03020002, &Handle), EFI_SUCCESS);
  ASSERT_EQ(gReports.size(), 3u);
  EXPECT_EQ(gReports[1].CallerId, &gPeiModuleCallerId);
  const Reported &WithData = gReports[2];
  // A 20-byte header (two 16-bit sizes and a GUID) and the 8-byte handle.
  ASSERT_EQ(WithData.Data.size(), 28u);
  UINT16 HeaderSize, Size;
  std::memcpy(&HeaderSize, WithData.Data.data(), 2);
  std::memcpy(&Size, WithData.Data.data() + 2, 2);
  EXPECT_EQ(HeaderSize, 20);
  EXPECT_EQ(Size, 8);
  EXPECT_TRUE(
      CompareGuid(reinterpret_cast<const EFI_GUID *>(WithData.Data.data() + 4), &gEfiStatusCodeSpecificDataGuid));
  UINT64 Carried;
  std::memcpy(&Carried, WithData.Data.data() + 20, 8);
  EXPECT_EQ(Carried, Handle);
}

TEST_F(PeiLibTest, PublishFvInfoBuildsBothKinds) {
  EFI_GUID Parent = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  alignas(8) uint8_t Volume[0x48] = {};
  // The file system GUID sits at offset 16 of a volume header, where PublishFvInfoPpi checks it
  // when no format is given.
  std::memcpy(Volume + 16, &gEfiFirmwareFileSystem2Guid, 16);
  PublishFvInfoPpi(TRUE, nullptr, Volume, 0x1000, &Parent, nullptr, 0x6);
  // The plain kind gets the parent as file name instead, and its status argument has no field to
  // go to.
  PublishFvInfoPpi(FALSE, nullptr, Volume, 0x1000, nullptr, &Parent, 0x6);
  ASSERT_EQ(gInstalled.size(), 2u);
  EXPECT_TRUE(CompareGuid(gInstalled[0]->Guid, &gEfiPeiFirmwareVolumeInfo2PpiGuid));
  // The PPI flag 0x10 together with the terminating flag 0x80000000.
  EXPECT_EQ(gInstalled[0]->Flags, 0x80000010u);
  auto *Info2 = static_cast<const EFI_PEI_FIRMWARE_VOLUME_INFO2_PPI *>(gInstalled[0]->Ppi);
  EXPECT_TRUE(CompareGuid(&Info2->FvFormat, &gEfiFirmwareFileSystem2Guid));
  EXPECT_EQ(Info2->FvInfo, Volume);
  EXPECT_EQ(Info2->FvInfoSize, 0x1000u);
  EXPECT_EQ(Info2->AuthenticationStatus, 0x6u);
  ASSERT_NE(Info2->ParentFvName, nullptr);
  EXPECT_NE(Info2->ParentFvName, &Parent);  // a copy
  EXPECT_TRUE(CompareGuid(Info2->ParentFvName, &Parent));
  EXPECT_EQ(Info2->ParentFileName, nullptr);
  EXPECT_TRUE(CompareGuid(gInstalled[1]->Guid, &gEfiPeiFirmwareVolumeInfoPpiGuid));
}

TEST(PeiLibBase, MachineTypeOfPeTeAndJunk) {
  struct Case {
    const char *Name;
    std::vector<uint8_t> Image;
    UINT16 Machine;
  };
  std::vector<uint8_t> Pe(0x90, 0);
  Pe[0] = 'M';
  Pe[1] = 'Z';
  // The DOS header's e_lfanew, which places the PE signature at 0x80.
  Pe[0x3C] = 0x80;
  // The signature followed by the machine in little-endian order, 0x8664. The image ends soon
  // after, at 0x90.
  std::memcpy(&Pe[0x80], "PE\0\0\x64\x86", 6);
  std::vector<uint8_t> BarePe = {'P', 'E', 0, 0, 0x4C, 0x01};
  // A TE header whose bytes at 60 would be a DOS header's e_lfanew: never looked at.
  std::vector<uint8_t> Te(0x50, 0xFF);
  Te[0] = 'V';
  Te[1] = 'Z';
  Te[2] = 0x64;
  Te[3] = 0x86;
  std::vector<uint8_t> FarLfanew = Pe;
  // 0xF0 lies beyond the 0x90 bytes of the image, so the answer must be 0 without a read there.
  FarLfanew[0x3C] = 0xF0;
  const Case Cases[] = {{"dos+pe", Pe, 0x8664},
                        {"bare pe", BarePe, 0x014C},
                        {"te", Te, 0x8664},
                        {"junk", {1, 2, 3, 4, 5, 6, 7, 8}, 0},
                        {"e_lfanew past the image", FarLfanew, 0},
                        {"truncated", {'M', 'Z'}, 0}};
  for (const Case &C : Cases) {
    EXPECT_EQ(PeCoffLoaderGetMachineType(C.Image.data(), C.Image.size()), C.Machine) << C.Name;
  }
}

TEST(PeiLibBase, ByteSumShiftAndCopy) {
  uint8_t Bytes[] = {0x10, 0xF0, 0x05};
  // 0x10 + 0xF0 wraps to 0 in 8 bits, leaving 0x05.
  EXPECT_EQ(CalculateByteSum(Bytes, sizeof(Bytes)), 0x05);
  EXPECT_EQ(CalculateByteSum(Bytes, 2), 0x00);
  // The count is taken modulo 64, so 65 shifts by 1.
  EXPECT_EQ(ShiftLeft64(1, 65), 2u);
  uint8_t Target[3] = {9, 9, 9};
  // A zero length must leave the target as it was.
  CopyMemNonEmpty(Target, Bytes, 0);
  EXPECT_EQ(Target[0], 9);
  CopyMemNonEmpty(Target, Bytes, 3);
  EXPECT_EQ(std::memcmp(Target, Bytes, 3), 0);
}

}  // namespace
