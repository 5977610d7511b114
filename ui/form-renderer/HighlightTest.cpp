// Highlight and scroll moves: non-selectable and grey rows passed over, dates moved as one
// option with Left/Right between their fields, runs of rows taller than the screen, pages, and the
// highlight kept across a refresh.
#include <gtest/gtest.h>

#include "FormPainterTestBed.h"
#include "library/globals/UefiGlobals.h"

namespace formpaintertest {
namespace {

// Runs key scripts against a painted form and checks which statement is highlighted when the call
// returns, and where texts land on the screen. A test builds a PainterBed, adds statements to a
// TestForm in display order and passes a script to Bed.Show. The returned record carries the
// action, the selected statement and any new value. Many scripts end in {ESC}, since the exit
// record also reports the highlight. The row numbers expected below rest on the bed's default
// screen, where the fifteen option rows are screen rows 4 to 18.
const std::map<EFI_STRING_ID, std::u16string> kStrings = {
    {1, u"Title"},
    {2, u"Alpha"},
    {3, u"Grey"},
    {4, u"When"},
    {5, u"Delta"},
    {6, u"Section"},
    {7, u"Omega"},
    {8, u"Row"},
    {9, u"One two three four five six seven eight nine ten eleven twelve thirteen fourteen"},
};

// Keys is a script in which names in braces are special keys and other characters are typed as
// they stand.
struct MoveCase {
  const char *Keys;
  int Expected;  // index of the statement highlighted at the end
};

class Moves : public ::testing::TestWithParam<MoveCase> {};

// Subtitle, Alpha, a grey check box, a date, Delta.
TEST_P(Moves, PassOverWhatCannotBeSelectedAndWrapAtTheEnds) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  FORM_DISPLAY_STATEMENT *Statements[5];
  Statements[0] = Form.Add(Ifr::Subtitle(6));
  Statements[1] = Form.Add(Ifr::CheckBox(1, 2, 0), EFI_IFR_TYPE_BOOLEAN, 0);
  Statements[2] = Form.Add(Ifr::CheckBox(2, 3, 0), EFI_IFR_TYPE_BOOLEAN, 0);
  // Set after Add but before Show, because the painter reads the attribute when it builds its
  // rows; a greyed row is never selectable.
  Statements[2]->Attribute = HII_DISPLAY_GRAYOUT;
  // The packed value holds the year in the low 16 bits, then month and day: 0x07E8 is 2024, 0x0C
  // is 12 and 0x1F is 31.
  Statements[3] = Form.Add(Ifr::Date(3, 4, 0), EFI_IFR_TYPE_DATE, 0x1F0C07E8);
  Statements[4] = Form.Add(Ifr::Numeric(4, 5, 0, 0x10, 0, 9, 1), EFI_IFR_TYPE_NUM_SIZE_8, 1);
  std::string Keys = std::string(GetParam().Keys) + "{ESC}";
  InputRecord Result = Bed.Show(Form, Keys);
  ASSERT_EQ(Result.Input.Action, FORM_ACTION_FORM_EXIT);
  EXPECT_EQ(Result.Input.SelectedStatement, Statements[GetParam().Expected]) << GetParam().Keys << "\n" << Bed.Dump();
}

// With no key the highlight starts on statement 1, since the subtitle at 0 cannot be selected.
// Down from there passes the grey row 2 and lands on the date at 3. The cases with {RIGHT} or
// {LEFT} show that Up and Down leave the date as a whole, whichever of its fields is highlighted.
// The characters v and ^ move like Down and Up.
INSTANTIATE_TEST_SUITE_P(Keys, Moves,
                         ::testing::Values(MoveCase{"", 1}, MoveCase{"{DOWN}", 3}, MoveCase{"{DOWN}{DOWN}", 4},
                                           MoveCase{"{DOWN}{DOWN}{DOWN}", 1}, MoveCase{"{UP}", 4},
                                           MoveCase{"{UP}{UP}", 3}, MoveCase{"{DOWN}{RIGHT}{RIGHT}{DOWN}", 4},
                                           MoveCase{"{DOWN}{RIGHT}{UP}", 1}, MoveCase{"v", 3}, MoveCase{"^", 4},
                                           MoveCase{"{DOWN}{LEFT}{LEFT}{DOWN}", 4}));

TEST(MovesOnDates, LeftAndRightWalkTheThreeFields) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::Date(3, 4, 0), EFI_IFR_TYPE_DATE, 0x1F0C07E8);  // 2024-12-31
  // The year field takes '+': the highlight is on it after two Right presses.
  InputRecord Result = Bed.Show(Form, "{RIGHT}{RIGHT}{RIGHT}+");
  // The changed value comes back in InputValue with no form action set.
  EXPECT_EQ(Result.Input.Action, 0u);
  EXPECT_EQ(Result.Input.InputValue.Value.date.Year, 2025);
  EXPECT_EQ(Result.Input.InputValue.Value.date.Month, 12);
  // The statement still holds 2024-12-31, so this call starts afresh: Right goes to the day, Left
  // back to the month, and the wrap of the month does not carry into the year.
  Result = Bed.Show(Form, "{RIGHT}{LEFT}+");
  EXPECT_EQ(Result.Input.InputValue.Value.date.Month, 1);  // 12 wraps to 1
  EXPECT_EQ(Result.Input.InputValue.Value.date.Year, 2024);
}

