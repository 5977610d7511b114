// The engine through its four format/output pairings, with the count-only pass beside each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/print/PrintEngineCall.h"
#include "library/print/PrintLib.h"
#include "library/testing/TestSupport.h"

namespace {

// Runs one table of formats, arguments and expected texts through PrintEngine in four ASCII and
// UTF-16 pairings, into a buffer and as a count, then through PrintEngineToSink in pieces of
// several sizes. RunCase, CountOnly and RunSink widen the format where the pairing asks for it and
// pass four 64-bit arguments each time. Text is read back as ASCII, so one expected string serves
// both output kinds. Further tests cover cuts, huge widths, unaligned data, refused pieces, kept
// codes and bad arguments.
std::u16string Widen(const std::string &Text) { return std::u16string(Text.begin(), Text.end()); }

const EFI_GUID mGuid = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}};
// The 59 seconds must not show: %t prints "07/04/2026  09:05", without seconds and without
// rounding up.
const EFI_TIME mTime = {2026, 7, 4, 9, 5, 59, 0, 0, 0, 0, 0};
// Stays UTF-16 in all pairings, because the conversion letter decides an argument's type and the
// flags do not.
const CHAR16 mWide[] = u"wide";

// Lets pointers and negative numbers share one argument type; ARG(-42) is sign-extended to 64
// bits, and %d must still print -42.
#define ARG(Value) ((UINT64)(UINTN)(Value))

struct EngineCase {
  const char *Format;
  std::vector<UINT64> Arguments;  // at most four
  const char *Expected;
};

