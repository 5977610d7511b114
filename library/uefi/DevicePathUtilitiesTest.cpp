/*
 * Runs the device-path helpers against a fake firmware and compares the resulting paths byte for
 * byte. The fixture installs the path utilities and gives one handle a device path, while the
 * tests that need another machine or the text protocol set that up themselves. Lookup counts show
 * when a protocol is located and kept, and the live-block count shows that results and failed
 * builds leave nothing in the pool.
 */
#include <gtest/gtest.h>

#include <string>

#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "library/uefi/UefiLib.h"
#include "library/uefi/fakes/UefiFakes.h"

namespace {

using testsupport::AssertDescriptions;
using testsupport::LivePoolBlocks;
using uefifake::Bytes;

// The fake firmware uses handles only as map keys, so these values need not point at anything.
// SetUp gives DiskHandle a path and leaves BareHandle without one.
EFI_HANDLE const DiskHandle = (EFI_HANDLE)0x1000;
EFI_HANDLE const BareHandle = (EFI_HANDLE)0x2000;

class DevicePathUtilitiesTest : public ::testing::Test {
 protected:
  // The firmware keeps the raw pointer to DiskPath's bytes, so DiskPath must not be resized or
  // reassigned afterwards. The to-text protocol is left out, which lets the text test begin with a
  // failed lookup.
  void SetUp() override {
    Firmware.InstallProtocol(gEfiDevicePathUtilitiesProtocolGuid, uefifake::DevicePathUtilities());
    Firmware.AttachProtocol(DiskHandle, gEfiDevicePathProtocolGuid, (VOID *)DiskPath.data());
  }

  // Copies the path's bytes out before freeing it, so a comparison never reads freed memory.
  Bytes Released(EFI_DEVICE_PATH_PROTOCOL *Path) {
    Bytes Data = uefifake::PathBytes(Path);
    PoolFree(Path);
    return Data;
  }

  uefifake::FakeFirmware Firmware;
  // Six bytes: a 4-byte header with length 6, then the payload 0, 2. It must stay declared before
  // DiskPath, whose initialiser reads it; with the end node DiskPath is 10 bytes.
  Bytes PciNode = uefifake::Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {0, 2});
  Bytes DiskPath = uefifake::Path({PciNode});
};

TEST_F(DevicePathUtilitiesTest, DevicePathOfHandle) {
  EXPECT_EQ(DevicePathOfHandle(nullptr), nullptr);
  EXPECT_EQ(DevicePathOfHandle(BareHandle), nullptr);
  EXPECT_EQ((const UINT8 *)DevicePathOfHandle(DiskHandle), DiskPath.data());
}

// The zero lookup counts prove that the null check comes before any protocol is located.
TEST_F(DevicePathUtilitiesTest, NullPathGivesZeroOrNullWithoutTheProtocol) {
  EXPECT_EQ(DevicePathSize(nullptr), 0u);
  EXPECT_EQ(DevicePathDuplicate(nullptr), nullptr);
  EXPECT_EQ(DevicePathToTextAlloc(nullptr, FALSE, FALSE), nullptr);
  EXPECT_EQ(Firmware.LocateCalls(gEfiDevicePathUtilitiesProtocolGuid), 0u);
  EXPECT_EQ(Firmware.LocateCalls(gEfiDevicePathToTextProtocolGuid), 0u);
}

TEST_F(DevicePathUtilitiesTest, SizeDuplicateAndAppendGoThroughTheUtilitiesLocatedOnce) {
  Bytes Second = uefifake::Path({uefifake::FileNode(u"a")});
  EXPECT_EQ(DevicePathSize(uefifake::AsPath(DiskPath)), DiskPath.size());
  EXPECT_EQ(Released(DevicePathDuplicate(uefifake::AsPath(DiskPath))), DiskPath);
  // Append drops the first path's end node: 6 bytes of PCI node, 8 of file node and one 4-byte end
  // node make 18.
  Bytes Expected = uefifake::Path({PciNode, uefifake::FileNode(u"a")});
  EXPECT_EQ(Released(DevicePathAppend(uefifake::AsPath(DiskPath), uefifake::AsPath(Second))), Expected);
  EXPECT_EQ(Firmware.LocateCalls(gEfiDevicePathUtilitiesProtocolGuid), 1u);
  EXPECT_EQ(LivePoolBlocks(), 0u);
}