TEST(MovesOverTallRuns, SubtitlesTallerThanTheScreenScrollARowAtATime) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  FORM_DISPLAY_STATEMENT *Alpha = Form.Add(Ifr::CheckBox(1, 2, 0), EFI_IFR_TYPE_BOOLEAN, 0);
  std::vector<FORM_DISPLAY_STATEMENT *> Subtitles;
  for (int Index = 0; Index < 30; Index++) {
    Subtitles.push_back(Form.Add(Ifr::Subtitle(8)));
  }
  FORM_DISPLAY_STATEMENT *Omega = Form.Add(Ifr::CheckBox(2, 7, 0), EFI_IFR_TYPE_BOOLEAN, 0);
  // Fifteen option rows: the first Down scrolls one row and rests on the subtitle that came into
  // view, each further Down one more row, until Omega shows on the last option row.
  std::string Keys;
  // Alpha is list row 0, the subtitles are rows 1 to 30 and Omega is row 31. The first screen ends
  // at row 14, so after n presses it ends at row 14 + n: 16 presses reach row 30, the last
  // subtitle, and the 17th reaches Omega.
  for (int Index = 0; Index < 16; Index++) Keys += "{DOWN}";
  InputRecord Result = Bed.Show(Form, Keys + "{ESC}");
  EXPECT_EQ(Result.Input.SelectedStatement, Subtitles[29]) << Bed.Dump();
  Result = Bed.Show(Form, Keys + "{DOWN}{ESC}");
  EXPECT_EQ(Result.Input.SelectedStatement, Omega);
  EXPECT_EQ(Bed.Find(18, u"Omega"), 3) << Bed.Dump();
  // Rows are now hidden above but none below, so the up arrow shows over the option rows and the
  // down arrow is gone.
  EXPECT_EQ(Bed.Text(3, 55, 1), u"↑");
  EXPECT_EQ(Bed.Find(19, u"↓"), -1);
  (void)Alpha;
}

TEST(MovesOverTallRuns, ATallPromptIsShownFromItsFirstRow) {
  std::map<EFI_STRING_ID, std::u16string> Strings = kStrings;
  std::u16string Tall;
  // At most 13 of these six-column words fit on an 80-column line, so 200 of them need at least 16
  // rows, more than the fifteen on the screen.
  for (int Index = 0; Index < 200; Index++) Tall += u"word" + std::u16string(1, char16_t(u'A' + Index % 26)) + u" ";
  Strings[10] = Tall;
  PainterBed Bed({.Strings = Strings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::CheckBox(1, 2, 0), EFI_IFR_TYPE_BOOLEAN, 0);
  // Alpha and 14 subtitles fill the fifteen option rows exactly, so the tall text starts just
  // below the first screen and a single Down has to bring it in.
  for (int Index = 0; Index < 14; Index++) Form.Add(Ifr::Subtitle(8));
  FORM_DISPLAY_STATEMENT *Long = Form.Add(Ifr::Text(10, 0));
  InputRecord Result = Bed.Show(Form, "{DOWN}{ESC}");
  EXPECT_EQ(Result.Input.SelectedStatement, Long);
  EXPECT_EQ(Bed.Find(4, u"wordA"), 3) << Bed.Dump();  // its first row on the first option row
}

TEST(MovesByPage, PageDownContinuesWherTheScreenEndedAndPageUpComesBack) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  std::vector<FORM_DISPLAY_STATEMENT *> Rows;
  for (int Index = 0; Index < 40; Index++) {
    Rows.push_back(Form.Add(Ifr::CheckBox(UINT16(1 + Index), 8, 0), EFI_IFR_TYPE_BOOLEAN, 0));
  }
  // The first screen shows rows 0 to 14, so the next page begins at row 15 and the one after that
  // at row 30.
  InputRecord Result = Bed.Show(Form, "{PGDN}{ESC}");
  EXPECT_EQ(Result.Input.SelectedStatement, Rows[15]);
  Result = Bed.Show(Form, "{PGDN}{PGDN}{ESC}");
  EXPECT_EQ(Result.Input.SelectedStatement, Rows[30]);
  // From row 30 only ten rows remain, so there is no further page and the highlight goes to the
  // last row instead.
  Result = Bed.Show(Form, "{PGDN}{PGDN}{PGDN}{ESC}");  // the list ends on this screen: its last row
  EXPECT_EQ(Result.Input.SelectedStatement, Rows[39]);
  Result = Bed.Show(Form, "{PGDN}{PGDN}{PGUP}{ESC}");
  EXPECT_EQ(Result.Input.SelectedStatement, Rows[15]);
  // The second Page Up is pressed on the first page already and must stay at row 0.
  Result = Bed.Show(Form, "{PGDN}{PGUP}{PGUP}{ESC}");
  EXPECT_EQ(Result.Input.SelectedStatement, Rows[0]);
}

