// SEC's PPI list: shape of the list and the platform-information call's size handshake.
#include <gtest/gtest.h>

#include "platform/qemu/sec/SecPpis.h"

namespace {

TEST(SecPpisTest, ListIsTerminatedAtItsLastEntryOnly) {
  EXPECT_EQ(qemu::gSecPpiList[0].Flags, UINTN(EFI_PEI_PPI_DESCRIPTOR_PPI));
  EXPECT_EQ(qemu::gSecPpiList[1].Flags, UINTN(EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST));
  // The first GUID fields pin the order of the two entries, which the next test relies on when it
  // takes entry 1.
  EXPECT_EQ(qemu::gSecPpiList[0].Guid->Data1, 0xCEAB683Cu);
  EXPECT_EQ(qemu::gSecPpiList[1].Guid->Data1, 0x6F8C2B35u);
}

TEST(SecPpisTest, PlatformInformationReportsTheSavedSelfTestResult) {
  auto *Ppi = static_cast<qemu::SEC_PLATFORM_INFORMATION_PPI *>(qemu::gSecPpiList[1].Ppi);
  *qemu::SecBistRecord() = 0x1234;
  // Smaller than the 4-byte record, so the first call has to fail and report the size.
  UINT64 Size = 2;
  qemu::SEC_PLATFORM_INFORMATION_RECORD Record = {0xFFFFFFFF};
  EXPECT_EQ(Ppi->PlatformInformation(nullptr, &Size, &Record), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 4u);
  // The refused call must leave the caller's record alone.
  EXPECT_EQ(Record.Bist, 0xFFFFFFFFu);
  // Size is now 4 from the call before, so the size check passes and the null record is what gets
  // rejected.
  EXPECT_EQ(Ppi->PlatformInformation(nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Ppi->PlatformInformation(nullptr, &Size, &Record), EFI_SUCCESS);
  EXPECT_EQ(Record.Bist, 0x1234u);
  EXPECT_EQ(Ppi->PlatformInformation(nullptr, nullptr, &Record), EFI_INVALID_PARAMETER);
}

}  // namespace