// The buffer and sink tests share these rows. An expected text must stay below the 128 characters
// RunCase is given, and a format must be plain ASCII, because Widen copies it byte by byte.
const EngineCase mCases[] = {
    // Width, alignment, zero padding, signs.
    {"%5d", {42}, "   42"},
    {"%-5d|", {42}, "42   |"},
    {"%05d", {ARG(-42)}, "-0042"},
    {"%+05d", {42}, "+0042"},
    {"%-05d|", {42}, "42   |"},
    {"%+d %+d % d", {5, ARG(-5), 5}, "+5 -5  5"},
    {"%+u", {5}, "5"},
    {"%.3d|%5.3d|%-6.3d|", {7, 7, 7}, "007|  007|007   |"},
    {"%+.3d", {5}, "+005"},
    // Thousands separators.
    {"%,d", {1234567}, "1,234,567"},
    {"%,d %,d %,d", {0, 123, 1234}, "0 123 1,234"},
    {"%,d", {ARG(-1234)}, "-1,234"},
    {"%,Lu", {1234567890123ULL}, "1,234,567,890,123"},
    {"%,8d|%0,8d|", {1234, 1234}, "   1,234|   1,234|"},
    {"%,x", {0x12345}, "12345"},
    // Precision 0 of zero prints no digits.
    {"[%.0d][%.0x][%+.0d]", {0, 0, 0}, "[][][+]"},
    // Argument sizes and hexadecimal.
    {"%d %u", {0xFFFFFFFFull, 0xFFFFFFFFull}, "-1 4294967295"},
    {"%u %d", {0x1234567800000001ull, 0x12345678FFFFFFFEull}, "1 -2"},
    {"%Ld", {0x8000000000000000ull}, "-9223372036854775808"},
    {"%lu", {~0ull}, "18446744073709551615"},
    {"%x", {ARG(-1)}, "FFFFFFFF"},
    {"%lx", {ARG(-1)}, "FFFFFFFFFFFFFFFF"},
    {"%x %X %8X %-8X|", {0xab, 0xab, 0xab, 0xab}, "AB AB 000000AB AB      |"},
    {"%p %16p", {0x1000, 0x1000}, "1000 0000000000001000"},
    {"%16X", {0x1000}, "0000000000001000"},
    {"%p", {0x123456789ABCull}, "123456789ABC"},
    {"%+ 8p", {0x10}, "00000010"},
    // Texts.
    {"%5a|%-5a|", {ARG("abc"), ARG("abc")}, "  abc|abc  |"},
    {"%.2a|%2a", {ARG("abc"), ARG("abcdef")}, "ab|abcdef"},
    {"%.5a|", {ARG("abc")}, "  abc|"},
    {"%a|%s|%S", {0, 0, 0}, "<null string>|<null string>|<null string>"},
    {"%s %S %6s %.2s", {ARG(mWide), ARG(mWide), ARG(mWide), ARG(mWide)}, "wide wide   wide wi"},
    {"%c%c|%3c|%-3c|", {'A', 0x10042, 'C', 'D'}, "AB|  C|D  |"},
    {"[%c]", {0}, "[ ]"},
    // Self-printing characters and the end of the format.
    {"100%%", {}, "100%"},
    {"%q %3%", {}, "q   %"},
    {"ab%", {}, "ab"},
    {"ab%-5", {}, "ab"},
    // Line ends.
    {"a\nb", {}, "a\r\nb"},
    {"a\n\rb", {}, "a\r\nb"},
    {"a\r\nb", {}, "a\r\nb"},
    {"a\rb", {}, "a\rb"},
    {"\r\r\n\n\n", {}, "\r\r\n\r\n\r\n"},
    {"a%\nb%\r\nc%\rd", {}, "a\r\nb\r\nc\rd"},
    // '*' takes its argument before the conversion's, in format order.
    {"%*d|", {5, 42}, "   42|"},
    {"%.*d|", {4, 42}, "0042|"},
    {"%*.*d|", {6, 4, 42}, "  0042|"},
    {"%-*a|%d", {4, ARG("ab"), 7}, "ab  |7"},
    // GUIDs, times, statuses.
    {"%g", {ARG(&mGuid)}, "12345678-9ABC-DEF0-0102-030405060708"},
    {"%g|%t", {0, 0}, "<null guid>|<null time>"},
    {"%t", {ARG(&mTime)}, "07/04/2026  09:05"},
    {"%r|%r|%r", {EFI_NOT_FOUND, EFI_SUCCESS, EFI_WARN_DELETE_FAILURE}, "Not Found|Success|Warning Delete Failure"},
    {"%r|%r|%r",
     {EFI_LOAD_ERROR, EFI_COMPROMISED_DATA, EFI_WARN_STALE_DATA},
     "Load Error|Compromised Data|Warning Stale Data"},
    {"%r|%r", {ENCODE_ERROR(40), ENCODE_WARNING(40)}, "00000028|00000028"},
    {"%r|%r", {EFI_HTTP_ERROR, ENCODE_ERROR(0)}, "00000023|00000000"},
    {"%r", {EFI_NOT_AVAILABLE_YET}, "A000000000000002"},
    {"%-12r|%.3r", {EFI_UNSUPPORTED, EFI_UNSUPPORTED}, "Unsupported |Uns"},
};

struct Pairing {
  const char *Name;
  UINTN Flags;
};
// Names read as format, then output; they appear only in failure traces.
const Pairing mPairings[] = {
    {"ascii->ascii", 0},
    {"utf16->utf16", PRINT_WIDE_FORMAT | PRINT_WIDE_OUTPUT},
    {"ascii->utf16", PRINT_WIDE_OUTPUT},
    {"utf16->ascii", PRINT_WIDE_FORMAT},
};

// Slots a row leaves out become 0, so a row may list fewer than the four arguments always passed.
UINT64 At(const std::vector<UINT64> &Arguments, size_t Index) {
  return Index < Arguments.size() ? Arguments[Index] : 0;
}

