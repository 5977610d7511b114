// Value texts of every question kind, the help of an unreadable clock, the correction of values
// that match no option, and ordered lists whose buffer is shorter than their containers.
#include <gtest/gtest.h>

#include "FormPainterTestBed.h"
#include "library/memory/MemoryLib.h"

namespace formpaintertest {
namespace {

// Runs the painter on small forms in a test bed with scripted keys, then checks the screen cells
// and the input record it returns. Each test adds its statements and options to a TestForm, calls
// Show once and reads the result afterwards. The text tests leave with Escape, while the
// correction tests press Enter to close the mismatch dialog. The texts on screen come from this
// table, whose keys are the string ids given to the op codes.
const std::map<EFI_STRING_ID, std::u16string> kStrings = {
    {1, u"Title"}, {2, u"Value"}, {3, u"Fast"}, {4, u"Safe"}, {5, u"Quiet"}, {6, u"Pick a date"},
};

// Value is the raw content of the value union, so a date or time is packed with its first field in
// the lowest bytes.
struct TextCase {
  const char *Name;
  Bytes OpCode;
  uint8_t Type;
  uint64_t Value;
  const char16_t *Text;
};

class ValueTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(ValueTexts, ShowInTheValueColumn) {
  const TextCase &Case = GetParam();
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  FORM_DISPLAY_STATEMENT *Statement = Form.Add(Case.OpCode, Case.Type, Case.Value);
  // 0x05 is the one-of op code. It needs options here, since a value without a matching option
  // would open the mismatch dialog instead of showing a text.
  if (Case.OpCode[0] == 0x05) {
    Form.AddOption(Statement, Ifr::OneOfOption(3, EFI_IFR_TYPE_NUM_SIZE_8, 0));
    Form.AddOption(Statement, Ifr::OneOfOption(4, EFI_IFR_TYPE_NUM_SIZE_8, 1));
    Form.AddOption(Statement, Ifr::OneOfOption(5, EFI_IFR_TYPE_NUM_SIZE_8, 2));
  }
  ASSERT_EQ(Bed.Show(Form, "{ESC}").Status, EFI_SUCCESS);
  // Only as many cells as the expected text has are read, starting at column 30 of row 4, where
  // the first statement shows its value.
  EXPECT_EQ(Bed.Text(4, 30, std::u16string(Case.Text).size()), Case.Text) << Case.Name << "\n" << Bed.Dump();
}

// The date 0x1F0C07E8 splits into year 0x07E8 = 2024, month 0x0C = 12 and day 0x1F = 31; the time
// 0x090517 is hour 0x17 = 23, minute 5 and second 9. The number cases sit at the ends of their
// ranges, where a wrong sign or width would show. The escaped question marks prevent trigraphs.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, ValueTexts,
    ::testing::Values(
        TextCase{"checked", Ifr::CheckBox(1, 2, 0), EFI_IFR_TYPE_BOOLEAN, 1, u"[X]"},
        TextCase{"unchecked", Ifr::CheckBox(1, 2, 0), EFI_IFR_TYPE_BOOLEAN, 0, u"[ ]"},
        TextCase{"signed8", Ifr::Numeric(1, 2, 0, 0x00, 0x80, 0x7F, 1), EFI_IFR_TYPE_NUM_SIZE_8, 0xFF, u"[-1]"},
        TextCase{"unsigned8", Ifr::Numeric(1, 2, 0, 0x10, 0, 0, 1), EFI_IFR_TYPE_NUM_SIZE_8, 0xFF, u"[255]"},
        TextCase{"hex8", Ifr::Numeric(1, 2, 0, 0x20, 0, 0, 1), EFI_IFR_TYPE_NUM_SIZE_8, 0xFF, u"[FF]"},
        TextCase{"signed16", Ifr::Numeric(1, 2, 0, 0x01, 0x8000, 0x7FFF, 1), EFI_IFR_TYPE_NUM_SIZE_16, 0x8000,
                 u"[-32768]"},
        TextCase{"hex32", Ifr::Numeric(1, 2, 0, 0x22, 0, 0, 1), EFI_IFR_TYPE_NUM_SIZE_32, 0xDEADBEEF, u"[DEADBEEF]"},
        TextCase{"unsigned64", Ifr::Numeric(1, 2, 0, 0x13, 0, 0, 1), EFI_IFR_TYPE_NUM_SIZE_64, ~0ULL,
                 u"[18446744073709551615]"},
        TextCase{"signed64", Ifr::Numeric(1, 2, 0, 0x03, 0, 0, 1), EFI_IFR_TYPE_NUM_SIZE_64, 1ULL << 63,
                 u"[-9223372036854775808]"},
        TextCase{"oneof", Ifr::OneOf(1, 2, 0), EFI_IFR_TYPE_NUM_SIZE_8, 1, u"<Safe>"},
        TextCase{"date", Ifr::Date(1, 2, 0), EFI_IFR_TYPE_DATE, 0x1F0C07E8, u"[12/31/2024]"},
        TextCase{"date unread", Ifr::Date(1, 2, 0), EFI_IFR_TYPE_DATE, 0xFFFF07FF, u"[\?\?/\?\?/\?\?\?\?]"},
        TextCase{"date day hidden", Ifr::Date(1, 2, 0, 0x04), EFI_IFR_TYPE_DATE, 0x1F0C07E8, u"[12/   2024]"},
        TextCase{"time", Ifr::Time(1, 2, 0), EFI_IFR_TYPE_TIME, 0x090517, u"[23:05:09]"},
        TextCase{"time unread", Ifr::Time(1, 2, 0), EFI_IFR_TYPE_TIME, 0x0905FF, u"[\?\?:05:09]"}),
    [](const ::testing::TestParamInfo<TextCase> &Info) {
      std::string Name = Info.param.Name;
      // Test names may not contain blanks, so "date unread" becomes "date_unread". The cast keeps
      // a negative char out of isalnum, where it would be undefined.
      for (char &C : Name) C = isalnum((unsigned char)C) ? C : '_';
      return Name;
    });

TEST(ValueTextOfStrings, ShowTheTextOrAnUnderscore) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  // UTF-16 in little-endian order: three characters and the NUL.
  Bytes Name = {'a', 0, 'b', 0, 'c', 0, 0, 0};
  Form.AddBuffer(Ifr::String(1, 2, 0, 0, 20), EFI_IFR_TYPE_STRING, Name);
  // The buffer has 8 bytes but starts with a NUL, so it counts as an empty string.
  Form.AddBuffer(Ifr::String(2, 2, 0, 0, 20), EFI_IFR_TYPE_STRING, Bytes(8, 0));
  Bed.Show(Form, "{ESC}");
  EXPECT_EQ(Bed.Text(4, 30, 3), u"abc");
  EXPECT_EQ(Bed.Text(5, 30, 2), u"_");
}

