/*
 * Exercises the bounded copy and append functions on small buffers, checking the status, the
 * resulting text and the reports of failed checks. The SafeString fixture fills its buffer with a
 * marker before a call, so the tests can see both a missing terminator and a write beyond it.
 * Failure cases compare the buffer before and after the call. Separate tests cover overlap, the
 * range arithmetic behind it, and odd addresses, which are reported but do not stop the copy.
 * Reports accumulate, so a test with several phases clears them in between.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "library/string/StringLib.h"
#include "library/string/StringTestText.h"
#include "library/testing/TestSupport.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testsupport::AssertDescriptions;

namespace {

// One more than the largest DestMax or Length that CopyBounded accepts.
constexpr UINTN kOverLimit = 1000001;
// Reports are compared as whole strings, so these texts must match those of the checks character
// for character, spaces included.
constexpr const char *kDestinationNull = "(Destination != ((void *) 0))";
constexpr const char *kSourceNull = "(Source != ((void *) 0))";
constexpr const char *kDestMaxLimit = "(DestMax <= (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))";
constexpr const char *kLengthLimit = "(Length <= (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))";
constexpr const char *kDestMaxZero = "(DestMax != 0)";
constexpr const char *kRoomLeft = "(CopyLen != 0)";
constexpr const char *kCopyFits = "(DestMax > SourceLen)";
constexpr const char *kAppendFits = "(CopyLen > SourceLen)";
constexpr const char *kOverlap =
    "InternalSafeStringNoStrOverlap (Destination, DestMax, (CHAR16 *)Source, SourceLen + 1)";

// A destination of 8 units holding Initial; the rest is filled with a marker, so a test sees
// any unit written beyond the terminator.
class SafeString : public ::testing::Test {
 protected:
  static constexpr CHAR16 kMarker = 0xBEEF;
  // Writes no terminator: after Start(u"ab") the units are 'a', 'b' and six markers. A test that
  // needs terminated text must store the 0 itself. Initial may have at most 8 units.
  void Start(std::u16string_view Initial) {
    for (CHAR16 &Unit : Buffer) {
      Unit = kMarker;
    }
    for (size_t Index = 0; Index < Initial.size(); Index++) {
      Buffer[Index] = Initial[Index];
    }
  }
  // Takes the whole buffer, so changes behind a terminator are noticed as well.
  std::vector<CHAR16> Snapshot() const { return std::vector<CHAR16>(Buffer, Buffer + 8); }
  // Reads up to the first 0 unit, so call it only once something has terminated the buffer.
  std::u16string Text() const { return std::u16string(Buffer); }

  CHAR16 Buffer[8];
};

struct FailureCase {
  const char *Name;
  // Receives the fixture's buffer; the cases for a null destination ignore it.
  std::function<EFI_STATUS(CHAR16 *Destination)> Call;
  EFI_STATUS Status;
  std::vector<std::string> Reports;
};

TEST_F(SafeString, ChecksRunInOrderAndLeaveDestinationUnchanged) {
  const CHAR16 *Null = nullptr;
  // Cases that break several rules expect just the report of the first check to fail. The append
  // cases start from four units of text. With DestMax 2 no terminator is found within 2 units, so
  // no room is left. With DestMax 5 the room is 1 and "cd" cannot fit. With DestMax 6 the room is
  // 2, and two units plus a terminator need 3. "appendN self" has room 4 for 2 units, so it gets
  // past the size checks and fails on overlap.
  const FailureCase Cases[] = {
      {"copy null destination",
       [&](CHAR16 *) { return StrCopySafe(nullptr, 8, u"a"); },
       EFI_INVALID_PARAMETER,
       {kDestinationNull}},
      {"copy both null",
       [&](CHAR16 *) { return StrCopySafe(nullptr, 0, Null); },
       EFI_INVALID_PARAMETER,
       {kDestinationNull}},
      {"copy null source", [&](CHAR16 *D) { return StrCopySafe(D, 0, Null); }, EFI_INVALID_PARAMETER, {kSourceNull}},
      {"copy huge DestMax",
       [&](CHAR16 *D) { return StrCopySafe(D, kOverLimit, u"a"); },
       EFI_INVALID_PARAMETER,
       {kDestMaxLimit}},
      {"copy DestMax 0", [&](CHAR16 *D) { return StrCopySafe(D, 0, u"a"); }, EFI_INVALID_PARAMETER, {kDestMaxZero}},
      {"copy too long", [&](CHAR16 *D) { return StrCopySafe(D, 3, u"abc"); }, EFI_BUFFER_TOO_SMALL, {kCopyFits}},
      {"copyN huge Length before DestMax 0",
       [&](CHAR16 *D) { return StrCopyNSafe(D, 0, u"a", kOverLimit); },
       EFI_INVALID_PARAMETER,
       {kLengthLimit}},
      {"copyN huge DestMax before Length",
       [&](CHAR16 *D) { return StrCopyNSafe(D, kOverLimit, u"a", kOverLimit); },
       EFI_INVALID_PARAMETER,
       {kDestMaxLimit}},
      {"copyN DestMax equals Length",
       [&](CHAR16 *D) { return StrCopyNSafe(D, 3, u"abcd", 3); },
       EFI_BUFFER_TOO_SMALL,
       {kCopyFits}},
      {"copyN DestMax below Length",
       [&](CHAR16 *D) { return StrCopyNSafe(D, 3, u"abcd", 8); },
       EFI_BUFFER_TOO_SMALL,
       {kCopyFits}},
      {"append DestMax 0", [&](CHAR16 *D) { return StrAppendSafe(D, 0, u"a"); }, EFI_INVALID_PARAMETER, {kDestMaxZero}},
      {"append null source before huge DestMax",
       [&](CHAR16 *D) { return StrAppendSafe(D, kOverLimit, Null); },
       EFI_INVALID_PARAMETER,
       {kSourceNull}},
      {"append no terminator", [&](CHAR16 *D) { return StrAppendSafe(D, 2, u""); }, EFI_BAD_BUFFER_SIZE, {kRoomLeft}},
      {"append too long", [&](CHAR16 *D) { return StrAppendSafe(D, 5, u"cd"); }, EFI_BUFFER_TOO_SMALL, {kAppendFits}},
      {"appendN huge Length",
       [&](CHAR16 *D) { return StrAppendNSafe(D, 8, u"a", kOverLimit); },
       EFI_INVALID_PARAMETER,
       {kLengthLimit}},
      {"appendN no terminator",
       [&](CHAR16 *D) { return StrAppendNSafe(D, 3, u"a", 1); },
       EFI_BAD_BUFFER_SIZE,
       {kRoomLeft}},
      {"appendN room equals Length",
       [&](CHAR16 *D) { return StrAppendNSafe(D, 6, u"cdef", 2); },
       EFI_BUFFER_TOO_SMALL,
       {kAppendFits}},
      {"appendN self", [&](CHAR16 *D) { return StrAppendNSafe(D, 8, D, 2); }, EFI_ACCESS_DENIED, {kOverlap}},
  };
  for (const FailureCase &C : Cases) {
    testsupport::ClearAssertReports();
    Start(u"abcd");  // "abcd" without a terminator inside the first 4 units
    // Ends the text at four units, which the append cases with a DestMax above 4 rely on. With a
    // DestMax up to 4 the terminator lies out of reach.
    Buffer[4] = 0;
    std::vector<CHAR16> Before = Snapshot();
    EXPECT_EQ(C.Call(Buffer), C.Status) << C.Name;
    EXPECT_THAT(AssertDescriptions(), ElementsAreArray(C.Reports)) << C.Name;
    EXPECT_EQ(Snapshot(), Before) << C.Name;
  }
}

TEST_F(SafeString, CopyFitsExactlyWithItsTerminator) {
  // Leaves the buffer full of markers, so Text() below depends on the terminator written by the
  // copy.
  Start(u"");
  EXPECT_EQ(StrCopySafe(Buffer, 4, u"abc"), EFI_SUCCESS);
  EXPECT_EQ(Text(), u"abc");
  // "abc" and its 0 take indexes 0 to 3, so index 4 is the first that must stay untouched.
  EXPECT_EQ(Buffer[4], kMarker);

  Start(u"zz");
  std::vector<CHAR16> Before = Snapshot();
  // Needs 4 units but has 3. The source is measured over 3 units at most, and a length equal to
  // the room counts as too long.
  EXPECT_EQ(StrCopySafe(Buffer, 3, u"abc"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Snapshot(), Before);
  EXPECT_THAT(AssertDescriptions(), ElementsAre(kCopyFits));
}

TEST_F(SafeString, BoundedCopyTakesAtMostLengthCharacters) {
  // Only Length units of Source may be read: it has no terminator.
  const CHAR16 Unterminated[3] = {u'x', u'y', u'z'};
  struct Case {
    const CHAR16 *Source;
    UINTN DestMax;
    UINTN Length;
    std::u16string Expected;
  };
  // When Length is below DestMax the fit check is skipped, as in the first row: at most 3 units
  // and a 0 go into 4. In the row with DestMax 3 and Length 10 the check does run, and "ab" passes
  // because 3 > 2. Length 0 still writes a terminator.
  const Case Cases[] = {
      {u"abcdef", 4, 3, u"abc"},  // DestMax == Length + 1
      {u"abcdef", 8, 2, u"ab"},  {u"ab", 3, 10, u"ab"},       {u"ab", 8, 5, u"ab"},
      {u"abc", 8, 0, u""},       {Unterminated, 8, 2, u"xy"},
  };
  for (const Case &C : Cases) {
    Start(u"");
    EXPECT_EQ(StrCopyNSafe(Buffer, C.DestMax, C.Source, C.Length), EFI_SUCCESS) << C.Length;
    EXPECT_EQ(Text(), C.Expected);
    // The unit right after the terminator; with at most 3 expected characters the index stays
    // inside the buffer.
    EXPECT_EQ(Buffer[C.Expected.size() + 1], kMarker);
  }
  EXPECT_THAT(AssertDescriptions(), IsEmpty());
}

TEST_F(SafeString, AppendAddsAfterTheExistingText) {
  struct Case {
    std::u16string Initial;
    UINTN DestMax;
    const CHAR16 *Source;
    UINTN Length;  // 0: StrAppendSafe
    std::u16string Expected;
  };
  // Appending up to 2 units of "cdef" to "ab" with DestMax 5 leaves room for 3, so "abcd" and its
  // 0 fill the space exactly. With Length 10 the source's own terminator ends the copy.
  const Case Cases[] = {
      {u"ab", 5, u"cd", 0, u"abcd"},   {u"", 8, u"abc", 0, u"abc"},    {u"ab", 8, u"", 0, u"ab"},
      {u"ab", 5, u"cdef", 2, u"abcd"}, {u"ab", 5, u"cd", 10, u"abcd"}, {u"ab", 8, u"cdef", 1, u"abc"},
  };
  for (const Case &C : Cases) {
    Start(C.Initial);
    // Append looks for this 0 within DestMax; without it the call would fail with
    // EFI_BAD_BUFFER_SIZE.
    Buffer[C.Initial.size()] = 0;
    EFI_STATUS Status = C.Length == 0 ? StrAppendSafe(Buffer, C.DestMax, C.Source)
                                      : StrAppendNSafe(Buffer, C.DestMax, C.Source, C.Length);
    EXPECT_EQ(Status, EFI_SUCCESS);
    EXPECT_EQ(Text(), C.Expected);
    EXPECT_EQ(Buffer[C.Expected.size() + 1], kMarker);
  }
  EXPECT_THAT(AssertDescriptions(), IsEmpty());
}

TEST_F(SafeString, OverlappingBuffersAreRefused) {
  CHAR16 Long[16] = u"abcdef";
  std::u16string Before(Long);
  EXPECT_EQ(StrCopySafe(Long + 1, 10, Long), EFI_ACCESS_DENIED);  // source below destination
  EXPECT_EQ(StrCopySafe(Long, 10, Long + 2), EFI_ACCESS_DENIED);  // source inside destination
  // Length 3 gives a source range of 4 units, indexes 0 to 3, which meets the destination starting
  // at index 1.
  EXPECT_EQ(StrCopyNSafe(Long + 1, 10, Long, 3), EFI_ACCESS_DENIED);
  // The destination range starts at Destination itself, not at the end of its text, so appending a
  // string to itself is refused.
  EXPECT_EQ(StrAppendSafe(Long, 16, Long), EFI_ACCESS_DENIED);
  EXPECT_EQ(std::u16string(Long), Before);
  EXPECT_THAT(AssertDescriptions(), ElementsAre(kOverlap, kOverlap, kOverlap, kOverlap));

  // Adjacent ranges do not overlap.
  testsupport::ClearAssertReports();
  // The destination covers units 0 to 3 and the source 4 to 7. The check goes by DestMax and not
  // by the units copied, so a DestMax of 5 would be refused here.
  CHAR16 Adjacent[8] = {u'-', u'-', u'-', u'-', u'x', u'y', u'z', 0};
  EXPECT_EQ(StrCopySafe(Adjacent, 4, Adjacent + 4), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Adjacent), u"xyz");
  EXPECT_THAT(AssertDescriptions(), IsEmpty());
}

TEST(SafeStringOverlap, RangesInCharacters) {
  // Supplies addresses; the function under test compares ranges and does not read the contents.
  alignas(8) static CHAR16 Area[32];
  struct Case {
    UINTN Offset1, Size1, Offset2, Size2;
    BOOLEAN NoOverlap;
  };
  // An empty range is not simply ignored: {3, 1, 3, 0} counts as overlap because its start lies
  // inside the one-unit range. Two empty ranges at the same place do not overlap, since neither
  // contains the other's start.
  const Case Cases[] = {
      {0, 4, 4, 4, TRUE},  {4, 4, 0, 4, TRUE}, {0, 5, 4, 4, FALSE}, {4, 4, 0, 5, FALSE}, {0, 8, 2, 2, FALSE},
      {2, 2, 0, 8, FALSE}, {3, 0, 3, 0, TRUE}, {3, 1, 3, 0, FALSE}, {3, 0, 3, 1, FALSE}, {0, 0, 1, 4, TRUE},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(InternalSafeStringNoStrOverlap(Area + C.Offset1, C.Size1, Area + C.Offset2, C.Size2), C.NoOverlap)
        << C.Offset1 << "+" << C.Size1 << " vs " << C.Offset2 << "+" << C.Size2;
  }
}

TEST(SafeStringAlignment, MisalignedBuffersAreReportedAndStillCopied) {
  OddText Destination(u"", 8);
  EXPECT_EQ(StrCopySafe(Destination.get(), 8, u"ab"), EFI_SUCCESS);
  EXPECT_EQ(Destination.Read(), u"ab");
  // A plain copy does not measure Destination, so StrnLenS adds no second report.
  EXPECT_THAT(AssertDescriptions(), ElementsAre("((UINTN) Destination & 0x00000001) == 0"));

  testsupport::ClearAssertReports();
  OddText Source(u"cd");
  // The initializer sets the remaining units to 0, which gives the append its terminator.
  CHAR16 Aligned[8] = u"ab";
  EXPECT_EQ(StrAppendSafe(Aligned, 8, Source.get()), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Aligned), u"abcd");
  // StrnLenS reports the misaligned source again when it measures it.
  EXPECT_THAT(AssertDescriptions(),
              ElementsAre("((UINTN) Source & 0x00000001) == 0", "((UINTN) String & 0x00000001) == 0"));
}

}  // namespace