// Runs one case in one pairing: the text as read back in ASCII, and the returned count.
std::string RunCase(const EngineCase &Case, UINTN Flags, UINTN BufferSize, UINTN *Count) {
  // Must live until the engine returns, because Format may point into it.
  std::u16string WideFormat = Widen(Case.Format);
  const VOID *Format = (Flags & PRINT_WIDE_FORMAT) != 0 ? (const VOID *)WideFormat.c_str() : (const VOID *)Case.Format;
  const auto &A = Case.Arguments;
  if ((Flags & PRINT_WIDE_OUTPUT) != 0) {
    // Eight extra characters hold a pattern behind the size the engine is told, so a write past
    // the end changes one of them.
    std::vector<CHAR16> Out(BufferSize + 8, 0x5A5A);
    *Count = CallPrintEngine(Out.data(), BufferSize, Flags, Format, At(A, 0), At(A, 1), At(A, 2), At(A, 3));
    for (size_t Index = BufferSize; Index < Out.size(); Index++) {
      EXPECT_EQ(Out[Index], 0x5A5A) << "written past the buffer";
    }
    std::string Text;
    // The size bounds this loop too, so a missing terminator cannot lead the read into the guard
    // area.
    for (size_t Index = 0; Index < BufferSize && Out[Index] != 0; Index++) {
      EXPECT_LT(Out[Index], 0x100);
      Text.push_back((char)Out[Index]);
    }
    return Text;
  }
  std::vector<CHAR8> Out(BufferSize + 8, 0x5A);
  *Count = CallPrintEngine(Out.data(), BufferSize, Flags, Format, At(A, 0), At(A, 1), At(A, 2), At(A, 3));
  for (size_t Index = BufferSize; Index < Out.size(); Index++) {
    EXPECT_EQ(Out[Index], 0x5A) << "written past the buffer";
  }
  // strnlen stops at the stated size even if the engine left no terminator.
  return std::string(Out.data(), strnlen(Out.data(), BufferSize));
}

UINTN CountOnly(const EngineCase &Case, UINTN Flags) {
  std::u16string WideFormat = Widen(Case.Format);
  const VOID *Format = (Flags & PRINT_WIDE_FORMAT) != 0 ? (const VOID *)WideFormat.c_str() : (const VOID *)Case.Format;
  const auto &A = Case.Arguments;
  // Counting gets a null buffer of size 0, so it must depend on neither.
  return CallPrintEngine(nullptr, 0, Flags | PRINT_COUNT_ONLY, Format, At(A, 0), At(A, 1), At(A, 2), At(A, 3));
}

TEST(PrintEngine, CasesInEveryPairing) {
  for (const Pairing &P : mPairings) {
    for (const EngineCase &Case : mCases) {
      SCOPED_TRACE(std::string(P.Name) + " format \"" + Case.Format + "\"");
      UINTN Count = 0;
      // 128 is larger than any expected text in the table, so nothing is cut and the count is the
      // full length.
      std::string Text = RunCase(Case, P.Flags, 128, &Count);
      EXPECT_EQ(Text, Case.Expected);
      EXPECT_EQ(Count, strlen(Case.Expected));
      EXPECT_EQ(CountOnly(Case, P.Flags), strlen(Case.Expected));
    }
  }
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());
}

