// The screen layout: frame, statement area, option, value and help columns, key help and hot
// keys at the console sizes kapu-host offers and with 0, 2, 4 and 5 hot keys; areas too small.
#include <gtest/gtest.h>

#include "FormPainterTestBed.h"

namespace formpaintertest {
namespace {

const std::map<EFI_STRING_ID, std::u16string> kStrings = {
    {1, u"Kapu Form Sample"},
    {2, u"Enabled"},
    {3, u"Count"},
    {4, u"Turns it on"},
    {5, u"Hot 0"},
    {6, u"Hot 1"},
    {7, u"Hot 2"},
    {8, u"Hot 3"},
    {9, u"Hot 4"},
    {10, u"Row"},
};

struct LayoutCase {
  unsigned Columns, Rows, HotKeys;
  unsigned KeyBoxTop;     // top corners of the key-help box
  unsigned DownArrowRow;  // '↓' when options remain below
  unsigned ValueColumn, HelpColumn, ArrowColumn;
  unsigned EscColumn;
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, FrameColumnsKeyHelpAndHotKeysSitWhereTheScreenSizeSays) {
  const LayoutCase &Case = GetParam();
  PainterBed Bed({.Columns = Case.Columns, .Rows = Case.Rows, .Strings = kStrings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::CheckBox(1, 2, 4), EFI_IFR_TYPE_BOOLEAN, 0);
  for (unsigned Index = 0; Index < 60; Index++) {
    Form.Add(Ifr::Text(10, 0));
  }
  for (unsigned Index = 0; Index < Case.HotKeys; Index++) {
    Form.AddHotKey(UINT16(SCAN_F1 + Index), FORM_ACTION_NONE, std::u16string(u"Hot ") + char16_t(u'0' + Index));
  }
  InputRecord Result = Bed.Show(Form, "{ESC}");
  ASSERT_EQ(Result.Status, EFI_SUCCESS) << Bed.Dump();
  EXPECT_EQ(Result.Input.Action, FORM_ACTION_FORM_EXIT);

  // Title box, the title centred in white on blue.
  EXPECT_EQ(Bed.Text(0, 0, 1), u"┌");
  EXPECT_EQ(Bed.Text(0, Case.Columns - 1, 1), u"┐");
  unsigned TitleColumn = (Case.Columns - 16) / 2;
  EXPECT_EQ(Bed.Find(1, u"Kapu Form Sample"), int(TitleColumn)) << Bed.Dump();
  EXPECT_EQ(Bed.AttributeAt(TitleColumn, 1), 0x1F);
  EXPECT_EQ(Bed.Text(2, 0, 1), u"└");
  // The first option on the first option row, highlighted; its value in the value column.
  EXPECT_EQ(Bed.Find(4, u"Enabled"), 3);
  EXPECT_EQ(Bed.AttributeAt(3, 4), 0x07);
  EXPECT_EQ(Bed.Find(4, u"[ ]"), int(Case.ValueColumn));
  EXPECT_EQ(Bed.Find(4, u"Turns it on"), int(Case.HelpColumn));
  EXPECT_EQ(Bed.AttributeAt(Case.HelpColumn, 4), 0x71);
  EXPECT_EQ(Bed.AttributeAt(3, 5), 0x70);
  EXPECT_EQ(Bed.Text(Case.DownArrowRow, Case.ArrowColumn, 1), u"↓") << Bed.Dump();
  EXPECT_EQ(Bed.AttributeAt(Case.ArrowColumn, Case.DownArrowRow), 0x7C);
  // Key-help box and its texts on rows T (top) and B (bottom).
  EXPECT_EQ(Bed.Text(Case.KeyBoxTop, 0, 1), u"┌") << Bed.Dump();
  EXPECT_EQ(Bed.Text(Case.Rows - 2, 0, 1), u"└");
  unsigned B = Case.Rows - 3;
  EXPECT_EQ(Bed.Find(B, u"↑↓=Move Highlight"), 2);
  EXPECT_EQ(Bed.Find(B, u"<Spacebar>Toggle Checkbox"), int(Case.Columns / 3));
  EXPECT_EQ(Bed.Find(B, u"Esc=Exit"), int(Case.EscColumn));
  // Hot key i on row BottomRow - 4 - i / 3, at the third, second, then first column.
  const unsigned Third = Case.Columns / 3;
  const unsigned HotColumns[3] = {2 * Third, Third, 2};
  for (unsigned Index = 0; Index < Case.HotKeys; Index++) {
    std::u16string Help = std::u16string(u"Hot ") + char16_t(u'0' + Index);
    EXPECT_EQ(Bed.Find(Case.Rows - 4 - Index / 3, Help), int(HotColumns[Index % 3])) << Index << "\n" << Bed.Dump();
  }
  kapuhost::testing::ExpectNoAssertions();
}

INSTANTIATE_TEST_SUITE_P(
    ScreenSizesAndHotKeys, Layout,
    ::testing::Values(LayoutCase{80, 25, 0, 20, 19, 30, 57, 55, 52}, LayoutCase{80, 25, 2, 20, 19, 30, 57, 55, 52},
                      LayoutCase{80, 25, 4, 19, 18, 30, 57, 55, 52}, LayoutCase{80, 25, 5, 19, 18, 30, 57, 55, 52},
                      LayoutCase{100, 31, 0, 26, 25, 36, 70, 68, 66}, LayoutCase{100, 31, 4, 25, 24, 36, 70, 68, 66},
                      LayoutCase{80, 50, 2, 45, 44, 30, 57, 55, 52}, LayoutCase{80, 50, 5, 44, 43, 30, 57, 55, 52}));

TEST(LayoutMarks, ChangedFormAndHotKeysOfTheSample) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::CheckBox(1, 2, 4), EFI_IFR_TYPE_BOOLEAN, 1);
  Form.AddHotKey(SCAN_F10, FORM_ACTION_SUBMIT, u"F10=Save");
  Form.AddHotKey(SCAN_F9, FORM_ACTION_DEFAULT, u"F9=Reset to Defaults");
  Form.Form.HasChanges = TRUE;
  Bed.Show(Form, "{ESC}");
  EXPECT_EQ(Bed.Find(21, u"F10=Save"), 52);
  EXPECT_EQ(Bed.Find(21, u"F9=Reset to Defaults"), 26);
  EXPECT_EQ(Bed.Find(4, u"[X]"), 30);
  EXPECT_EQ(Bed.Find(24, u"Configuration changed"), 52);
  EXPECT_EQ(Bed.AttributeAt(52, 24), 0x0E);
}

struct SmallCase {
  unsigned Columns, Rows, HotKeys;
  EFI_SCREEN_DESCRIPTOR Given;  // all zero: the whole console
  EFI_STATUS Expected;
};

class SmallAreas : public ::testing::TestWithParam<SmallCase> {};

// The option rows would count below zero on a console or area this small.
TEST_P(SmallAreas, AreTurnedDownBeforeAnythingIsDrawn) {
  const SmallCase &Case = GetParam();
  PainterBed Bed({.Columns = Case.Columns, .Rows = Case.Rows, .Strings = kStrings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::CheckBox(1, 2, 4), EFI_IFR_TYPE_BOOLEAN, 0);
  for (unsigned Index = 0; Index < Case.HotKeys; Index++) {
    Form.AddHotKey(UINT16(SCAN_F1 + Index), FORM_ACTION_NONE, u"Hot");
  }
  EFI_SCREEN_DESCRIPTOR Given = Case.Given;
  if (Given.RightColumn != 0) {
    Form.Form.ScreenDimensions = &Given;
  }
  InputRecord Result = Bed.Show(Form, Case.Expected == EFI_SUCCESS ? "{ESC}" : "");
  EXPECT_EQ(Result.Status, Case.Expected);
  if (Case.Expected != EFI_SUCCESS) {
    EXPECT_EQ(Bed.RowOf(u"Enabled"), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleAndGivenAreas, SmallAreas,
    ::testing::Values(SmallCase{80, 14, 0, {}, EFI_INVALID_PARAMETER},  // 14 rows: footer 4 + 10, not more
                      SmallCase{80, 15, 0, {}, EFI_SUCCESS},
                      SmallCase{80, 16, 6, {}, EFI_INVALID_PARAMETER},  // six hot keys make the footer 6 rows
                      SmallCase{80, 25, 2, {0, 80, 5, 19}, EFI_INVALID_PARAMETER},  // 14 = footer + 10
                      SmallCase{80, 25, 2, {0, 80, 5, 20}, EFI_SUCCESS},
                      SmallCase{80, 25, 2, {0, 81, 0, 25}, EFI_INVALID_PARAMETER},  // wider than the console
                      SmallCase{80, 25, 2, {10, 12, 0, 25}, EFI_INVALID_PARAMETER}));

TEST(LayoutTitle, WiderThanTheScreenIsCutInsideTheBox) {
  std::map<EFI_STRING_ID, std::u16string> Strings = kStrings;
  Strings[1] = std::u16string(120, u'T');
  PainterBed Bed({.Strings = Strings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::CheckBox(1, 2, 4), EFI_IFR_TYPE_BOOLEAN, 0);
  EXPECT_EQ(Bed.Show(Form, "{ESC}").Status, EFI_SUCCESS);
  EXPECT_EQ(Bed.Text(1, 0, 2), u"│T");
  EXPECT_EQ(Bed.Text(1, 79, 1), u"│");
  EXPECT_EQ(Bed.Text(1, 76, 3), u"...");
  EXPECT_EQ(Bed.Text(0, 0, 1), u"┌");  // nothing scrolled
}

}  // namespace
}  // namespace formpaintertest
