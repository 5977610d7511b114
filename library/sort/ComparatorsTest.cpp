/*
 * Checks the device-path and string comparators against fake firmware that supplies the text and
 * collation protocols. The fixture clears the comparators' cached protocol around each test, then
 * the tests compare pairs in both directions, sort an array of paths, and take a protocol away to
 * see the fallback. Pool blocks, lookup counts and recorded assertions are checked beside the
 * results, so a leaked text or a repeated lookup fails a test even when the order is right.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/sort/SortLib.h"
#include "library/testing/TestSupport.h"
#include "library/uefi/fakes/UefiFakes.h"

namespace {

using testsupport::AssertDescriptions;
using testsupport::LivePoolBlocks;
using uefifake::Bytes;

// The comparator contract fixes only the sign of a result, so tests reduce it to -1, 0 or 1 before
// comparing.
int Sign(INTN Value) { return Value < 0 ? -1 : Value > 0 ? 1 : 0; }

class ComparatorsTest : public ::testing::Test {
 protected:
  // The cached pointer is a library global that outlives a test. Without this reset, a test could
  // skip the lookup it counts and use a protocol found by an earlier one.
  void SetUp() override {
    SortLibForgetProtocols();
    Firmware.InstallProtocol(gEfiDevicePathToTextProtocolGuid, uefifake::DevicePathToText());
    Firmware.InstallProtocol(gEfiUnicodeCollation2ProtocolGuid, uefifake::Collation());
  }
  void TearDown() override { SortLibForgetProtocols(); }

  // Passes the addresses of local pointers, as the sort passes the addresses of array elements. A
  // null argument becomes a null path, not a null element address.
  int ComparePaths(const Bytes *Left, const Bytes *Right) {
    const EFI_DEVICE_PATH_PROTOCOL *LeftPath = Left ? uefifake::AsPath(*Left) : nullptr;
    const EFI_DEVICE_PATH_PROTOCOL *RightPath = Right ? uefifake::AsPath(*Right) : nullptr;
    return Sign(CompareDevicePathText(&LeftPath, &RightPath));
  }

  uefifake::FakeFirmware Firmware;
  Bytes Upper = uefifake::Path({uefifake::FileNode(u"BOOT")});
  Bytes Lower = uefifake::Path({uefifake::FileNode(u"boot")});
  Bytes Later = uefifake::Path({uefifake::FileNode(u"shell")});
  // A node the tests expect to have no text form, which makes the path non-null while its text is
  // null.
  Bytes NoText = uefifake::Path({uefifake::Node(BBS_DEVICE_PATH, 0xFF)});
};

TEST_F(ComparatorsTest, DevicePathsCompareByTextIgnoringCase) {
  struct Case {
    const Bytes *Left, *Right;
    int Expected;
  } Cases[] = {
      {nullptr, nullptr, 0}, {nullptr, &Upper, -1}, {&Upper, nullptr, 1}, {&Upper, &Lower, 0},   {&Lower, &Later, -1},
      {&Later, &Upper, 1},   {&NoText, &Upper, -1}, {&Upper, &NoText, 1}, {&NoText, &NoText, 0},
  };
  for (const Case &One : Cases) {
    EXPECT_EQ(ComparePaths(One.Left, One.Right), One.Expected) << (One.Left - &Upper) << " vs " << (One.Right - &Upper);
  }
  EXPECT_EQ(Firmware.LocateCalls(gEfiUnicodeCollation2ProtocolGuid), 1u);  // located once, then kept
  EXPECT_EQ(LivePoolBlocks(), 0u);
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST_F(ComparatorsTest, NoTextProtocolMeansNoTextForEither) {
  uefifake::FakeFirmware Bare;
  Bare.InstallProtocol(gEfiUnicodeCollation2ProtocolGuid, uefifake::Collation());
  // With text these two would give -1, so 0 shows that both were treated as having none.
  EXPECT_EQ(ComparePaths(&Upper, &Later), 0);
  // Null paths are decided before any text is requested, so a null path still sorts before one
  // that merely lacks text.
  EXPECT_EQ(ComparePaths(nullptr, &Later), -1);
  EXPECT_EQ(uefifake::CollationCalls(), 0u);
}

TEST_F(ComparatorsTest, SortsDevicePathsWithNullsFirst) {
  const EFI_DEVICE_PATH_PROTOCOL *Paths[] = {uefifake::AsPath(Later), nullptr, uefifake::AsPath(Upper), nullptr,
                                             uefifake::AsPath(NoText)};
  // The elements are pointers, so the sort moves pointers and the path bytes stay where they are.
  QuickSortArray(Paths, 5, sizeof(Paths[0]), CompareDevicePathText);
  // The sort is not stable, but the two nulls are interchangeable and the other three paths all
  // compare unequal, so only one result is possible.
  EXPECT_EQ(Paths[0], nullptr);
  EXPECT_EQ(Paths[1], nullptr);
  EXPECT_EQ(Paths[2], uefifake::AsPath(NoText));
  EXPECT_EQ(Paths[3], uefifake::AsPath(Upper));
  EXPECT_EQ(Paths[4], uefifake::AsPath(Later));
  EXPECT_EQ(LivePoolBlocks(), 0u);
}

TEST_F(ComparatorsTest, StringsIgnoringCase) {
  struct Case {
    const CHAR16 *Left, *Right;
    int Expected;
  } Cases[] = {
      {u"Shell", u"sHELL", 0}, {u"a", u"B", -1},   {u"b", u"A", 1},       {u"ab", u"a", 1},
      {nullptr, u"a", -1},     {u"a", nullptr, 1}, {nullptr, nullptr, 0},
  };
  for (const Case &One : Cases) {
    EXPECT_EQ(Sign(CompareStrNoCase(&One.Left, &One.Right)), One.Expected);
  }
  EXPECT_EQ(Firmware.LocateCalls(gEfiUnicodeCollation2ProtocolGuid), 1u);
}

TEST_F(ComparatorsTest, MissingCollationIsReportedAndFallsBackToExactOrder) {
  // Installs neither protocol, so the lookup made by the comparison fails.
  uefifake::FakeFirmware Bare;
  SortLibForgetProtocols();
  const CHAR16 *Left = u"B", *Right = u"a";
  // Ignoring case would give 1 here, so -1 can come only from the plain comparison.
  EXPECT_EQ(Sign(CompareStrNoCase(&Left, &Right)), -1);  // 'B' < 'a' when case counts
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"!EFI_ERROR (Status)"});
}

}  // namespace
