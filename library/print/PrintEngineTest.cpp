// The engine through its four format/output pairings, with the count-only pass beside each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/print/PrintEngineCall.h"
#include "library/print/PrintLib.h"
#include "library/testing/TestSupport.h"

namespace {

std::u16string Widen(const std::string &Text) { return std::u16string(Text.begin(), Text.end()); }

const EFI_GUID mGuid = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}};
const EFI_TIME mTime = {2026, 7, 4, 9, 5, 59, 0, 0, 0, 0, 0};
const CHAR16 mWide[] = u"wide";

#define ARG(Value) ((UINT64)(UINTN)(Value))

struct EngineCase {
  const char *Format;
  std::vector<UINT64> Arguments;  // at most four
  const char *Expected;
};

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
const Pairing mPairings[] = {
    {"ascii->ascii", 0},
    {"utf16->utf16", PRINT_WIDE_FORMAT | PRINT_WIDE_OUTPUT},
    {"ascii->utf16", PRINT_WIDE_OUTPUT},
    {"utf16->ascii", PRINT_WIDE_FORMAT},
};

UINT64 At(const std::vector<UINT64> &Arguments, size_t Index) {
  return Index < Arguments.size() ? Arguments[Index] : 0;
}

// Runs one case in one pairing: the text as read back in ASCII, and the returned count.
std::string RunCase(const EngineCase &Case, UINTN Flags, UINTN BufferSize, UINTN *Count) {
  std::u16string WideFormat = Widen(Case.Format);
  const VOID *Format = (Flags & PRINT_WIDE_FORMAT) != 0 ? (const VOID *)WideFormat.c_str() : (const VOID *)Case.Format;
  const auto &A = Case.Arguments;
  if ((Flags & PRINT_WIDE_OUTPUT) != 0) {
    std::vector<CHAR16> Out(BufferSize + 8, 0x5A5A);
    *Count = CallPrintEngine(Out.data(), BufferSize, Flags, Format, At(A, 0), At(A, 1), At(A, 2), At(A, 3));
    for (size_t Index = BufferSize; Index < Out.size(); Index++) {
      EXPECT_EQ(Out[Index], 0x5A5A) << "written past the buffer";
    }
    std::string Text;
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
  return std::string(Out.data(), strnlen(Out.data(), BufferSize));
}

UINTN CountOnly(const EngineCase &Case, UINTN Flags) {
  std::u16string WideFormat = Widen(Case.Format);
  const VOID *Format = (Flags & PRINT_WIDE_FORMAT) != 0 ? (const VOID *)WideFormat.c_str() : (const VOID *)Case.Format;
  const auto &A = Case.Arguments;
  return CallPrintEngine(nullptr, 0, Flags | PRINT_COUNT_ONLY, Format, At(A, 0), At(A, 1), At(A, 2), At(A, 3));
}

TEST(PrintEngine, CasesInEveryPairing) {
  for (const Pairing &P : mPairings) {
    for (const EngineCase &Case : mCases) {
      SCOPED_TRACE(std::string(P.Name) + " format \"" + Case.Format + "\"");
      UINTN Count = 0;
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
  const EngineCase Cut[] = {
      {"abcdef", {}, "abcdef"},        {"%10d", {42}, "        42"},
      {"%,d", {1234567}, "1,234,567"}, {"x%ay", {ARG("long text")}, "xlong texty"},
      {"a\nb\n", {}, "a\r\nb\r\n"},    {"%g", {ARG(&mGuid)}, "12345678-9ABC-DEF0-0102-030405060708"},
      {"%-8c|", {'Z'}, "Z       |"},
  };
  for (const Pairing &P : mPairings) {
    for (const EngineCase &Case : Cut) {
      std::string Full = Case.Expected;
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
  EXPECT_EQ(Buffer[4], 'z');
}

// The count of a text that does not fit is the whole length, not the buffer's.
TEST(PrintEngine, CountOnlyIgnoresBufferAndWritesNothing) {
  CHAR8 Buffer[4] = {'q', 'q', 'q', 'q'};
  EXPECT_EQ(CallPrintEngine(Buffer, 4, PRINT_COUNT_ONLY, "%a-%d", "Hello", 12345), 11u);
  EXPECT_EQ(Buffer[0], 'q');
  EXPECT_EQ(CallPrintEngine(nullptr, 0, PRINT_COUNT_ONLY, "%5d\n", 1), 7u);
}

// Widths from the format or from '*' may be absurd; output stays bounded and counts saturate.
TEST(PrintEngine, HugeWidthsStayBounded) {
  CHAR8 Buffer[16];
  EXPECT_EQ(CallPrintEngine(Buffer, sizeof Buffer, 0, "%*d", ~0ull, 1), 15u);
  EXPECT_EQ(std::string(Buffer), std::string(15, ' '));
  EXPECT_EQ(CallPrintEngine(nullptr, 0, PRINT_COUNT_ONLY, "%*d%*d", ~0ull, 1, ~0ull, 1), ~(UINTN)0);
  EXPECT_EQ(CallPrintEngine(Buffer, sizeof Buffer, 0, "%99999999999999999999999d", 1), 15u);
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
  EXPECT_EQ(
      CallPrintEngine(Wide, ARRAY_SIZE(Wide), PRINT_WIDE_FORMAT | PRINT_WIDE_OUTPUT, u"\u20AC%s%a", WideText, "\xE9"),
      4u);
  EXPECT_EQ(Wide[0], 0x20AC);
  EXPECT_EQ(Wide[1], 0x0141);
  EXPECT_EQ(Wide[3], 0x00E9);
}

// A GUID and a time inside packed records, at odd addresses.
TEST(PrintEngine, GuidAndTimeAtUnalignedAddresses) {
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
  EXPECT_EQ(CallPrintEngine(nullptr, 0, PRINT_COUNT_ONLY, nullptr), 0u);
  EXPECT_EQ(CallPrintEngine(Buffer, 1000001, 0, "x"), 0u);
  EXPECT_EQ(CallPrintEngine(Buffer, 1000001, PRINT_WIDE_OUTPUT, "x"), 0u);
  EXPECT_EQ(Buffer[0], 'z');
  EXPECT_EQ(
      testsupport::AssertDescriptions(),
      (std::vector<std::string>{"(Buffer != ((void *) 0))", "(Format != ((void *) 0))", "(Format != ((void *) 0))",
                                "(BufferSize <= (_gPcd_FixedAtBuild_PcdMaximumAsciiStringLength))",
                                "(BufferSize <= (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))"}));
}

TEST(PrintEngine, EmptyBufferIsNotAnError) {
  CHAR8 Buffer[4] = "zzz";
  EXPECT_EQ(CallPrintEngine(Buffer, 0, 0, "abc"), 0u);
  EXPECT_EQ(CallPrintEngine(nullptr, 0, 0, nullptr), 0u);
  EXPECT_EQ(Buffer[0], 'z');
  EXPECT_EQ(CallPrintEngine(Buffer, 1, 0, "abc"), 0u);
  EXPECT_EQ(Buffer[0], 0);
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());
}

TEST(PrintEngine, FormatLongerThanTheLimitIsRejected) {
  std::string Longest(1000000, 'a');
  CHAR8 Buffer[4];
  EXPECT_EQ(CallPrintEngine(Buffer, sizeof Buffer, 0, Longest.c_str()), 3u);
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());
  std::string TooLong(1000001, 'a');
  EXPECT_EQ(CallPrintEngine(Buffer, sizeof Buffer, 0, TooLong.c_str()), 0u);
  std::u16string WideTooLong(1000001, u'a');
  EXPECT_EQ(CallPrintEngine(nullptr, 0, PRINT_COUNT_ONLY | PRINT_WIDE_FORMAT, WideTooLong.c_str()), 0u);
  EXPECT_EQ(testsupport::AssertDescriptions().size(), 2u);
}

// Flags beyond the three the caller may pass are ignored.
TEST(PrintEngine, CallerFlagsAreMasked) {
  CHAR8 Buffer[16];
  EXPECT_EQ(CallPrintEngine(Buffer, sizeof Buffer, PRINT_LEFT_ALIGN | PRINT_ZERO_PAD | PRINT_THOUSANDS, "%5d", 1234),
            5u);
  EXPECT_STREQ(Buffer, " 1234");
}

}  // namespace
