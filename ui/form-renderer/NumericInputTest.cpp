// The numeric, date and time editor: typed digits (refused when they overflow the type or pass
// the range), '+'/'-' steps that wrap at the range ends and saturate near the type's limit, signed
// ranges ending at 0, and the date fields' day corrections.
#include <gtest/gtest.h>

#include "FormPainterTestBed.h"

namespace formpaintertest {
namespace {

// Each test builds a one-question form, plays a key script against it and examines the returned
// input record or a dump of the screen. The parameterized suites hold raw bit patterns for the
// start value and the expected result, so negative numbers and packed dates appear as hexadecimal.
// Keys in braces are named keys, and other characters are typed as they stand. A script that
// starts with '+' or '-' takes the stepping path, while {ENTER} first opens the field for typing.
const std::map<EFI_STRING_ID, std::u16string> kStrings = {{1, u"Title"}, {2, u"Count"}};

// Limits and values are given in the field's own width: 0xF6 is -10 in a signed one-byte case. The
// low two bits of Flags choose 1, 2, 4 or 8 bytes; in the display bits, 0x00 is signed decimal,
// 0x10 unsigned decimal and 0x20 hexadecimal.
struct NumberCase {
  const char *Name;
  uint8_t Flags;  // size and display
  uint64_t Minimum, Maximum, Step;
  uint64_t Value;
  const char *Keys;
  uint64_t Stored;
};

class NumericEntry : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumericEntry, StoresTheAcceptedValue) {
  const NumberCase &Case = GetParam();
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  // Indexed by the size bits of Flags, so the order must run from 8 to 64 bits.
  static const uint8_t kTypes[4] = {EFI_IFR_TYPE_NUM_SIZE_8, EFI_IFR_TYPE_NUM_SIZE_16, EFI_IFR_TYPE_NUM_SIZE_32,
                                    EFI_IFR_TYPE_NUM_SIZE_64};
  FORM_DISPLAY_STATEMENT *Count = Form.Add(Ifr::Numeric(1, 2, 0, Case.Flags, Case.Minimum, Case.Maximum, Case.Step),
                                           kTypes[Case.Flags & 3], Case.Value);
  InputRecord Result = Bed.Show(Form, Case.Keys);
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  // Action 0 means that the form returned because of a value and not because of a form action such
  // as leaving it.
  ASSERT_EQ(Result.Input.Action, 0u) << Case.Name << "\n" << Bed.Dump();
  EXPECT_EQ(Result.Input.SelectedStatement, Count);
  // Size bits 1 give 8 << 1 = 16 and the mask 0xFFFF. Size 3 would shift by 64, which is
  // undefined, and gets its mask directly.
  uint64_t Mask = (Case.Flags & 3) == 3 ? ~0ULL : (1ULL << (8 << (Case.Flags & 3))) - 1;
  EXPECT_EQ(Result.Input.InputValue.Value.u64 & Mask, Case.Stored) << Case.Name;
  EXPECT_EQ(Result.Input.InputValue.Type, kTypes[Case.Flags & 3]);
}

// Refused keys leave the entry open, so the stored number shows which digits got in: "2560" in one
// byte ends as 250, and "-11" with a minimum of -10 ends as -1, or 0xFF. In the long backspace
// case the deletions outnumber the 19 digits, so the sign goes as well and the final 7 is
// positive.
INSTANTIATE_TEST_SUITE_P(
    Numbers, NumericEntry,
    ::testing::Values(
        NumberCase{"plus", 0x11, 0, 1000, 1, 10, "+", 11},
        NumberCase{"plus at the maximum wraps", 0x11, 0, 1000, 1, 1000, "+", 0},
        NumberCase{"minus at the minimum wraps", 0x11, 0, 1000, 1, 0, "-", 1000},
        NumberCase{"minus past the minimum stops there", 0x11, 5, 1000, 10, 8, "-", 5},
        NumberCase{"typed digits past the maximum are dropped", 0x11, 0, 1000, 1, 10, "{ENTER}5555{ENTER}", 555},
        NumberCase{"letters are refused", 0x11, 0, 1000, 1, 10, "{ENTER}1x2{ENTER}", 12},
        NumberCase{"backspace", 0x11, 0, 1000, 1, 10, "{ENTER}12{BS}3{ENTER}", 13},
        NumberCase{"hexadecimal digits", 0x20, 0, 0, 1, 0, "{ENTER}fF{ENTER}", 0xFF},
        NumberCase{"maximum 0 means none for unsigned", 0x10, 0, 0, 1, 0, "{ENTER}255{ENTER}", 255},
        // Twenty nines overflow 64 bits: the last one is refused instead of wrapping under the maximum.
        NumberCase{"64-bit overflow", 0x13, 0, 0, 1, 0, "{ENTER}99999999999999999999{ENTER}", 9999999999999999999ULL},
        NumberCase{"8-bit overflow", 0x10, 0, 0, 1, 0, "{ENTER}2560{ENTER}", 250},
        NumberCase{"signed 64-bit minimum", 0x03, 1ULL << 63, (1ULL << 63) - 1, 1, 0,
                   "{ENTER}-9223372036854775808{ENTER}", 1ULL << 63},
        NumberCase{"signed 64-bit backspace over every digit", 0x03, 1ULL << 63, (1ULL << 63) - 1, 1, 0,
                   "{ENTER}-9223372036854775808{BS}{BS}{BS}{BS}{BS}{BS}{BS}{BS}{BS}{BS}{BS}{BS}{BS}{BS}{BS}{BS}{BS}{BS}"
                   "{BS}{BS}{BS}7{ENTER}",
                   7},
        // A signed range ending at 0 keeps 0 as its maximum.
        NumberCase{"signed range to 0 refuses a positive digit", 0x00, 0xF6, 0, 1, 0, "{ENTER}5{ENTER}", 0},
        NumberCase{"signed range to 0 takes a negative one", 0x00, 0xF6, 0, 1, 0, "{ENTER}-5{ENTER}", 0xFB},
        NumberCase{"signed below the minimum is dropped", 0x00, 0xF6, 0, 1, 0, "{ENTER}-11{ENTER}", 0xFF},
        NumberCase{"signed minus wraps", 0x00, 0xFB, 10, 1, 0xFB, "-", 10},
        NumberCase{"signed plus", 0x00, 0xFB, 10, 1, 0xFF, "+", 0},
        // A step that would pass the type's limit stops at the maximum instead of wrapping round.
        NumberCase{"unsigned step saturates", 0x10, 0, 0, 10, 250, "+", 255},
        NumberCase{"signed step saturates", 0x00, 0x80, 0x7F, 100, 100, "+", 0x7F},
        NumberCase{"64-bit step saturates", 0x13, 0, 0, 10, ~0ULL - 3, "+", ~0ULL}),
    [](const ::testing::TestParamInfo<NumberCase> &Info) {
      std::string Name = Info.param.Name;
      // Test names may not contain blanks or punctuation, so "64-bit overflow" becomes
      // "64_bit_overflow". The cast is needed because isalnum is undefined for negative char
      // values.
      for (char &C : Name) C = isalnum((unsigned char)C) ? C : '_';
      return Name;
    });

TEST(NumericEntryScreen, ShowsTheFieldAndTheEditingKeyHelp) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  // A 2-byte unsigned decimal field has five input cells, hence the five blanks expected between
  // the brackets.
  Form.Add(Ifr::Numeric(1, 2, 0, 0x11, 0, 1000, 1), EFI_IFR_TYPE_NUM_SIZE_16, 10);
  Form.AddHotKey(SCAN_F10, FORM_ACTION_SUBMIT, u"F10=Save");
  kapuhost::testing::HostFolder Folder("painter-entry");
  std::string Entry = (Folder.Path / "entry.txt").string();
  std::string Refused = (Folder.Path / "refused.txt").string();
  // Esc leaves the field without a value; the form goes on until the next Esc.
  InputRecord Result =
      Bed.Show(Form, "{ENTER}{DUMP " + Entry + "}555{DUMP " + Refused + "}5{DUMP " + Refused + "}{ESC}{ESC}");
  EXPECT_EQ(Result.Input.Action, FORM_ACTION_FORM_EXIT);
  std::string Screen = Folder.Read("entry.txt");
  EXPECT_NE(Screen.find("Count                      [     ]"), std::string::npos) << Screen;
  EXPECT_NE(Screen.find("<Enter>=Complete Entry"), std::string::npos);
  EXPECT_NE(Screen.find("0123456789 are valid inputs"), std::string::npos) << Screen;
  EXPECT_NE(Screen.find("Esc=Exit Entry"), std::string::npos);
  EXPECT_EQ(Screen.find("F10=Save"), std::string::npos);  // hot keys erased while editing
  Screen = Folder.Read("refused.txt");
  // The fourth 5 would make 5555, over the maximum of 1000, so 555 and two blanks remain and the
  // error mark appears.
  EXPECT_NE(Screen.find("[555  ]"), std::string::npos) << Screen;
  EXPECT_NE(Screen.find("!!"), std::string::npos);
}