TEST(MovesAcrossCalls, TheRefreshEventKeepsHighlightAndScroll) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  std::vector<FORM_DISPLAY_STATEMENT *> Rows;
  for (int Index = 0; Index < 40; Index++) {
    Rows.push_back(Form.Add(Ifr::CheckBox(UINT16(1 + Index), 8, 0), EFI_IFR_TYPE_BOOLEAN, 0));
  }
  EFI_EVENT Refresh = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Refresh), EFI_SUCCESS);
  // Timer periods count in units of 100 ns, so 100000 is 10 ms.
  ASSERT_EQ(gBS->SetTimer(Refresh, TimerRelative, 100000), EFI_SUCCESS);
  Form.Form.FormRefreshEvent = Refresh;
  std::string Keys;
  for (int Index = 0; Index < 17; Index++) Keys += "{DOWN}";
  // The script has no closing key, so it is the refresh event that ends this call, with
  // FORM_ACTION_NONE.
  InputRecord Result = Bed.Show(Form, Keys);
  EXPECT_EQ(Result.Input.Action, FORM_ACTION_NONE);
  int TopRow = Bed.RowOf(u"Row");
  // The event is taken off the form before it is closed, so the next Show does not wait on a
  // closed handle.
  Form.Form.FormRefreshEvent = nullptr;
  gBS->CloseEvent(Refresh);
  Result = Bed.Show(Form, "{ESC}");
  EXPECT_EQ(Result.Input.SelectedStatement, Rows[17]);
  EXPECT_EQ(Bed.RowOf(u"Row"), TopRow);
  // Without the refresh the next call starts again at the top.
  Result = Bed.Show(Form, "{ESC}");
  EXPECT_EQ(Result.Input.SelectedStatement, Rows[0]);
}

TEST(MovesOnEmptyForms, OnlyEscAndHotKeysCount) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::Subtitle(6));
  Form.Add(Ifr::Subtitle(8));
  Form.AddHotKey(SCAN_F1, FORM_ACTION_NONE, u"F1=Nothing");
  // Down, Enter and the space find nothing to act on and must not end the call; F1 ends it.
  InputRecord Result = Bed.Show(Form, "{DOWN}{ENTER} {F1}");
  EXPECT_EQ(Result.Input.Action, FORM_ACTION_NONE);
  Result = Bed.Show(Form, "{ENTER}{ESC}");
  EXPECT_EQ(Result.Input.Action, FORM_ACTION_FORM_EXIT);
  EXPECT_EQ(Bed.Find(4, u"Section"), 3);
}

TEST(MovesOnModalForms, EscAndUnknownScanCodesAreIgnored) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  FORM_DISPLAY_STATEMENT *Alpha = Form.Add(Ifr::CheckBox(1, 2, 0), EFI_IFR_TYPE_BOOLEAN, 0);
  Form.AddHotKey(SCAN_F10, FORM_ACTION_SUBMIT, u"F10=Save");
  Form.Form.Attribute = HII_DISPLAY_MODAL;
  // Had Esc or F10 been obeyed, the action would be an exit or a submit. Action 0 with the value
  // turned TRUE shows that the space, the last key, ended the call by toggling the box.
  InputRecord Result = Bed.Show(Form, "{ESC}{F10} ");
  EXPECT_EQ(Result.Input.Action, 0u);
  EXPECT_EQ(Result.Input.SelectedStatement, Alpha);
  EXPECT_EQ(Result.Input.InputValue.Value.b, TRUE);
  EXPECT_EQ(Bed.RowOf(u"Title"), -1);  // no frame
}

}  // namespace
}  // namespace formpaintertest