// Output is cut at BufferSize - 1 characters wherever the cut falls, and always terminated.
TEST(PrintEngine, TruncatesAtBufferSizeMinusOne) {
  // Cuts fall inside padding, grouped digits, an inserted text, a line end and a GUID. For
  // "a\nb\n" a size of 3 leaves "a\r", so a line-end pair may be split.
  const EngineCase Cut[] = {
      {"abcdef", {}, "abcdef"},        {"%10d", {42}, "        42"},
      {"%,d", {1234567}, "1,234,567"}, {"x%ay", {ARG("long text")}, "xlong texty"},
      {"a\nb\n", {}, "a\r\nb\r\n"},    {"%g", {ARG(&mGuid)}, "12345678-9ABC-DEF0-0102-030405060708"},
      {"%-8c|", {'Z'}, "Z       |"},
  };
  for (const Pairing &P : mPairings) {
    for (const EngineCase &Case : Cut) {
      std::string Full = Case.Expected;
      // Size 1 has room for the terminator alone, and Full.size() + 1 is the first size that holds
      // everything. For "abcdef", size 4 gives "abc" and a count of 3.
      for (UINTN Size = 1; Size <= Full.size() + 1; Size++) {
        SCOPED_TRACE(std::string(P.Name) + " \"" + Case.Format + "\" size " + std::to_string(Size));
        UINTN Count = 0;
        std::string Text = RunCase(Case, P.Flags, Size, &Count);
        EXPECT_EQ(Text, Full.substr(0, Size - 1));
        EXPECT_EQ(Count, Size - 1 < Full.size() ? Size - 1 : Full.size());
      }
    }
  }
}

TEST(PrintEngine, FourCharacterBufferTakesThreeAndTerminator) {
  CHAR8 Buffer[8] = "zzzzzzz";
  EXPECT_EQ(AsciiBufferPrint(Buffer, 4, "%a", "Hello"), 3u);
  EXPECT_STREQ(Buffer, "Hel");
  // Index 3 holds the terminator; index 4 is the first byte outside the stated size and must be
  // untouched.
  EXPECT_EQ(Buffer[4], 'z');
}

// The count of a text that does not fit is the whole length, not the buffer's.
TEST(PrintEngine, CountOnlyIgnoresBufferAndWritesNothing) {
  CHAR8 Buffer[4] = {'q', 'q', 'q', 'q'};
  // Five letters, a dash and five digits make 11, although the buffer passed along holds only 4.
  EXPECT_EQ(CallPrintEngine(Buffer, 4, PRINT_COUNT_ONLY, "%a-%d", "Hello", 12345), 11u);
  EXPECT_EQ(Buffer[0], 'q');
  // The width gives five characters and the line feed becomes two, hence 7.
  EXPECT_EQ(CallPrintEngine(nullptr, 0, PRINT_COUNT_ONLY, "%5d\n", 1), 7u);
}

// Widths from the format or from '*' may be absurd; output stays bounded and counts saturate.
TEST(PrintEngine, HugeWidthsStayBounded) {
  CHAR8 Buffer[16];
  // The width is the largest UINTN, so the leading blanks fill all 15 places and the digit is
  // never reached.
  EXPECT_EQ(CallPrintEngine(Buffer, sizeof Buffer, 0, "%*d", ~0ull, 1), 15u);
  EXPECT_EQ(std::string(Buffer), std::string(15, ' '));
  // The two widths add up to more than a UINTN holds; the count must stick at the maximum instead
  // of wrapping to a small number.
  EXPECT_EQ(CallPrintEngine(nullptr, 0, PRINT_COUNT_ONLY, "%*d%*d", ~0ull, 1, ~0ull, 1), ~(UINTN)0);
  // This width is too large for 64 bits, so the parser saturates it and the result is the same as
  // with '*'.
  EXPECT_EQ(CallPrintEngine(Buffer, sizeof Buffer, 0, "%99999999999999999999999d", 1), 15u);
  // As a precision the same value produces zeros in place of blanks.
  EXPECT_EQ(CallPrintEngine(Buffer, sizeof Buffer, 0, "%.*d", ~0ull, 1), 15u);
  EXPECT_EQ(std::string(Buffer), std::string(15, '0'));
}