// Month and day are 0xFF and the year is 0x07FF, so no field is readable. The failure message must
// follow the question's own help and wrap to the next row in the help column.
TEST(ValueTextOfDates, AnUnreadClockIsNamedInTheHelp) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::Date(1, 2, 6), EFI_IFR_TYPE_DATE, 0xFFFF07FF);
  Bed.Show(Form, "{ESC}");
  EXPECT_EQ(Bed.Find(4, u"Pick a date Get"), 57) << Bed.Dump();
  EXPECT_EQ(Bed.Find(5, u"date/time fail,"), 57);
}

TEST(ValueTextOfOrderedLists, OneElementPerRow) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  // The rows must follow the order of the list, 2, 1, 3, not that of the options. The fourth slot
  // is free, yet nothing is corrected, because each option is already held; the form exit below
  // confirms that.
  FORM_DISPLAY_STATEMENT *List = Form.AddBuffer(Ifr::OrderedList(1, 2, 0, 4), EFI_IFR_TYPE_NUM_SIZE_8, {2, 1, 3, 0});
  Form.AddOption(List, Ifr::OneOfOption(3, EFI_IFR_TYPE_NUM_SIZE_8, 1));
  Form.AddOption(List, Ifr::OneOfOption(4, EFI_IFR_TYPE_NUM_SIZE_8, 2));
  Form.AddOption(List, Ifr::OneOfOption(5, EFI_IFR_TYPE_NUM_SIZE_8, 3));
  InputRecord Result = Bed.Show(Form, "{ESC}");
  EXPECT_EQ(Result.Input.Action, FORM_ACTION_FORM_EXIT);
  EXPECT_EQ(Bed.Text(4, 30, 6), u"<Safe>");
  EXPECT_EQ(Bed.Text(5, 30, 6), u"<Fast>");
  EXPECT_EQ(Bed.Text(6, 30, 7), u"<Quiet>");
}