// Constructing Bare makes it the current machine and drops the kept protocols, and it has none
// installed. A failed lookup is not remembered, so two calls give two assertions and two lookups.
TEST_F(DevicePathUtilitiesTest, MissingUtilitiesAreReportedOnEveryUse) {
  uefifake::FakeFirmware Bare;  // replaces the fixture's machine for this test
  EXPECT_EQ(DevicePathSize(uefifake::AsPath(DiskPath)), 0u);
  EXPECT_EQ(DevicePathAppend(nullptr, uefifake::AsPath(DiskPath)), nullptr);
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>(2, "mDevicePathLibDevicePathUtilities != ((void *) 0)"));
  EXPECT_EQ(Bare.LocateCalls(gEfiDevicePathUtilitiesProtocolGuid), 2u);
}

TEST_F(DevicePathUtilitiesTest, FilePathWithoutHandleIsOneFileNodeAndTheEnd) {
  EFI_DEVICE_PATH_PROTOCOL *Path = BuildFileDevicePath(nullptr, u"\\a.efi");
  ASSERT_NE(Path, nullptr);
  // Node length 18 is the 4-byte header plus seven 16-bit units: six characters and the
  // terminator.
  const Bytes Expected = {4, 4, 18, 0, '\\', 0, 'a', 0, '.', 0, 'e', 0, 'f', 0, 'i', 0, 0, 0, 0x7F, 0xFF, 4, 0};
  EXPECT_EQ(Released(Path), Expected);
  EXPECT_EQ(LivePoolBlocks(), 0u);
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST_F(DevicePathUtilitiesTest, FilePathFollowsTheHandlesDevicePath) {
  Bytes Expected = uefifake::Path({PciNode, uefifake::FileNode(u"boot.efi")});
  EXPECT_EQ(Released(BuildFileDevicePath(DiskHandle, u"boot.efi")), Expected);
  EXPECT_EQ(LivePoolBlocks(), 0u);
}

TEST_F(DevicePathUtilitiesTest, FilePathFailures) {
  EXPECT_EQ(BuildFileDevicePath(BareHandle, u"boot.efi"), nullptr);  // handle without a device path
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(BuildFileDevicePath(DiskHandle, u"boot.efi"), nullptr);
  EXPECT_EQ(LivePoolBlocks(), 0u);
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST_F(DevicePathUtilitiesTest, FileNameMustFitTheSixteenBitNodeLength) {
  // 32,764 characters: node length 4 + 2 * 32,765 = 65,534 still fits.
  std::u16string Longest(32764, u'x');
  EFI_DEVICE_PATH_PROTOCOL *Path = BuildFileDevicePath(nullptr, Longest.c_str());
  ASSERT_NE(Path, nullptr);
  EXPECT_EQ(DevicePathNodeSize(Path), 65534u);
  EXPECT_TRUE(IsDevicePathEnd(DevicePathNodeNext(Path)));
  PoolFree(Path);

  // One character more gives 4 + 2 * 32,766 = 65,536, which no longer fits in 16 bits.
  std::u16string TooLong(32765, u'x');
  EXPECT_EQ(BuildFileDevicePath(nullptr, TooLong.c_str()), nullptr);
  EXPECT_EQ(AssertDescriptions(),
            std::vector<std::string>{"(Length >= sizeof (EFI_DEVICE_PATH_PROTOCOL)) && (Length < 0x00010000)"});
  EXPECT_EQ(LivePoolBlocks(), 0u);
}

TEST_F(DevicePathUtilitiesTest, TextComesFromTheToTextProtocolOnceFound) {
  Bytes Path = uefifake::Path({PciNode, uefifake::FileNode(u"x")});
  EXPECT_EQ(DevicePathToTextAlloc(uefifake::AsPath(Path), FALSE, FALSE), nullptr);  // not installed yet
  Firmware.InstallProtocol(gEfiDevicePathToTextProtocolGuid, uefifake::DevicePathToText());
  // The first round locates the protocol and the second must reuse it; with the earlier miss that
  // makes two lookups.
  for (int Round = 0; Round < 2; Round++) {
    CHAR16 *Text = DevicePathToTextAlloc(uefifake::AsPath(Path), FALSE, FALSE);
    ASSERT_NE(Text, nullptr);
    EXPECT_EQ(std::u16string(Text), u"Node(1,1)/File(x)");
    PoolFree(Text);
  }
  // Looked up again after the miss, then kept.
  EXPECT_EQ(Firmware.LocateCalls(gEfiDevicePathToTextProtocolGuid), 2u);
  EXPECT_EQ(LivePoolBlocks(), 0u);
}

}  // namespace