// Wide characters lose their high byte in ASCII output; ASCII text widens without change.
TEST(PrintEngine, CharacterWidthsBetweenFormatAndOutput) {
  const CHAR16 WideText[] = {0x0141, 'b', 0};
  CHAR8 Ascii[8];
  EXPECT_EQ(CallPrintEngine(Ascii, sizeof Ascii, 0, "%s", WideText), 2u);
  EXPECT_EQ((UINT8)Ascii[0], 0x41);
  CHAR16 Wide[8];
  // Four characters come from three sources: one from the format itself, two from the UTF-16
  // argument and one from the ASCII argument.
  EXPECT_EQ(
      CallPrintEngine(Wide, ARRAY_SIZE(Wide), PRINT_WIDE_FORMAT | PRINT_WIDE_OUTPUT, u"\u20AC%s%a", WideText, "\xE9"),
      4u);
  EXPECT_EQ(Wide[0], 0x20AC);
  EXPECT_EQ(Wide[1], 0x0141);
  // The byte must widen as unsigned; sign extension would give 0xFFE9.
  EXPECT_EQ(Wide[3], 0x00E9);
}

// A GUID and a time inside packed records, at odd addresses.
TEST(PrintEngine, GuidAndTimeAtUnalignedAddresses) {
  // The array is aligned to 8, so adding 1 is certain to give an odd address.
  alignas(8) UINT8 Bytes[1 + sizeof(EFI_GUID)];
  memcpy(Bytes + 1, &mGuid, sizeof mGuid);
  alignas(8) UINT8 TimeBytes[1 + sizeof(EFI_TIME)];
  memcpy(TimeBytes + 1, &mTime, sizeof mTime);
  CHAR8 Buffer[64];
  AsciiBufferPrint(Buffer, sizeof Buffer, "%g %t", Bytes + 1, TimeBytes + 1);
  EXPECT_STREQ(Buffer, "12345678-9ABC-DEF0-0102-030405060708 07/04/2026  09:05");
}

TEST(PrintEngine, BadArgumentsAreAssertionsAndWriteNothing) {
  CHAR8 Buffer[8] = "zzzzzzz";
  EXPECT_EQ(CallPrintEngine(nullptr, 8, 0, "x"), 0u);
  EXPECT_EQ(CallPrintEngine(Buffer, 8, 0, nullptr), 0u);
  // Counting needs no buffer, but it still needs a format.
  EXPECT_EQ(CallPrintEngine(nullptr, 0, PRINT_COUNT_ONLY, nullptr), 0u);
  // One above the limit of 1000000. The size is far larger than the real array, so the engine must
  // refuse before it writes.
  EXPECT_EQ(CallPrintEngine(Buffer, 1000001, 0, "x"), 0u);
  EXPECT_EQ(CallPrintEngine(Buffer, 1000001, PRINT_WIDE_OUTPUT, "x"), 0u);
  EXPECT_EQ(Buffer[0], 'z');
  // One assertion per call, in call order; the last two differ because the output kind selects the
  // wording.
  EXPECT_EQ(
      testsupport::AssertDescriptions(),
      (std::vector<std::string>{"(Buffer != ((void *) 0))", "(Format != ((void *) 0))", "(Format != ((void *) 0))",
                                "(BufferSize <= (_gPcd_FixedAtBuild_PcdMaximumAsciiStringLength))",
                                "(BufferSize <= (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))"}));
}

TEST(PrintEngine, EmptyBufferIsNotAnError) {
  CHAR8 Buffer[4] = "zzz";
  EXPECT_EQ(CallPrintEngine(Buffer, 0, 0, "abc"), 0u);
  // With size 0 and no counting, the null format is never examined, so the result is 0 without an
  // assertion.
  EXPECT_EQ(CallPrintEngine(nullptr, 0, 0, nullptr), 0u);
  EXPECT_EQ(Buffer[0], 'z');
  // One character of room takes just the terminator, which is an empty text and not an error.
  EXPECT_EQ(CallPrintEngine(Buffer, 1, 0, "abc"), 0u);
  EXPECT_EQ(Buffer[0], 0);
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());
}

