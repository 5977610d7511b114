/*
 * Runs the compare and search functions on tables of texts, then checks both the returned value
 * and the list of recorded assertion texts. Well-formed input must leave that list empty, while a
 * breach must add its exact texts in the order the library checks them. Reports accumulate across
 * calls, so a test that examines several breaches separately clears the list in between. The
 * expected texts repeat the literals in StringCompare.cpp and StringLength.cpp and have to change
 * with them.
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

// The sign cases matter here: 0xFFFF against 'a' must give 65535 - 97 = 65438, where signed 16-bit
// units would give -98. A shorter string differs at its terminator, so "ab" against "abc" gives 0
// - 99.
TEST(StringCompare, ResultIsDifferenceOfFirstDifferingUnsignedUnits) {
  struct Case {
    std::u16string First;
    std::u16string Second;
    INTN Expected;
  };
  const Case Cases[] = {
      {u"", u"", 0},
      {u"abc", u"abc", 0},
      {u"abc", u"abd", u'c' - u'd'},
      {u"ab", u"abc", -(INTN)u'c'},
      {u"abc", u"ab", u'c'},
      {u"\xFFFF", u"a", 0xFFFF - (INTN)u'a'},
      {u"a\x8000", u"a\x0001", 0x8000 - 1},
  };
  for (const Case &C : Cases) {
    HeapText First(C.First), Second(C.Second);
    EXPECT_EQ(StrCompare(First, Second), C.Expected);
    // Length 100 exceeds every text in the table, so the terminator has to end this compare just
    // as it does for StrCompare.
    EXPECT_EQ(StrnCompare(First, Second, 100), C.Expected);
  }
  EXPECT_THAT(AssertDescriptions(), IsEmpty());
}

// The last permitted pair is subtracted, not stepped over: "abcX" and "abcY" with Length 3 stop on
// the equal 'c' and give 0, while Length 4 reaches 'X' - 'Y' = -1.
TEST(StringCompare, BoundedCompareLooksAtMostLengthCharacters) {
  struct Case {
    const CHAR16 *First;
    const CHAR16 *Second;
    UINTN Length;
    INTN Expected;
  };
  const Case Cases[] = {
      {u"abcX", u"abcY", 3, 0}, {u"abcX", u"abcY", 4, u'X' - u'Y'}, {u"abcX", u"abcY", 1, 0}, {u"bcd", u"acd", 1, 1},
      {u"ab", u"ab", 10, 0},    {u"ab", u"abc", 3, -(INTN)u'c'},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(StrnCompare(C.First, C.Second, C.Length), C.Expected) << C.Length;
    EXPECT_EQ(StrnCompareBody(C.First, C.Second, C.Length), C.Expected) << C.Length;
  }
  EXPECT_THAT(AssertDescriptions(), IsEmpty());
}

// StrnCompare returns before it measures either string, so even two NULLs go unreported.
// StrnCompareBody would report them.
TEST(StringCompare, LengthZeroGivesZeroWithoutAnyCheck) {
  EXPECT_EQ(StrnCompare(nullptr, nullptr, 0), 0);
  EXPECT_THAT(AssertDescriptions(), IsEmpty());
}

// StrLen reports the cause first, then the caller reports the zero size, so one bad string leaves
// two texts. The 0 returned is the same as for equal strings.
TEST(StringCompare, BreachesAreReportedInOrderAndGiveZero) {
  OddText Odd(u"abc");
  EXPECT_EQ(StrCompare(nullptr, u"abc"), 0);
  EXPECT_THAT(AssertDescriptions(), ElementsAre("String != ((void *) 0)", "StrSize (FirstString) != 0"));
  testsupport::ClearAssertReports();

  EXPECT_EQ(StrCompare(u"abc", Odd.get()), 0);
  EXPECT_THAT(AssertDescriptions(), ElementsAre("((UINTN) String & 0x00000001) == 0", "StrSize (SecondString) != 0"));
  testsupport::ClearAssertReports();

  EXPECT_EQ(StrnCompare(u"abc", nullptr, 2), 0);
  EXPECT_THAT(AssertDescriptions(), ElementsAre("String != ((void *) 0)", "StrSize (SecondString) != 0"));
  testsupport::ClearAssertReports();

  // An over-long Length is reported, and the compare still stops at the terminator.
  EXPECT_EQ(StrnCompareBody(u"abc", u"abd", 1000001), u'c' - u'd');
  EXPECT_THAT(AssertDescriptions(), ElementsAre("Length <= _gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength"));
}

// A failed match restarts one character further on: "aab" in "aaab" fails at offset 0 on the third
// character and is found at offset 1. An empty search text matches at offset 0 even in an empty
// string, which the scanning loop alone would miss.
TEST(StringSearch, FindsFirstOccurrence) {
  struct Case {
    std::u16string Text;
    std::u16string Search;
    INTN Offset;  // -1: absent
  };
  const Case Cases[] = {
      {u"hello world", u"world", 6},
      {u"hello", u"he", 0},
      {u"hello", u"lo", 3},
      {u"hello", u"", 0},
      {u"", u"", 0},
      {u"aaab", u"aab", 1},
      {u"abab", u"ab", 0},
      {u"hello", u"hellos", -1},
      {u"hello", u"x", -1},
      {u"", u"a", -1},
      {u"abcabd", u"abd", 3},
  };
  for (const Case &C : Cases) {
    HeapText Text(C.Text), Search(C.Search);
    CHAR16 *Found = StrStr(Text, Search);
    if (C.Offset < 0) {
      EXPECT_EQ(Found, nullptr) << std::string(C.Search.begin(), C.Search.end());
    } else {
      // The result must point into the caller's own buffer, not merely at equal text.
      EXPECT_EQ(Found, Text.get() + C.Offset) << std::string(C.Search.begin(), C.Search.end());
    }
  }
  EXPECT_THAT(AssertDescriptions(), IsEmpty());
}

// The list is not cleared between the two calls, so it holds both pairs of reports in call order.
TEST(StringSearch, BreachesAreReportedAndGiveNull) {
  EXPECT_EQ(StrStr(nullptr, u"a"), nullptr);
  EXPECT_EQ(StrStr(u"a", nullptr), nullptr);
  EXPECT_THAT(AssertDescriptions(), ElementsAre("String != ((void *) 0)", "StrSize (String) != 0",
                                                "String != ((void *) 0)", "StrSize (SearchString) != 0"));
}

// Byte 0x80 counts as -128, so against 'a' the result is -128 - 97 = -225; unsigned bytes would
// give 31. The result must not depend on whether plain char is signed.
TEST(AsciiCompare, BytesCompareAsSigned) {
  struct Case {
    const CHAR8 *First;
    const CHAR8 *Second;
    UINTN Length;
    INTN Expected;
  };
  const Case Cases[] = {
      {"abc", "abc", 3, 0},         {"abcX", "abcY", 3, 0},       {"abcX", "abcY", 4, 'X' - 'Y'},
      {"ab", "abc", 5, -(INTN)'c'}, {"\x80", "a", 1, -128 - 'a'}, {"a", "\xFF", 1, 'a' + 1},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(AsciiStrnCompare(C.First, C.Second, C.Length), C.Expected) << C.First;
  }
  EXPECT_THAT(AssertDescriptions(), IsEmpty());

  EXPECT_EQ(AsciiStrnCompare(nullptr, "a", 1), 0);
  // A Length above the limit is only reported; the strings are still compared.
  EXPECT_EQ(AsciiStrnCompare("a", "b", 1000001), 'a' - 'b');
  EXPECT_THAT(AssertDescriptions(), ElementsAre("String != ((void *) 0)", "AsciiStrSize (FirstString)",
                                                "Length <= _gPcd_FixedAtBuild_PcdMaximumAsciiStringLength"));
}

}  // namespace
