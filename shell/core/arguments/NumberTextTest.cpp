/*
 * Table-driven tests of the number readers and the option-shape test. Each test lists texts with
 * their switches and expected answers, and prints the text when a row fails. The rows centre on
 * the edges: prefixes without digits, blanks, signs, and values on both sides of the 64-bit limit.
 * Two of the tests also look at the recorded assertion texts, to tell inputs that are quietly
 * refused from the one that asserts.
 */
#include <gtest/gtest.h>

#include <string>

#include "library/testing/TestSupport.h"
#include "shell/core/arguments/ShellArguments.h"

namespace {

using testsupport::AssertDescriptions;
using testsupport::Narrow;

// "0x" passes because no digit is required after the prefix, and "000x7" because any run of zeros
// may precede the x. "x5" fails even with ForceHex, since no zero was skipped. "--4" fails because
// only one '-' is skipped. With StopAtSpace, "12 zz" passes as nothing after the blank is looked
// at, but a tab does not end the text, so "12\t" fails.
TEST(NumberTextTest, HexOrDecimalTest) {
  struct Case {
    const CHAR16 *Text;
    BOOLEAN ForceHex, StopAtSpace, TimeNumbers;
    BOOLEAN Expected;
  } Cases[] = {
      {nullptr, FALSE, FALSE, FALSE, FALSE},  {u"", FALSE, FALSE, FALSE, FALSE},
      {u"-", FALSE, FALSE, FALSE, FALSE},     {u"0", FALSE, FALSE, FALSE, TRUE},
      {u"123", FALSE, FALSE, FALSE, TRUE},    {u"-42", FALSE, FALSE, FALSE, TRUE},
      {u"--4", FALSE, FALSE, FALSE, FALSE},   {u"1F", FALSE, FALSE, FALSE, FALSE},
      {u"1F", TRUE, FALSE, FALSE, TRUE},      {u"0x1f", FALSE, FALSE, FALSE, TRUE},
      {u"0X1F", FALSE, FALSE, FALSE, TRUE},   {u"0x", FALSE, FALSE, FALSE, TRUE},
      {u"000x7", FALSE, FALSE, FALSE, TRUE},  {u"x5", FALSE, FALSE, FALSE, FALSE},
      {u"x5", TRUE, FALSE, FALSE, FALSE},     {u"0xx5", FALSE, FALSE, FALSE, FALSE},
      {u"0xG", FALSE, FALSE, FALSE, FALSE},   {u"12 34", FALSE, FALSE, FALSE, FALSE},
      {u"12 34", FALSE, TRUE, FALSE, TRUE},   {u"12 zz", FALSE, TRUE, FALSE, TRUE},
      {u"05:30", FALSE, FALSE, FALSE, FALSE}, {u"05:30", FALSE, FALSE, TRUE, TRUE},
      {u"-05:30", FALSE, FALSE, TRUE, TRUE},  {u"12\t", FALSE, TRUE, FALSE, FALSE},
  };
  for (const Case &One : Cases) {
    EXPECT_EQ(ShellLibIsHexOrDecimal(One.Text, One.ForceHex, One.StopAtSpace, One.TimeNumbers), One.Expected)
        << Narrow(One.Text) << " hex " << (int)One.ForceHex << " space " << (int)One.StopAtSpace << " time "
        << (int)One.TimeNumbers;
  }
  EXPECT_TRUE(ShellLibIsHexDigit(u'f') && ShellLibIsHexDigit(u'A') && ShellLibIsHexDigit(u'9'));
  // 'g' is the first letter past the range, and 'x' belongs to the prefix, not to the digits.
  EXPECT_FALSE(ShellLibIsHexDigit(u'g') || ShellLibIsHexDigit(u'x') || ShellLibIsHexDigit(u' '));
}

// The limit is tested before each digit is added. After 1844674407370955161, a final 5 still fits,
// as (max - 5) / 10 is that same number; a final 6 gives a limit one lower, so the conversion
// stops and leaves the 19-digit value. With StopAtSpace, "  12" passes the first test at its
// leading blank, is then skipped to "12" and tested again; " " has nothing left by then and is
// refused.
TEST(NumberTextTest, StrToUint64ConvertsAndReportsFailures) {
  // No row expects this number from a conversion, so finding it afterwards proves that Value was
  // left alone.
  constexpr UINT64 Sentinel = 0xABCDu;
  struct Case {
    const CHAR16 *Text;
    BOOLEAN ForceHex, StopAtSpace;
    EFI_STATUS Status;
    UINT64 Value;  // Sentinel: not written
  } Cases[] = {
      {u"0", FALSE, FALSE, EFI_SUCCESS, 0},
      {u"007", FALSE, FALSE, EFI_SUCCESS, 7},
      {u"18446744073709551615", FALSE, FALSE, EFI_SUCCESS, ~0ULL},
      {u"18446744073709551616", FALSE, FALSE, EFI_DEVICE_ERROR, 1844674407370955161ULL},
      {u"99999999999999999999", FALSE, FALSE, EFI_DEVICE_ERROR, 9999999999999999999ULL},
      {u"0xFFFFFFFFFFFFFFFF", FALSE, FALSE, EFI_SUCCESS, ~0ULL},
      {u"0x10000000000000000", FALSE, FALSE, EFI_DEVICE_ERROR, 0x1000000000000000ULL},
      {u"0x1F", FALSE, FALSE, EFI_SUCCESS, 31},
      {u"1F", FALSE, FALSE, EFI_SUCCESS, 31},  // not decimal, so read as hexadecimal
      {u"10", FALSE, FALSE, EFI_SUCCESS, 10},
      {u"10", TRUE, FALSE, EFI_SUCCESS, 16},
      {u"0x", FALSE, FALSE, EFI_SUCCESS, 0},
      {u"-5", FALSE, FALSE, EFI_SUCCESS, 0},  // the sign passes the test, stops the conversion
      {u"12 34", FALSE, TRUE, EFI_SUCCESS, 12},
      {u"  12", FALSE, TRUE, EFI_SUCCESS, 12},
      {u"0x 5", FALSE, TRUE, EFI_INVALID_PARAMETER, Sentinel},
      {u"12 34", FALSE, FALSE, EFI_INVALID_PARAMETER, Sentinel},
      {u"  12", FALSE, FALSE, EFI_INVALID_PARAMETER, Sentinel},
      {u"xyz", FALSE, FALSE, EFI_INVALID_PARAMETER, Sentinel},
      {u"x5", TRUE, FALSE, EFI_INVALID_PARAMETER, Sentinel},
      {u"", FALSE, FALSE, EFI_INVALID_PARAMETER, Sentinel},
      {u" ", FALSE, TRUE, EFI_INVALID_PARAMETER, Sentinel},
      {nullptr, FALSE, FALSE, EFI_INVALID_PARAMETER, Sentinel},
  };
  for (const Case &One : Cases) {
    // Set again for every row, so that a result from an earlier row cannot pass for this one.
    UINT64 Value = Sentinel;
    EXPECT_EQ(ShellLibStrToUint64(One.Text, &Value, One.ForceHex, One.StopAtSpace), One.Status) << Narrow(One.Text);
    EXPECT_EQ(Value, One.Value) << Narrow(One.Text);
    // Without a value pointer only the question "is it a number" is answered.
    EFI_STATUS Expected = One.Status == EFI_SUCCESS ? EFI_NOT_FOUND : One.Status;
    // Overflow and bad text keep their own status here. ShellLibIsNumber relies on this: it
    // accepts EFI_NOT_FOUND alone, so a number too large for 64 bits is not a number to it.
    EXPECT_EQ(ShellLibStrToUint64(One.Text, nullptr, One.ForceHex, One.StopAtSpace), Expected) << Narrow(One.Text);
  }
  EXPECT_TRUE(AssertDescriptions().empty());
}

// ShellLibStrToUintn stops at the first blank and ShellLibIsNumber does not, so "12 34" reads as
// 12 yet is no number. "1F 2" is not decimal up to the blank, so it is read as hexadecimal and
// gives 31. On overflow the partial value is dropped and (UINTN)-1 returned.
TEST(NumberTextTest, StrToUintnAndIsNumber) {
  struct Case {
    const CHAR16 *Text;
    UINTN Uintn;
    BOOLEAN Number, HexNumber;
  } Cases[] = {
      {u"0x1F", 31, TRUE, TRUE},         {u"1F", 31, TRUE, TRUE},
      {u"12 34", 12, FALSE, FALSE},      {u"1F 2", 31, FALSE, FALSE},
      {u"xyz", (UINTN)-1, FALSE, FALSE}, {u"42", 42, TRUE, TRUE},
      {u"", (UINTN)-1, FALSE, FALSE},    {u"18446744073709551616", (UINTN)-1, FALSE, FALSE},
  };
  for (const Case &One : Cases) {
    EXPECT_EQ(ShellLibStrToUintn(One.Text), One.Uintn) << Narrow(One.Text);
    EXPECT_EQ(ShellLibIsNumber(One.Text, FALSE), One.Number) << Narrow(One.Text);
    EXPECT_EQ(ShellLibIsNumber(One.Text, TRUE), One.HexNumber) << Narrow(One.Text);
  }
}

// Only '-' and '+' can introduce a number, so "/5" stays an option even when numbers are allowed.
// A lone "-" does too, because nothing follows the sign. "-05:30" becomes a value only with both
// switches set.
TEST(NumberTextTest, LooksLikeOption) {
  struct Case {
    const CHAR16 *Word;
    BOOLEAN AllowNumbers, TimeNumbers;
    BOOLEAN Expected;
  } Cases[] = {
      {u"-r", FALSE, FALSE, TRUE},    {u"+a", FALSE, FALSE, TRUE},    {u"/b", FALSE, FALSE, TRUE},
      {u"file", FALSE, FALSE, FALSE}, {u"^-x", FALSE, FALSE, FALSE},  {u"-5", FALSE, FALSE, TRUE},
      {u"-5", TRUE, FALSE, FALSE},    {u"+0x1F", TRUE, FALSE, FALSE}, {u"/5", TRUE, FALSE, TRUE},
      {u"-05:30", TRUE, FALSE, TRUE}, {u"-05:30", TRUE, TRUE, FALSE}, {u"-", TRUE, FALSE, TRUE},
      {u"", FALSE, FALSE, FALSE},
  };
  for (const Case &One : Cases) {
    EXPECT_EQ(ShellLibLooksLikeOption(One.Word, One.AllowNumbers, One.TimeNumbers), One.Expected)
        << Narrow(One.Word) << " numbers " << (int)One.AllowNumbers << " time " << (int)One.TimeNumbers;
  }
  // Checked before the NULL call below, which does assert; after it the list must hold exactly
  // that one text.
  EXPECT_TRUE(AssertDescriptions().empty());
  EXPECT_FALSE(ShellLibLooksLikeOption(nullptr, FALSE, FALSE));
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"Name != ((void *) 0)"});
}

}  // namespace