TEST(PrintEngine, FormatLongerThanTheLimitIsRejected) {
  // Exactly at the limit, so it is accepted, and the output is cut to the three characters that
  // fit.
  std::string Longest(1000000, 'a');
  CHAR8 Buffer[4];
  EXPECT_EQ(CallPrintEngine(Buffer, sizeof Buffer, 0, Longest.c_str()), 3u);
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());
  // One character more is refused outright, even though the output would have been cut long before
  // the end.
  std::string TooLong(1000001, 'a');
  EXPECT_EQ(CallPrintEngine(Buffer, sizeof Buffer, 0, TooLong.c_str()), 0u);
  // The limit counts characters, not bytes, so the UTF-16 format is refused at the same length,
  // here while only counting.
  std::u16string WideTooLong(1000001, u'a');
  EXPECT_EQ(CallPrintEngine(nullptr, 0, PRINT_COUNT_ONLY | PRINT_WIDE_FORMAT, WideTooLong.c_str()), 0u);
  EXPECT_EQ(testsupport::AssertDescriptions().size(), 2u);
}

// ---- the sink

// A sink that keeps every piece it is given; it refuses the piece numbered RefuseAt (from 0).
struct RecordingSink {
  // Must stay the first member, because Record casts the PRINT_SINK pointer back to RecordingSink.
  PRINT_SINK Sink;
  CHAR16 Buffer[80];  // wide enough for either output kind
  UINTN Increment = 1;
  std::vector<std::string> Pieces;
  // The default matches no piece number, so nothing is refused unless a test sets it.
  size_t RefuseAt = ~(size_t)0;

  RecordingSink(UINTN Capacity, UINTN Limit, UINTN Flags, const CHAR8 *KeptCodes = nullptr) {
    // The last field, Cut, starts as TRUE, so a test that later finds FALSE knows the engine
    // cleared it.
    Sink = {Buffer, Capacity, Limit, Record, KeptCodes, TRUE};
    Increment = (Flags & PRINT_WIDE_OUTPUT) != 0 ? 2 : 1;
    // The pattern is not zero, so a piece the engine failed to terminate shows up in Record.
    for (CHAR16 &C : Buffer) C = 0x5A5A;
  }
  static BOOLEAN Record(PRINT_SINK *Sink, UINTN Count) {
    RecordingSink *Self = (RecordingSink *)Sink;
    EXPECT_LE(Count, Sink->Capacity);
    std::string Piece;
    const UINT8 *Bytes = (const UINT8 *)Self->Buffer;
    // Runs one step beyond the text, because the character at Count must be the terminator.
    for (UINTN Index = 0; Index <= Count; Index++) {
      CHAR16 C = Self->Increment == 2 ? (CHAR16)(Bytes[2 * Index] | (Bytes[2 * Index + 1] << 8)) : Bytes[Index];
      if (Index == Count) {
        EXPECT_EQ(C, 0) << "piece not terminated";
      } else {
        EXPECT_LT(C, 0x100);
        Piece.push_back((char)C);
      }
    }
    // The piece is stored before the answer is given, so a refused piece is recorded too.
    Self->Pieces.push_back(Piece);
    return Self->Pieces.size() - 1 != Self->RefuseAt;
  }
  std::string Joined() const {
    std::string Text;
    for (const std::string &Piece : Pieces) Text += Piece;
    return Text;
  }
};

UINTN RunSink(RecordingSink &Out, const EngineCase &Case, UINTN Flags) {
  std::u16string WideFormat = Widen(Case.Format);
  const VOID *Format = (Flags & PRINT_WIDE_FORMAT) != 0 ? (const VOID *)WideFormat.c_str() : (const VOID *)Case.Format;
  const auto &A = Case.Arguments;
  return CallPrintEngineToSink(&Out.Sink, Flags, Format, At(A, 0), At(A, 1), At(A, 2), At(A, 3));
}