TEST(NumericEntryScreen, StepZeroIgnoresPlusAndMinus) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::Numeric(1, 2, 0, 0x11, 0, 1000, 0), EFI_IFR_TYPE_NUM_SIZE_16, 10);
  // Neither sign may produce a value: if one did, the form would return with action 0 before Esc
  // was read.
  InputRecord Result = Bed.Show(Form, "+-{ESC}");
  EXPECT_EQ(Result.Input.Action, FORM_ACTION_FORM_EXIT);
  EXPECT_EQ(Bed.Find(21, u"+/- =Adjust Value"), -1);
}

// Value and Stored are read from the low byte up: 0x0F0607E7 is year 0x07E7 = 2023, month 6, day
// 15, and the time 0x000A0C is 12:10:00.
struct DateCase {
  const char *Name;
  bool Time;
  uint32_t Value;  // the value union's first bytes
  const char *Keys;
  uint32_t Stored;
};

class DateEntry : public ::testing::TestWithParam<DateCase> {};

// {RIGHT} moves on to the next part of the date or time. For "13" in the month, 1 is taken and 3
// refused, so Enter stores month 1; '-' on second 0 gives 59, which is 0x3B in the third byte.
TEST_P(DateEntry, StoresTheField) {
  const DateCase &Case = GetParam();
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  Form.Add(Case.Time ? Ifr::Time(1, 2, 0) : Ifr::Date(1, 2, 0), Case.Time ? EFI_IFR_TYPE_TIME : EFI_IFR_TYPE_DATE,
           Case.Value);
  InputRecord Result = Bed.Show(Form, Case.Keys);
  ASSERT_EQ(Result.Input.Action, 0u) << Case.Name << "\n" << Bed.Dump();
  // A time fills only three bytes, so the fourth is left out of the comparison.
  uint32_t Stored = Case.Time ? Result.Input.InputValue.Value.u32 & 0xFFFFFF : Result.Input.InputValue.Value.u32;
  EXPECT_EQ(Stored, Case.Stored) << Case.Name << std::hex << " " << Stored;
}

