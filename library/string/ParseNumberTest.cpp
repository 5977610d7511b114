/*
 * Runs the decimal, hexadecimal and hex-byte readers over good and bad texts and compares status,
 * output and the reports of failed checks. Tables of numbers go through ExpectParses, which calls
 * a reader with and without an end pointer and expects no report. The failure tests preset the
 * outputs with markers, so a write made before a check failed would show. Reports pile up across
 * calls until ClearAssertReports, which is why a list is compared in call order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/string/StringLib.h"
#include "library/string/StringTestText.h"
#include "library/testing/TestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::AssertDescriptions;

namespace {

constexpr UINTN kAllOnes = ~(UINTN)0;
// Differs from the values expected in the tables, so a reader that returns without storing a
// result fails the comparison.
constexpr UINTN kUntouched = 0x5A5A5A5A;

struct NumberCase {
  std::u16string Text;
  EFI_STATUS Status;
  UINTN Value;
  // Counts skipped blanks, zeros and an "0x" prefix too. On overflow it is the index of the digit
  // that no longer fitted.
  size_t Consumed;  // EndPointer - String
};

using Parser = EFI_STATUS (*)(const CHAR16 *, CHAR16 **, UINTN *);

void ExpectParses(Parser Parse, const std::vector<NumberCase> &Cases) {
  for (const NumberCase &C : Cases) {
    std::string Name(C.Text.begin(), C.Text.end());
    HeapText Text(C.Text);
    // Null matches no expected position, so the comparison below also proves that the reader set
    // the end pointer.
    CHAR16 *End = nullptr;
    UINTN Value = kUntouched;
    EXPECT_EQ(Parse(Text, &End, &Value), C.Status) << Name;
    EXPECT_EQ(Value, C.Value) << Name;
    EXPECT_EQ(End, Text.get() + C.Consumed) << Name;
    // The end pointer is optional.
    Value = kUntouched;
    // Value was reset so that the result of the first call cannot pass for this one.
    EXPECT_EQ(Parse(Text, nullptr, &Value), C.Status) << Name;
    EXPECT_EQ(Value, C.Value) << Name;
  }
  // Covers the overflow cases too: EFI_UNSUPPORTED is a plain result here and must not raise a
  // report.
  EXPECT_THAT(AssertDescriptions(), IsEmpty());
}

// In " \t 42x" three blanks and two digits are read, so the end is index 5, at the 'x'. The limits
// assume a 64-bit UINTN. For 18446744073709551616 the first 19 digits give 1844674407370955161,
// which is above (kAllOnes - 6) / 10 = 1844674407370955160, so reading stops at index 19. Leading
// zeros move the end but never cause an overflow.
TEST(ParseDecimal, ReadsDigitsAfterBlanksAndZeros) {
  ExpectParses(ParseDecimalStr, {
                                    {u"0", EFI_SUCCESS, 0, 1},
                                    {u"123", EFI_SUCCESS, 123, 3},
                                    {u" \t 42x", EFI_SUCCESS, 42, 5},
                                    {u"007", EFI_SUCCESS, 7, 3},
                                    {u"", EFI_SUCCESS, 0, 0},
                                    {u"abc", EFI_SUCCESS, 0, 0},
                                    {u"  ", EFI_SUCCESS, 0, 2},
                                    {u"12 3", EFI_SUCCESS, 12, 2},
                                    {u"18446744073709551615", EFI_SUCCESS, kAllOnes, 20},
                                    {u"00018446744073709551615", EFI_SUCCESS, kAllOnes, 23},
                                    // 2 to the power 64: overflow on the last digit.
                                    {u"18446744073709551616", EFI_UNSUPPORTED, kAllOnes, 19},
                                    {u"99999999999999999999", EFI_UNSUPPORTED, kAllOnes, 19},
                                    {u"184467440737095516150", EFI_UNSUPPORTED, kAllOnes, 20},
                                });
}

// "0x" and "0xg" succeed with 0 and end after the 'x', because the prefix is stepped over before a
// digit is looked for. In "00x10" both zeros are skipped and the 'x' still counts as a prefix,
// since a '0' came before it.
TEST(ParseHex, ReadsDigitsWithOptionalPrefix) {
  ExpectParses(ParseHexStr, {
                                {u"0x1F", EFI_SUCCESS, 31, 4},
                                {u"  1f", EFI_SUCCESS, 31, 4},
                                {u"001F", EFI_SUCCESS, 31, 4},
                                {u"0X1f", EFI_SUCCESS, 31, 4},
                                {u"00x10", EFI_SUCCESS, 16, 5},
                                {u"\t0xaBcD-", EFI_SUCCESS, 0xABCD, 7},
                                {u"0x", EFI_SUCCESS, 0, 2},
                                {u"0xg", EFI_SUCCESS, 0, 2},
                                {u"g", EFI_SUCCESS, 0, 0},
                                {u"0", EFI_SUCCESS, 0, 1},
                                {u"FFFFFFFFFFFFFFFF", EFI_SUCCESS, kAllOnes, 16},
                                // An 'x' without a leading '0' gives 0 and consumes nothing.
                                {u"x1F", EFI_SUCCESS, 0, 0},
                                {u"  X1F", EFI_SUCCESS, 0, 0},
                                // 17 significant digits overflow on the last one.
                                {u"10000000000000000", EFI_UNSUPPORTED, kAllOnes, 16},
                                {u"0x1FFFFFFFFFFFFFFFF", EFI_UNSUPPORTED, kAllOnes, 18},
                            });
}

TEST(ParseNumbers, ChecksFailBeforeAnythingIsWritten) {
  for (Parser Parse : {ParseDecimalStr, ParseHexStr}) {
    testsupport::ClearAssertReports();
    // An arbitrary marker that is compared but never dereferenced.
    CHAR16 *End = reinterpret_cast<CHAR16 *>(0x1234);
    UINTN Value = kUntouched;
    EXPECT_EQ(Parse(nullptr, &End, &Value), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Parse(u"1", &End, nullptr), EFI_INVALID_PARAMETER);
    // One unit over the limit. As a number this text would overflow, so EFI_INVALID_PARAMETER
    // rather than EFI_UNSUPPORTED shows that the length is checked before digits are read.
    std::u16string Long(1000001, u'1');
    EXPECT_EQ(Parse(Long.c_str(), &End, &Value), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Value, kUntouched);
    EXPECT_EQ(End, reinterpret_cast<CHAR16 *>(0x1234));
    // One report for each of the three failing calls, in order. Clearing at the top of the loop
    // keeps the decimal reader's reports out of the hexadecimal round.
    EXPECT_THAT(AssertDescriptions(),
                ElementsAre("(String != ((void *) 0))", "(Data != ((void *) 0))",
                            "(StrnLenS (String, (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength) + 1) <= "
                            "(_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))"));
  }
  // One million characters are still accepted.
  std::u16string AtLimit(1000000, u'0');
  // The zeros are all skipped as leading ones, so a text this long still yields 0 without
  // overflow.
  UINTN Value = kUntouched;
  EXPECT_EQ(ParseDecimalStr(AtLimit.c_str(), nullptr, &Value), EFI_SUCCESS);
  EXPECT_EQ(Value, 0u);
}

TEST(ParseNumbers, MisalignedTextIsReportedAndStillRead) {
  OddText Text(u"0x2A");
  UINTN Value = 0;
  CHAR16 *End = nullptr;
  EXPECT_EQ(ParseHexStr(Text.get(), &End, &Value), EFI_SUCCESS);
  EXPECT_EQ(Value, 42u);
  EXPECT_EQ(End, Text.get() + 4);
  // The same text is expected twice because StrnLenS also reports a misaligned string when
  // StartNumber measures it. Neither report stops the reading.
  EXPECT_THAT(AssertDescriptions(),
              ElementsAre("((UINTN) String & 0x00000001) == 0", "((UINTN) String & 0x00000001) == 0"));
}

TEST(HexDigits, RecognisesBothCasesOnly) {
  const std::u16string Digits = u"0123456789abcdefABCDEF";
  // Runs parallel to Digits: the last twelve entries are 10 to 15 for the lower-case letters, then
  // again for the upper-case ones.
  const UINTN Values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (size_t Index = 0; Index < Digits.size(); Index++) {
    EXPECT_TRUE(IsHexDigitChar(Digits[Index]));
    EXPECT_EQ(HexCharValue(Digits[Index]), Values[Index]);
  }
  // The first six are the direct neighbours of the ranges 0-9, A-F and a-f. 0x0130 has the low
  // byte of '0' and would pass if the unit were cut to 8 bits. The explicit length 12 is needed
  // because the literal contains a 0 unit.
  for (CHAR16 Other : std::u16string(u"/:@G`gxX \0\xFF10\x0130", 12)) {
    EXPECT_FALSE(IsHexDigitChar(Other)) << (unsigned)Other;
    EXPECT_EQ(HexCharValue(Other), 0u);
  }
}

TEST(ParseHexBytes, ConvertsHighNibbleFirst) {
  HeapText Text(u"0aB1fF");
  // Six characters make three bytes, so the fourth must keep its marker.
  UINT8 Buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(ParseHexBytesStr(Text, 6, Buffer, 3), EFI_SUCCESS);
  EXPECT_THAT(Buffer, ElementsAre(0x0A, 0xB1, 0xFF, 0xEE));
  // Only Length characters are read, whatever follows.
  EXPECT_EQ(ParseHexBytesStr(Text, 2, Buffer, 1), EFI_SUCCESS);
  EXPECT_THAT(Buffer, ElementsAre(0x0A, 0xB1, 0xFF, 0xEE));
  // Puts the marker back, so that a write by the zero-length call would show.
  Buffer[0] = 0xEE;
  EXPECT_EQ(ParseHexBytesStr(Text, 0, Buffer, 0), EFI_SUCCESS);
  EXPECT_EQ(Buffer[0], 0xEE);
  EXPECT_THAT(AssertDescriptions(), IsEmpty());
}

TEST(ParseHexBytes, FailuresLeaveTheBufferUntouched) {
  struct Case {
    const char *Name;
    const CHAR16 *Text;
    UINTN Length;
    bool NullBuffer;
    UINTN MaxBufferSize;
    EFI_STATUS Status;
    // Empty where the failure is a plain result: bad characters give EFI_UNSUPPORTED without a
    // report.
    std::vector<std::string> Reports;
  };
  HeapText Short(u"ab");
  // Only the last digit is bad, so the untouched buffer also shows that the valid pairs "12" and
  // "34" were not stored before the failure was found.
  HeapText Bad(u"12345G");
  // Rows that break two rules at once fix the order of the checks. 1000002 is even, so the length
  // limit fails there and not the odd-length rule.
  const Case Cases[] = {
      {"null string", nullptr, 2, false, 4, EFI_INVALID_PARAMETER, {"(String != ((void *) 0))"}},
      {"null buffer", u"12", 2, true, 4, EFI_INVALID_PARAMETER, {"(Buffer != ((void *) 0))"}},
      {"null buffer before length", u"12", 1000002, true, 0, EFI_INVALID_PARAMETER, {"(Buffer != ((void *) 0))"}},
      {"huge length",
       u"12",
       1000002,
       false,
       4,
       EFI_INVALID_PARAMETER,
       {"(Length <= (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))"}},
      {"odd length", u"123", 3, false, 4, EFI_INVALID_PARAMETER, {"((Length & 0x00000001) == 0)"}},
      {"odd length before size", u"123", 3, false, 0, EFI_INVALID_PARAMETER, {"((Length & 0x00000001) == 0)"}},
      {"buffer too small", u"123456", 6, false, 2, EFI_BUFFER_TOO_SMALL, {"(MaxBufferSize >= Length / 2)"}},
      {"non-hex last", Bad, 6, false, 4, EFI_UNSUPPORTED, {}},
      {"terminator within length", Short, 4, false, 4, EFI_UNSUPPORTED, {}},
  };
  for (const Case &C : Cases) {
    testsupport::ClearAssertReports();
    UINT8 Buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(ParseHexBytesStr(C.Text, C.Length, C.NullBuffer ? nullptr : Buffer, C.MaxBufferSize), C.Status) << C.Name;
    EXPECT_THAT(Buffer, ElementsAre(0xEE, 0xEE, 0xEE, 0xEE)) << C.Name;
    EXPECT_EQ(AssertDescriptions(), C.Reports) << C.Name;
  }
}

}  // namespace