// Through a sink of any capacity the text is the buffer's text: full pieces, then the rest.
TEST(PrintEngineToSink, PiecesMakeTheSameText) {
  for (const Pairing &P : mPairings) {
    for (const EngineCase &Case : mCases) {
      for (UINTN Capacity : {1, 2, 3, 7, 64}) {
        SCOPED_TRACE(std::string(P.Name) + " format \"" + Case.Format + "\" capacity " + std::to_string(Capacity));
        // The limit of 1000 is above all the expected lengths, so Cut must end up FALSE.
        RecordingSink Out(Capacity, 1000, P.Flags);
        EXPECT_EQ(RunSink(Out, Case, P.Flags), strlen(Case.Expected));
        EXPECT_EQ(Out.Joined(), Case.Expected);
        EXPECT_FALSE(Out.Sink.Cut);
        size_t Length = strlen(Case.Expected);
        // An empty text still gives one empty piece; otherwise the division rounds up. The six
        // characters of "42   |" make three pieces at capacity 2 and one at capacity 7.
        ASSERT_EQ(Out.Pieces.size(), Length == 0 ? 1 : (Length + Capacity - 1) / Capacity);
        for (size_t Index = 0; Index + 1 < Out.Pieces.size(); Index++) EXPECT_EQ(Out.Pieces[Index].size(), Capacity);
      }
    }
  }
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());
}

// The limit cuts the text wherever it falls and says so; it also bounds absurd widths.
TEST(PrintEngineToSink, LimitCutsTheText) {
  const EngineCase Cases[] = {{"abcdefghij", {}, "abcdefghij"}, {"%5d|%-4a|", {42, ARG("xy")}, "   42|xy  |"}};
  for (const EngineCase &Case : Cases) {
    std::string Full = Case.Expected;
    for (UINTN Capacity : {3, 4}) {
      // Runs from no text at all to one more than needed, so both sides of the exact fit are
      // tried.
      for (UINTN Limit = 0; Limit <= Full.size() + 1; Limit++) {
        SCOPED_TRACE(std::string(Case.Format) + " capacity " + std::to_string(Capacity) + " limit " +
                     std::to_string(Limit));
        RecordingSink Out(Capacity, Limit, 0);
        UINTN Kept = Limit < Full.size() ? Limit : Full.size();
        EXPECT_EQ(RunSink(Out, Case, 0), Kept);
        EXPECT_EQ(Out.Joined(), Full.substr(0, Kept));
        // A limit equal to the length is not a cut: ten characters with limit 10 leave Cut FALSE,
        // with limit 9 TRUE.
        EXPECT_EQ(Out.Sink.Cut, Limit < Full.size());
      }
    }
  }
  RecordingSink Wide(64, 1000, 0);
  // Without the limit this width would keep the sink busy for 2^64 - 1 characters.
  EXPECT_EQ(RunSink(Wide, {"%*d", {~0ull, 1}, ""}, 0), 1000u);
  EXPECT_TRUE(Wide.Sink.Cut);
  EXPECT_EQ(Wide.Joined(), std::string(1000, ' '));
}

// A refused piece is the last the sink sees.
TEST(PrintEngineToSink, RefusedPieceEndsTheOutput) {
  // At capacity 2 the text splits into "ab", "cd", "ef" and "g", so these refuse the first, the
  // second and the final piece.
  for (size_t RefuseAt : {0, 1, 3}) {
    SCOPED_TRACE(RefuseAt);
    RecordingSink Out(2, 1000, 0);
    Out.RefuseAt = RefuseAt;
    RunSink(Out, {"abcdefg", {}, ""}, 0);
    EXPECT_EQ(Out.Pieces.size(), RefuseAt + 1);
    // For the final piece 2 * 4 is beyond the seven characters, and substr stops at the end of the
    // text.
    EXPECT_EQ(Out.Joined(), std::string("abcdefg").substr(0, 2 * (RefuseAt + 1)));
  }
}

