/*
 * Measures strings with the unbounded and the bounded length functions and checks the counts
 * together with the recorded assertion texts. The two families treat bad input differently: the
 * unbounded ones report NULL and refuse a misaligned string, while the bounded ones accept NULL
 * silently and count a misaligned string after reporting it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "library/string/StringLib.h"
#include "library/string/StringTestText.h"
#include "library/testing/TestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::AssertDescriptions;

namespace {

// Has to equal the limit that StringLength.cpp passes to CountUnits, since the boundary cases
// below sit exactly on it.
constexpr UINTN kLimit = 1000000;

TEST(StringLength, CountsUnitsAndSizesIncludeTerminator) {
  struct Case {
    std::u16string Text;
    UINTN Length;
  };
  for (const Case &C : {Case{u"", 0}, Case{u"a", 1}, Case{u"hello", 5}, Case{u"\xFFFF\x0001", 2}}) {
    HeapText Text(C.Text);
    EXPECT_EQ(StrLen(Text), C.Length);
    // StrSize is in bytes: "hello" gives 2 * 5 + 2 = 12, against 6 for the ASCII form.
    EXPECT_EQ(StrSize(Text), 2 * C.Length + 2);
    // Narrowing keeps the low byte of each unit, so 0xFFFF becomes 0xFF and the count stays 2. A
    // unit such as 0x0100 would turn into a terminator and break the ASCII expectations.
    std::string Ascii(C.Text.begin(), C.Text.end());
    EXPECT_EQ(AsciiStrLength(Ascii.c_str()), C.Length);
    EXPECT_EQ(AsciiStrSize(Ascii.c_str()), C.Length + 1);
  }
  EXPECT_THAT(AssertDescriptions(), IsEmpty());
}

// The size functions get their report from the length function they call and add none, hence four
// calls and four texts.
TEST(StringLength, NullStringIsReportedAndCountsAsEmpty) {
  EXPECT_EQ(StrLen(nullptr), 0u);
  EXPECT_EQ(StrSize(nullptr), 0u);
  EXPECT_EQ(AsciiStrLength(nullptr), 0u);
  EXPECT_EQ(AsciiStrSize(nullptr), 0u);
  EXPECT_THAT(AssertDescriptions(), ElementsAre("String != ((void *) 0)", "String != ((void *) 0)",
                                                "String != ((void *) 0)", "String != ((void *) 0)"));
}

// Size 0 sets a rejected string apart from an empty one, whose size is 2.
TEST(StringLength, MisalignedStringIsReportedAndNotRead) {
  OddText Text(u"abc");
  EXPECT_EQ(StrLen(Text.get()), 0u);
  EXPECT_EQ(StrSize(Text.get()), 0u);
  EXPECT_THAT(AssertDescriptions(),
              ElementsAre("((UINTN) String & 0x00000001) == 0", "((UINTN) String & 0x00000001) == 0"));
}

// With exactly kLimit characters the terminator sits at index 1000000 and ends the loop before the
// limit test. Five more characters pass that index once, so each string gives one report.
TEST(StringLength, LimitAllowsExactlyOneMillionCharactersAndReportsLongerOnce) {
  std::u16string AtLimit(kLimit, u'w');
  EXPECT_EQ(StrLen(AtLimit.c_str()), kLimit);
  std::string AsciiAtLimit(kLimit, 'w');
  EXPECT_EQ(AsciiStrLength(AsciiAtLimit.c_str()), kLimit);
  EXPECT_THAT(AssertDescriptions(), IsEmpty());

  std::u16string Over(kLimit + 5, u'w');
  EXPECT_EQ(StrLen(Over.c_str()), kLimit + 5);
  std::string AsciiOver(kLimit + 5, 'w');
  EXPECT_EQ(AsciiStrLength(AsciiOver.c_str()), kLimit + 5);
  EXPECT_THAT(AssertDescriptions(), ElementsAre("Length < _gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength",
                                                "Length < _gPcd_FixedAtBuild_PcdMaximumAsciiStringLength"));
}

// The bound must be tested before the unit is read; the unterminated arrays with MaxSize 3 would
// otherwise be read at index 3.
TEST(StringLength, BoundedLengthsStopAtMaxSize) {
  // No terminator within reach: only MaxSize units may be read.
  const CHAR16 Unterminated[3] = {u'a', u'b', u'c'};
  const CHAR8 AsciiUnterminated[3] = {'a', 'b', 'c'};
  struct Case {
    const CHAR16 *Text;
    const CHAR8 *Ascii;
    UINTN MaxSize;
    UINTN Length;
  };
  const Case Cases[] = {
      {nullptr, nullptr, 10, 0},
      {u"abc", "abc", 0, 0},
      {u"abc", "abc", 2, 2},
      {u"abc", "abc", 3, 3},
      {u"abc", "abc", 10, 3},
      {u"", "", 10, 0},
      {Unterminated, AsciiUnterminated, 3, 3},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(StrnLenS(C.Text, C.MaxSize), C.Length) << C.MaxSize;
    EXPECT_EQ(AsciiStrnLenS(C.Ascii, C.MaxSize), C.Length) << C.MaxSize;
  }
  EXPECT_THAT(AssertDescriptions(), IsEmpty());
}

// Units are loaded by a byte copy here, so an odd address can still be counted, unlike in StrLen.
TEST(StringLength, BoundedLengthReportsMisalignmentButStillCounts) {
  OddText Text(u"ab");
  EXPECT_EQ(StrnLenS(Text.get(), 10), 2u);
  EXPECT_THAT(AssertDescriptions(), ElementsAre("((UINTN) String & 0x00000001) == 0"));
}

}  // namespace