// Dates: year (16 bits), month, day; times: hour, minute, second.
INSTANTIATE_TEST_SUITE_P(
    Fields, DateEntry,
    ::testing::Values(DateCase{"month 13 refused", false, 0x0F0607E7, "{ENTER}13{ENTER}", 0x0F0107E7},
                      DateCase{"January 31 to February", false, 0x1F0107E7, "{ENTER}02{ENTER}", 0x1C0207E7},
                      DateCase{"February 29 to a common year", false, 0x1D0207E8, "{RIGHT}{RIGHT}{ENTER}2023{ENTER}",
                               0x010207E7},
                      DateCase{"day past the month refused", false, 0x010407E7, "{RIGHT}{ENTER}31{ENTER}", 0x030407E7},
                      DateCase{"plus on the day wraps", false, 0x1E0407E7, "{RIGHT}+", 0x010407E7},
                      DateCase{"hour 25 refused", true, 0x000000, "{ENTER}25{ENTER}", 0x000002},
                      DateCase{"minus on the second wraps", true, 0x000000, "{RIGHT}{RIGHT}-", 0x3B0000},
                      DateCase{"plus on the minute", true, 0x000A0C, "{RIGHT}+", 0x000B0C}),
    [](const ::testing::TestParamInfo<DateCase> &Info) {
      std::string Name = Info.param.Name;
      for (char &C : Name) C = isalnum((unsigned char)C) ? C : '_';
      return Name;
    });

}  // namespace
}  // namespace formpaintertest