// The format with every '%' before a kept letter doubled: the text the engine writes for the
// original when those letters are kept.
std::string DoubleCodes(const std::string &Format, const std::string &Kept) {
  std::string Out;
  for (size_t Index = 0; Index < Format.size(); Index++) {
    Out.push_back(Format[Index]);
    // "%N" becomes "%%N", which prints as "%N" without kept codes. In "%%N" only the second '%' is
    // doubled, and "%%%N" prints "%N" as well.
    if (Format[Index] == '%' && Index + 1 < Format.size() && Kept.find(Format[Index + 1]) != std::string::npos) {
      Out.push_back('%');
    }
  }
  return Out;
}

// Runs each format three ways: as it stands with kept codes, then with doubled codes through a
// buffer and through a sink that keeps none. All three must give the expected text.
TEST(PrintEngineToSink, KeptCodesStandAsTheyAre) {
  const std::string Kept = "NEHBV";
  const EngineCase Cases[] = {
      {"%N", {}, "%N"},     {"a%Hb%Ec%Bd%Ve", {}, "a%Hb%Ec%Bd%Ve"}, {"%%N", {}, "%N"},  // the second '%' is the
                                                                                        // conversion of the first
      {"%-%N|", {}, "%N|"}, {"%5N|%-3H|", {}, "    N|H  |"},  // not bare: a conversion of its own
      {"%n%Q", {}, "nQ"},   {"%d%N%s", {7, ARG(u"x")}, "7%Nx"},     {"^%N", {}, "^%N"}, {"%", {}, ""},
  };
  for (const Pairing &P : mPairings) {
    for (const EngineCase &Case : Cases) {
      SCOPED_TRACE(std::string(P.Name) + " format \"" + Case.Format + "\"");
      RecordingSink Out(3, 1000, P.Flags, Kept.c_str());
      RunSink(Out, Case, P.Flags);
      EXPECT_EQ(Out.Joined(), Case.Expected);
      std::string Doubled = DoubleCodes(Case.Format, Kept);
      UINTN Count = 0;
      EXPECT_EQ(RunCase({Doubled.c_str(), Case.Arguments, ""}, P.Flags, 128, &Count), Case.Expected);
      RecordingSink Plain(3, 1000, P.Flags);
      RunSink(Plain, {Doubled.c_str(), Case.Arguments, ""}, P.Flags);
      EXPECT_EQ(Plain.Joined(), Case.Expected);
    }
  }
}

TEST(PrintEngineToSink, BadArguments) {
  EXPECT_EQ(CallPrintEngineToSink(nullptr, 0, "x"), 0u);
  RecordingSink Empty(0, 10, 0);
  EXPECT_EQ(RunSink(Empty, {"x", {}, ""}, 0), 0u);
  // A sink that fails its own check is never flushed, unlike the valid sink below.
  EXPECT_TRUE(Empty.Pieces.empty());
  // A refused format is an empty text; the sink still sees its end.
  RecordingSink Out(4, 10, 0);
  EXPECT_EQ(CallPrintEngineToSink(&Out.Sink, 0, nullptr), 0u);
  EXPECT_EQ(Out.Pieces, std::vector<std::string>{""});
  EXPECT_EQ(testsupport::AssertDescriptions(),
            (std::vector<std::string>{"a sink with a buffer, a capacity and a flush",
                                      "a sink with a buffer, a capacity and a flush", "(Format != ((void *) 0))"}));
}

// Flags beyond the three the caller may pass are ignored.
TEST(PrintEngine, CallerFlagsAreMasked) {
  CHAR8 Buffer[16];
  // If the flags got through, left alignment would move the blank to the end and grouping would
  // give "1,234". Both are five characters long, so the count alone could not tell.
  EXPECT_EQ(CallPrintEngine(Buffer, sizeof Buffer, PRINT_LEFT_ALIGN | PRINT_ZERO_PAD | PRINT_THOUSANDS, "%5d", 1234),
            5u);
  EXPECT_STREQ(Buffer, " 1234");
}

}  // namespace
