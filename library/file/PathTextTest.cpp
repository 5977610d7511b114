/*
 * Checks the string prepending and path editing routines against literal strings. The prepend
 * tests own a pool buffer that each call may replace, so they go on with the updated pointer,
 * release it themselves and then expect no live pool blocks. The path tests run tables of cases,
 * each on a fresh writable copy, because the routines edit in place. Recorded assertion reports
 * are part of the expected result in several tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "library/file/FileLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/testing/TestSupport.h"

namespace {

using testsupport::AssertDescriptions;
using testsupport::LivePoolBlocks;
using testsupport::Narrow;
using testsupport::Wide;

// The size goes 0, 8, 24 and stays 24: the last call needs 10 bytes for the present string plus 14
// for the source, which just fits.
TEST(PrependStringGrow, BuildsAPathFromTheLeafUp) {
  CHAR16 *Path = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(PrependStringGrow(&Path, &Size, u"c"), Path);
  EXPECT_EQ(Narrow(Path), "c");  // an empty start holds just the source text
  EXPECT_GE(Size, StrSize(u"c"));
  EXPECT_EQ(Narrow(PrependStringGrow(&Path, &Size, u"\\b\\")), "\\b\\c");
  EXPECT_EQ(Narrow(PrependStringGrow(&Path, &Size, u"fs0:\\a")), "fs0:\\a\\b\\c");
  EXPECT_GE(Size, StrSize(Path));
  PoolFree(Path);
  EXPECT_EQ(LivePoolBlocks(), 0u);
  EXPECT_TRUE(AssertDescriptions().empty());
}

// Even an empty source counts 2 bytes for its terminator, but 4 + 2 and then 4 + 6 stay below 64,
// so the size must not change.
TEST(PrependStringGrow, RoomyBufferAndEmptySource) {
  CHAR16 *Path = (CHAR16 *)PoolAllocateZeroed(64);
  Path[0] = u'x';
  UINTN Size = 64;
  EXPECT_EQ(Narrow(PrependStringGrow(&Path, &Size, u"")), "x");
  EXPECT_EQ(Narrow(PrependStringGrow(&Path, &Size, u"ab")), "abx");
  EXPECT_EQ(Size, 64u);
  PoolFree(Path);
  EXPECT_EQ(LivePoolBlocks(), 0u);
}

TEST(PrependStringGrow, AllocationFailureFreesTheOldString) {
  CHAR16 *Path = nullptr;
  UINTN Size = 0;
  PrependStringGrow(&Path, &Size, u"leaf");
  // Armed only after "leaf" is stored, so the failure hits the growth from 20 bytes and there is
  // an old string to free.
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(PrependStringGrow(&Path, &Size, u"a much longer parent\\"), nullptr);
  EXPECT_EQ(Path, nullptr);
  EXPECT_EQ(Size, 0u);
  EXPECT_EQ(LivePoolBlocks(), 0u);
}

TEST(PrependStringGrow, UnderstatedSizeIsReportedButTheStringSurvives) {
  CHAR16 *Path = (CHAR16 *)PoolAllocateCopy(StrSize(u"tail"), u"tail");
  UINTN Size = 2;  // the caller lies: the string needs 10 bytes
  EXPECT_EQ(Narrow(PrependStringGrow(&Path, &Size, u"head\\")), "head\\tail");
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"DestinationStartSize <= *CurrentSize"});
  PoolFree(Path);
  EXPECT_EQ(LivePoolBlocks(), 0u);
}

TEST(PathDropLastItem, CutsAfterTheLastSeparatorFollowedByText) {
  struct Case {
    const char *Path, *Expected;
    bool Cut;
  } Cases[] = {
      {"fs0:\\a\\b", "fs0:\\a\\", true},
      {"fs0:\\a\\", "fs0:\\", true},
      {"fs0:\\", "fs0:\\", false},
      {"fs0:a", "fs0:", true},
      {"fs0:", "fs0:", false},
      {"a\\b", "a\\", true},
      {"abc", "abc", false},
      {"\\", "\\", false},
      {"", "", false},
  };
  for (const Case &One : Cases) {
    // The cut only writes a terminator and the u16string keeps its old length, so the result is
    // read through c_str().
    std::u16string Path = Wide(One.Path);
    EXPECT_EQ(PathDropLastItem(Path.data()), One.Cut ? TRUE : FALSE) << One.Path;
    EXPECT_EQ(Narrow(Path.c_str()), One.Expected) << One.Path;
  }
}

// In the first case "\.\" shrinks first, giving "fs0:\a\b\..\c"; the ".." then drops "b" and "c"
// moves down behind "fs0:\a\".
TEST(PathCollapseDots, Normalises) {
  struct Case {
    const char *Path, *Expected;
  } Cases[] = {
      {"fs0:/a/./b/../c", "fs0:\\a\\c"},
      {"fs0:\\a\\..", "fs0:\\"},
      {"fs0:\\a\\.", "fs0:\\a\\"},
      {"fs0:\\\\a\\\\\\\\b", "fs0:\\a\\b"},
      {"fs0:\\a\\.\\.\\b", "fs0:\\a\\b"},
      {"fs0:\\a\\b\\..\\..\\c", "fs0:\\c"},
      {"fs0:\\..", "fs0:\\"},
      {"fs0:\\..\\..\\x", "fs0:\\x"},
      {"\\..\\a", "\\a"},
      {"\\.", "\\"},
      {".", "."},
      // A relative path loses its first item to a ".." after it.
      {"a\\..\\b", "b"},
      {"a\\b\\..\\..\\c", "c"},
      {"a\\..", "."},
      {"fs0:\\a\\..b", "fs0:\\a\\..b"},
      // The walk stops at the first "\.." that begins a longer item; later ".." items remain.
      {"fs0:\\...\\a\\..", "fs0:\\...\\a\\.."},
      {"fs0:\\a\\..\\...\\b\\..", "fs0:\\...\\b\\.."},
  };
  for (const Case &One : Cases) {
    std::u16string Path = Wide(One.Path);
    EXPECT_EQ(PathCollapseDots(Path.data()), Path.data());
    EXPECT_EQ(Narrow(Path.c_str()), One.Expected) << One.Path;
  }
  // Null is handed back without an assertion, which the next line confirms.
  EXPECT_EQ(PathCollapseDots(nullptr), nullptr);
  EXPECT_TRUE(AssertDescriptions().empty());
}

}  // namespace