TEST(ValueCorrection, AOneOfValueOfNoOptionBecomesTheFirstOption) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  FORM_DISPLAY_STATEMENT *Mode = Form.Add(Ifr::OneOf(1, 2, 0), EFI_IFR_TYPE_NUM_SIZE_8, 7);
  Form.AddOption(Mode, Ifr::OneOfOption(4, EFI_IFR_TYPE_NUM_SIZE_8, 1));
  Form.AddOption(Mode, Ifr::OneOfOption(5, EFI_IFR_TYPE_NUM_SIZE_8, 2));
  // The x must not close the dialog; Enter does.
  InputRecord Result = Bed.Show(Form, "x{ENTER}");
  EXPECT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_GE(Bed.RowOf(u"Question value mismatch with Option value!"), 0) << Bed.Dump();
  // No action is set: the correction shows only in the selected statement and its new value, which
  // is 1, the first option's.
  EXPECT_EQ(Result.Input.Action, 0u);
  EXPECT_EQ(Result.Input.SelectedStatement, Mode);
  EXPECT_EQ(Result.Input.InputValue.Type, EFI_IFR_TYPE_NUM_SIZE_8);
  EXPECT_EQ(Result.Input.InputValue.Value.u8, 1);
}

// Corrected says whether the mismatch dialog is expected, and so which key ends the run; Expected
// is used only in that case.
struct ListCase {
  const char *Name;
  Bytes Buffer;
  uint8_t MaxContainers;
  bool Corrected;
  Bytes Expected;  // the corrected buffer
};

class OrderedListBounds : public ::testing::TestWithParam<ListCase> {};

// Options 1, 2 and 3; every read and write stays inside the buffer (the sanitizer build checks).
TEST_P(OrderedListBounds, StayInsideTheBuffer) {
  const ListCase &Case = GetParam();
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  FORM_DISPLAY_STATEMENT *List =
      Form.AddBuffer(Ifr::OrderedList(1, 2, 0, Case.MaxContainers), EFI_IFR_TYPE_NUM_SIZE_8, Case.Buffer);
  Form.AddOption(List, Ifr::OneOfOption(3, EFI_IFR_TYPE_NUM_SIZE_8, 1));
  Form.AddOption(List, Ifr::OneOfOption(4, EFI_IFR_TYPE_NUM_SIZE_8, 2));
  Form.AddOption(List, Ifr::OneOfOption(5, EFI_IFR_TYPE_NUM_SIZE_8, 3));
  InputRecord Result = Bed.Show(Form, Case.Corrected ? "{ENTER}" : "{ESC}");
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  if (!Case.Corrected) {
    EXPECT_EQ(Result.Input.Action, FORM_ACTION_FORM_EXIT) << Bed.Dump();
    return;
  }
  ASSERT_EQ(Result.Input.SelectedStatement, List);
  // A correction keeps the length of the original buffer, even if there are more options than
  // slots.
  ASSERT_EQ(Result.Input.InputValue.BufferLen, Case.Buffer.size());
  Bytes Corrected(Result.Input.InputValue.Buffer, Result.Input.InputValue.Buffer + Case.Buffer.size());
  EXPECT_EQ(Corrected, Case.Expected) << Case.Name;
  // The corrected buffer belongs to whoever receives the input record, so the test frees it.
  FreeIfSet(Result.Input.InputValue.Buffer);
}

// With 1-byte elements, {9, 0} has 2 slots in spite of 10 containers, so only options 1 and 2 fit.
// In the last case the buffer has 4 slots but 2 containers: option 1 is appended, option 3 finds
// no room, and the last two bytes stay 0. The first case holds all options and fills its buffer,
// so the count must stop without a zero.
INSTANTIATE_TEST_SUITE_P(Buffers, OrderedListBounds,
                         ::testing::Values(ListCase{"full without a zero", {3, 1, 2}, 10, false, {}},
                                           ListCase{"unknown element", {1, 9, 0}, 10, true, {1, 2, 3}},
                                           ListCase{"unknown element in a short buffer", {9, 0}, 10, true, {1, 2}},
                                           ListCase{"missing option", {2, 0, 0, 0}, 4, true, {2, 1, 3, 0}},
                                           ListCase{
                                               "missing option, two containers", {2, 0, 0, 0}, 2, true, {2, 1, 0, 0}}),
                         [](const ::testing::TestParamInfo<ListCase> &Info) {
                           std::string Name = Info.param.Name;
                           for (char &C : Name) C = isalnum((unsigned char)C) ? C : '_';
                           return Name;
                         });

}  // namespace
}  // namespace formpaintertest
