/*
 * Checks the node accessors on small hand-made byte buffers and on nodes built by the fakes. The
 * cases cover headers at odd addresses, the two kinds of end node, the exact bytes written for an
 * end node, the firmware-file GUID and null input. Assertions are recorded instead of stopping the
 * program, so the tests can look at both the value returned and the reports left behind. Valid
 * input must leave no report.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "library/testing/TestSupport.h"
#include "library/uefi/UefiLib.h"
#include "library/uefi/fakes/UefiFakes.h"

namespace {

using testsupport::AssertDescriptions;

TEST(DevicePathNodes, AccessorsReadUnalignedHeaders) {
  // Start the node at an odd address so the 16-bit length is misaligned.
  alignas(8) UINT8 Storage[0x140] = {};
  UINT8 *Node = Storage + 1;
  Node[0] = HARDWARE_DEVICE_PATH;
  Node[1] = HW_PCI_DP;
  // The length is stored low byte first: 23 01 reads as 0x123. Storage has 0x140 bytes, so the
  // next node's address still lies inside it.
  Node[2] = 0x23;
  Node[3] = 0x01;
  EXPECT_EQ(DevicePathType(Node), HARDWARE_DEVICE_PATH);
  EXPECT_EQ(DevicePathSubType(Node), HW_PCI_DP);
  EXPECT_EQ(DevicePathNodeSize(Node), 0x123u);
  EXPECT_EQ((UINT8 *)DevicePathNodeNext(Node), Node + 0x123);
  EXPECT_FALSE(DevicePathNodeIsEndType(Node));
  EXPECT_FALSE(IsDevicePathEnd(Node));
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST(DevicePathNodes, EndOfInstanceIsAnEndTypeButNotTheEndOfThePath) {
  struct Case {
    UINT8 Type, SubType;
    bool EndType, PathEnd;
  } Cases[] = {
      {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, true, true},
      {END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, true, false},
      {MEDIA_DEVICE_PATH, END_ENTIRE_DEVICE_PATH_SUBTYPE, false, false},
  };
  // The third row has the end-of-path subtype under a media type, which shows that the subtype
  // alone decides nothing.
  for (const Case &One : Cases) {
    UINT8 Node[4] = {One.Type, One.SubType, 4, 0};
    EXPECT_EQ(DevicePathNodeIsEndType(Node), One.EndType) << (int)One.Type << "/" << (int)One.SubType;
    EXPECT_EQ(IsDevicePathEnd(Node), One.PathEnd) << (int)One.Type << "/" << (int)One.SubType;
  }
}

TEST(DevicePathNodes, SetEndWritesTheEndOfPathNodeAndNothingElse) {
  UINT8 Storage[8];
  std::memset(Storage, 0xAA, sizeof Storage);
  // Starting at index 1 leaves a guard byte in front and three behind; those must keep 0xAA while
  // indexes 1 to 4 change.
  DevicePathNodeSetEnd(Storage + 1);
  const UINT8 Expected[8] = {0xAA, 0x7F, 0xFF, 0x04, 0x00, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(std::memcmp(Storage, Expected, sizeof Expected), 0);
}

TEST(DevicePathNodes, FirmwareFileGuidOnlyForTheFirmwareFileNode) {
  const EFI_GUID Name = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  uefifake::Bytes FwFile = uefifake::FirmwareFileNode(Name);
  EFI_GUID *Found = FvFileNodeNameGuid(FwFile.data());
  // The result must point just behind the four-byte header inside the node, not at a copy.
  ASSERT_EQ((UINT8 *)Found, FwFile.data() + 4);
  EXPECT_EQ(std::memcmp(Found, &Name, sizeof Name), 0);

  // Each node misses in one respect: another media subtype, the right subtype under a hardware
  // type, and the firmware volume instead of the file.
  uefifake::Bytes Others[] = {
      uefifake::FileNode(u"x"),
      uefifake::Node(HARDWARE_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, uefifake::Bytes(16)),
      uefifake::Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, uefifake::Bytes(16)),
  };
  for (const uefifake::Bytes &Other : Others) {
    EXPECT_EQ(FvFileNodeNameGuid(Other.data()), nullptr);
  }
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST(DevicePathNodes, NullNodeIsReportedAndReadsAsAnEmptyEndNode) {
  EXPECT_EQ(DevicePathType(nullptr), END_DEVICE_PATH_TYPE);
  EXPECT_EQ(DevicePathSubType(nullptr), END_ENTIRE_DEVICE_PATH_SUBTYPE);
  EXPECT_EQ(DevicePathNodeSize(nullptr), 0u);
  EXPECT_EQ(DevicePathNodeNext(nullptr), nullptr);
  DevicePathNodeSetEnd(nullptr);
  // Five calls leave five reports, so DevicePathNodeNext reports a null node once although it also
  // uses DevicePathNodeSize.
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>(5, "Node != ((void *) 0)"));

  // Reports pile up within a test, so the first five are cleared before the next check.
  testsupport::ClearAssertReports();
  EXPECT_EQ(FvFileNodeNameGuid(nullptr), nullptr);
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"FvDevicePathNode != ((void *) 0)"});
}

}  // namespace
