// Dialogs: the report of every browser status with its question and keys, the counting-down
// warning, the save-changes question, hot-key confirmations, long and many dialog lines, and the
// HII popup.
#include <gtest/gtest.h>

#include "FormPainterTestBed.h"
#include "library/globals/UefiGlobals.h"

namespace formpaintertest {
namespace {

// String 5 parts five copies of the same word with CRLF, LF, CR and LFCR in turn. Code that took a
// two-character break for two breaks would show extra rows, which PopupScreen detects by the row
// of the buttons.
const std::map<EFI_STRING_ID, std::u16string> kStrings = {
    {1, u"Title"},
    {2, u"Enabled"},
    {3, u"Count must stay below ten"},
    {4, u"Do you want the popup?"},
    {5, u"Line\r\nLine\nLine\rLine\n\rLine"},
};

// Keys is the scripted input, with named keys in braces. A null ErrorString makes the dialog take
// its text from the status, and an Action of 0 means that the dialog ends without choosing
// anything for the browser. Text and Prompt may be just a part of the row they are looked for in.
struct StatusCase {
  const char *Name;
  UINT32 Status;
  const char16_t *ErrorString;
  const char *Keys;
  const char16_t *Text;
  const char16_t *Prompt;
  UINT32 Action;
};

class BrowserStatus : public ::testing::TestWithParam<StatusCase> {};

// A status other than success sends ShowForm to ProcessBrowserStatus in place of RunForm. The
// dialog's text and prompt must then be on the screen, and the check box prompt, string 2, must
// not be.
TEST_P(BrowserStatus, IsReportedBeforeTheFormWithItsQuestion) {
  const StatusCase &Case = GetParam();
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::CheckBox(1, 2, 0), EFI_IFR_TYPE_BOOLEAN, 0);
  Form.Form.BrowserStatus = Case.Status;
  // ErrorString is a bare pointer into this string, so the string has to live until Show has
  // returned.
  std::u16string Error = Case.ErrorString != nullptr ? Case.ErrorString : u"";
  Form.Form.ErrorString = Case.ErrorString != nullptr ? (CHAR16 *)Error.c_str() : nullptr;
  InputRecord Result = Bed.Show(Form, Case.Keys);
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_EQ(Result.Input.Action, Case.Action) << Case.Name;
  EXPECT_GE(Bed.RowOf(Case.Text), 0) << Case.Name << "\n" << Bed.Dump();
  EXPECT_GE(Bed.RowOf(Case.Prompt), 0) << Case.Name;
  EXPECT_EQ(Bed.RowOf(u"Enabled"), -1);  // the form itself is not painted
}

// Keys that answer nothing come before the real answer in some cases: the x in "xg" only redraws
// the box, and {ESC} does not close a box that waits for Enter. "D" and "N" show that case is
// ignored. Y on the reconnect question is reported as FORM_ACTION_GOTO, not as a submit. The
// unknown status has no text of its own and gets the general one.
INSTANTIATE_TEST_SUITE_P(
    Statuses, BrowserStatus,
    ::testing::Values(StatusCase{"save failed, go", 0x80000001, nullptr, "xg", u"Failed to Save",
                                 u"Press D(d) to discard changes for this form, Press G(g) to go to this form",
                                 FORM_ACTION_GOTO},
                      StatusCase{"save failed, discard", 0x80000001, nullptr, "D", u"Failed to Save", u"Press D(d)",
                                 FORM_ACTION_DISCARD},
                      StatusCase{"given text keeps the question", 0x80000001, u"Disk full", "g", u"Disk full",
                                 u"Press G(g)", FORM_ACTION_GOTO},
                      StatusCase{"no-submit check", 0x80000008, nullptr, "c", u"NO_SUBMIT_IF check fail.",
                                 u"Press D(d) to discard changes for this form, Press C(c) to check the error",
                                 FORM_ACTION_GOTO},
                      StatusCase{"reconnect, save", 0x8000000B, nullptr, "y",
                                 u"Reconnect is required, confirm the changes then exit and reconnect",
                                 u"Press 'Y' to save, 'N' to discard", FORM_ACTION_GOTO},
                      StatusCase{"reconnect, discard", 0x8000000B, nullptr, "N", u"Reconnect is required",
                                 u"Press 'Y' to save", FORM_ACTION_DISCARD},
                      StatusCase{"form not found", 0x80000003, nullptr, "x{ENTER}", u"Form not found, return!",
                                 u"Press ENTER to continue", 0},
                      StatusCase{"suppressed", 0x80000004, nullptr, "{ENTER}",
                                 u"Form is suppressed. Nothing is displayed.", u"Press ENTER to continue", 0},
                      StatusCase{"device path", 0x80000005, nullptr, "{ENTER}",
                                 u"Convert string to device path fail. Can't goto the destination.", u"Press ENTER", 0},
                      StatusCase{"reconnect required", 0x80000009, nullptr, "{ENTER}",
                                 u"Reconnect is required, exit and reconnect", u"Press ENTER", 0},
                      StatusCase{"reconnect failed", 0x8000000A, nullptr, "{ENTER}",
                                 u"Reconnect the controller failed!", u"Press ENTER", 0},
                      StatusCase{"unknown", 0x80000077, nullptr, "{ESC}{ENTER}", u"Browser met some error, return!",
                                 u"Press ENTER", 0}),
    [](const ::testing::TestParamInfo<StatusCase> &Info) {
      std::string Name = Info.param.Name;
      // GoogleTest does not take spaces or punctuation in a parameter name, so "save failed, go"
      // becomes "save_failed__go". The cast keeps a negative char out of isalnum, where it would
      // be undefined.
      for (char &C : Name) C = isalnum((unsigned char)C) ? C : '_';
      return Name;
    });

// Text for these statuses comes from the op-code of FocusStatement, and only when that op-code is
// the one the status calls for. The first half gives it a string id, the second half an id of 0.
TEST(BrowserStatusOfOpCodes, TheFocusedCheckNamesItsOwnText) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::CheckBox(1, 2, 0), EFI_IFR_TYPE_BOOLEAN, 0);
  TestForm Checks(Bed, 1);
  // The check belongs to a second form, so it is never a row of the form on show. FocusStatement
  // alone leads the dialog to it.
  FORM_DISPLAY_STATEMENT *Inconsistent = Checks.Add(Ifr::Conditional(0x11, 3));
  Form.Form.BrowserStatus = 0x80000006;
  Form.Form.FocusStatement = Inconsistent;
  InputRecord Result = Bed.Show(Form, "{ENTER}");
  EXPECT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_GE(Bed.RowOf(u"Count must stay below ten"), 0) << Bed.Dump();
  EXPECT_GE(Bed.RowOf(u"Press ENTER to continue"), 0);
  // A string id of 0 falls back to the status's own text.
  FORM_DISPLAY_STATEMENT *NoText = Checks.Add(Ifr::Conditional(0x10, 0));
  // This status has no row in kStatusTexts and ErrorString is not set, so the search for a text
  // ends at the general message.
  Form.Form.BrowserStatus = 0x80000002;
  Form.Form.FocusStatement = NoText;
  Bed.Show(Form, "{ENTER}");
  EXPECT_GE(Bed.RowOf(u"Browser met some error, return!"), 0) << Bed.Dump();
}

// With no key scripted, only the countdown can end the first dialog. A time-out of 3 draws 3, 2
// and 1, and the tick that finds 0 left closes it.
TEST(BrowserStatusOfOpCodes, AWarningWithATimeOutClosesByItself) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::CheckBox(1, 2, 0), EFI_IFR_TYPE_BOOLEAN, 0);
  TestForm Checks(Bed, 1);
  Form.Form.BrowserStatus = 0x80000007;
  // The last argument is the time-out in seconds; string 3 is the text.
  Form.Form.FocusStatement = Checks.Add(Ifr::Conditional(0x63, 3, 3));
  EFI_TIME Before = {}, After = {};
  gRT->GetTime(&Before, nullptr);
  InputRecord Result = Bed.Show(Form, "");
  gRT->GetTime(&After, nullptr);
  EXPECT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_GE(Bed.RowOf(u"Count must stay below ten"), 0) << Bed.Dump();
  EXPECT_GE(Bed.RowOf(u"Press ENTER to continue"), 0);
  // Only minutes and seconds are compared, so the difference turns negative when the hour changes
  // during the wait. From 59:59 to 00:02 it is 2 - 3599 = -3597, and adding 3600 modulo 3600 gives
  // the true 3.
  int Seconds = (After.Minute * 60 + After.Second) - (Before.Minute * 60 + Before.Second);
  EXPECT_GE((Seconds + 3600) % 3600, 2);  // three countdown redraws, a second apart
  // Enter ends it at once.
  Bed.Show(Form, "{ENTER}");
}

// Keys includes the typed-ahead key that ConfirmDataChanges reads before it asks anything.
struct ConfirmCase {
  const char *Keys;
  UINTN Answer;
};

class SaveChanges : public ::testing::TestWithParam<ConfirmCase> {};

// The question is asked through the display protocol with no form shown before it, so the dialog
// has to find the screen size by itself. In the case "yn" the y is dropped and n answers, giving
// FORM_ACTION_DISCARD; had y counted, the answer would be FORM_ACTION_SUBMIT.
TEST_P(SaveChanges, AnswersOnlyYNAndEsc) {
  PainterBed Bed({.Strings = kStrings});
  // The keys must be queued before the call, which does not return until it has an answer.
  Bed.Host.Keys(GetParam().Keys);
  EXPECT_EQ(mPrivateData.DisplayInterface.ConfirmDataChanges(), GetParam().Answer) << GetParam().Keys;
  EXPECT_GE(Bed.RowOf(u"Changes have not saved. Save Changes and exit?"), 0) << Bed.Dump();
  EXPECT_GE(Bed.RowOf(u"Press 'Y' to save and exit, 'N' to discard and exit, 'ESC' to cancel."), 0);
}

// The first key is read and dropped before the question is asked.
INSTANTIATE_TEST_SUITE_P(Keys, SaveChanges,
                         ::testing::Values(ConfirmCase{"qY", FORM_ACTION_SUBMIT},
                                           ConfirmCase{"qxzy", FORM_ACTION_SUBMIT},
                                           ConfirmCase{"yn", FORM_ACTION_DISCARD},
                                           ConfirmCase{"q{ENTER}N", FORM_ACTION_DISCARD},
                                           ConfirmCase{"q{ESC}", FORM_ACTION_NONE}));

// Action is what the hot key carries and Reported what ShowForm hands back. They differ when the
// question is refused and a later Esc leaves the form. A null Question skips the text checks.
struct HotKeyCase {
  UINT32 Action;
  const char *Keys;
  const char16_t *Question;
  UINT32 Reported;
};

class HotKeyConfirmation : public ::testing::TestWithParam<HotKeyCase> {};

// F10 is bound to the action of the case. Yes ends the form with that action, while N or Esc
// returns to the form, where the script needs one more {ESC} to get out.
TEST_P(HotKeyConfirmation, NamesTheActionsAndWaitsForYOrN) {
  const HotKeyCase &Case = GetParam();
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::CheckBox(1, 2, 0), EFI_IFR_TYPE_BOOLEAN, 0);
  Form.AddHotKey(SCAN_F10, Case.Action, u"F10=Do", 5);
  InputRecord Result = Bed.Show(Form, Case.Keys);
  EXPECT_EQ(Result.Input.Action, Case.Reported);
  if (Case.Question != nullptr) {
    EXPECT_GE(Bed.RowOf(Case.Question), 0) << Bed.Dump();
    EXPECT_GE(Bed.RowOf(u"Press 'Y' to confirm, 'N'/'ESC' to ignore."), 0);
  }
  // DefaultId is filled in only for an action with the default bit; 5 is the id given to AddHotKey
  // above.
  if ((Case.Reported & FORM_ACTION_DEFAULT) != 0) {
    EXPECT_EQ(Result.Input.DefaultId, 5);
  }
}

// In "{F10}{ESC}{ESC}" the first Esc refuses the question and the second exits the form. With
// several bits the names follow the order of kNames, and those after the first use their shorter
// wording, as in "and reset". FORM_ACTION_GOTO needs no confirmation, so F10 alone ends that case.
INSTANTIATE_TEST_SUITE_P(
    Actions, HotKeyConfirmation,
    ::testing::Values(HotKeyCase{FORM_ACTION_SUBMIT, "{F10}xy", u"Save configuration changes?", FORM_ACTION_SUBMIT},
                      HotKeyCase{FORM_ACTION_SUBMIT, "{F10}n{ESC}", nullptr, FORM_ACTION_FORM_EXIT},
                      HotKeyCase{FORM_ACTION_SUBMIT, "{F10}{ESC}{ESC}", nullptr, FORM_ACTION_FORM_EXIT},
                      HotKeyCase{FORM_ACTION_DEFAULT, "{F10}Y", u"Load default configuration?", FORM_ACTION_DEFAULT},
                      HotKeyCase{FORM_ACTION_DISCARD | FORM_ACTION_EXIT, "{F10}y",
                                 u"Discard configuration changes and exit?", FORM_ACTION_DISCARD | FORM_ACTION_EXIT},
                      HotKeyCase{FORM_ACTION_DEFAULT | FORM_ACTION_SUBMIT | FORM_ACTION_RESET, "{F10}y",
                                 u"Load default configuration and save configuration changes and reset?",
                                 FORM_ACTION_DEFAULT | FORM_ACTION_SUBMIT | FORM_ACTION_RESET},
                      HotKeyCase{FORM_ACTION_GOTO, "{F10}", nullptr, FORM_ACTION_GOTO}));

// On 80 columns a line is cut to 76, ending in dots. The box is then 78 wide and starts at (80 -
// 78) / 2 = 1, which puts its side borders in columns 1 and 78.
TEST(DialogSize, LongAndManyLinesStayOnTheScreen) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::CheckBox(1, 2, 0), EFI_IFR_TYPE_BOOLEAN, 0);
  std::u16string Long(200, u'w');
  Form.Form.BrowserStatus = 0x80000003;
  Form.Form.ErrorString = (CHAR16 *)Long.c_str();
  Bed.Show(Form, "{ENTER}");
  int Row = Bed.RowOf(u"www");
  ASSERT_GE(Row, 0) << Bed.Dump();
  std::u16string Line = Bed.Row(Row);
  EXPECT_NE(Line.find(u"w..."), std::u16string::npos) << Bed.Dump();
  EXPECT_EQ(Line.find(u'│'), 1u);
  EXPECT_EQ(Line.rfind(u'│'), 78u);
  // Nothing scrolled: the box's bottom border is still where it was drawn.
  EXPECT_EQ(Bed.Text(Row + 3, 1, 1), u"└");
}

// Answer is the selection the popup must report for the scripted keys.
struct PopupCase {
  const char *Name;
  EFI_HII_POPUP_TYPE Type;
  const char *Keys;
  EFI_HII_POPUP_SELECTION Answer;
};

class Popup : public ::testing::TestWithParam<PopupCase> {};

// The message is string 4. The popup must store its answer through the last argument and leave its
// title and message on the screen for the checks.
TEST_P(Popup, AnswersByLetterOrSelectedButton) {
  const PopupCase &Case = GetParam();
  PainterBed Bed({.Strings = kStrings});
  EFI_HII_POPUP_PROTOCOL *Protocol = &mPrivateData.PopupInterface;
  Bed.Host.Keys(Case.Keys);
  EFI_HII_POPUP_SELECTION Answer = EfiHiiPopupSelectionOk;
  ASSERT_EQ(Protocol->CreatePopup(Protocol, EfiHiiPopupStyleWarning, Case.Type, Bed.Strings, 4, &Answer), EFI_SUCCESS);
  EXPECT_EQ(Answer, Case.Answer) << Case.Name << "\n" << Bed.Dump();
  EXPECT_GE(Bed.RowOf(u"WARNING"), 0);
  EXPECT_GE(Bed.RowOf(u"Do you want the popup?"), 0);
}

// The first button is selected at the start, so Enter alone means Yes. Right twice over two
// buttons comes back to Yes, and Left from the first of three goes round to Cancel. A letter
// counts only if the popup has a button for it: y is ignored by the OK and Cancel popup and by the
// OK popup.
INSTANTIATE_TEST_SUITE_P(
    Types, Popup,
    ::testing::Values(PopupCase{"yes no by letter", EfiHiiPopupTypeYesNo, "xn", EfiHiiPopupSelectionNo},
                      PopupCase{"yes by enter", EfiHiiPopupTypeYesNo, "{ENTER}", EfiHiiPopupSelectionYes},
                      PopupCase{"right", EfiHiiPopupTypeYesNo, "{RIGHT}{ENTER}", EfiHiiPopupSelectionNo},
                      PopupCase{"right wraps", EfiHiiPopupTypeYesNo, "{RIGHT}{RIGHT}{ENTER}", EfiHiiPopupSelectionYes},
                      PopupCase{"left wraps", EfiHiiPopupTypeYesNoCancel, "{LEFT}{ENTER}", EfiHiiPopupSelectionCancel},
                      PopupCase{"cancel letter", EfiHiiPopupTypeOkCancel, "yc", EfiHiiPopupSelectionCancel},
                      PopupCase{"ok letter", EfiHiiPopupTypeOkCancel, "O", EfiHiiPopupSelectionOk},
                      PopupCase{"ok ignores yes", EfiHiiPopupTypeOk, "y{ENTER}", EfiHiiPopupSelectionOk}),
    [](const ::testing::TestParamInfo<PopupCase> &Info) {
      std::string Name = Info.param.Name;
      // "yes no by letter" becomes "yes_no_by_letter", since the test name cannot hold spaces.
      for (char &C : Name) C = isalnum((unsigned char)C) ? C : '_';
      return Name;
    });

// Each bad argument is tried alone, with the others valid, so a refusal can have only one cause.
// The successful call passes a null selection pointer, which shows that the answer is optional.
TEST(PopupScreen, ButtonsAndRefusedArguments) {
  PainterBed Bed({.Strings = kStrings});
  EFI_HII_POPUP_PROTOCOL *Protocol = &mPrivateData.PopupInterface;
  EXPECT_EQ(Protocol->Revision, 1u);
  // The popup types run from 0 to 3, so 4 is the first value out of range.
  EXPECT_EQ(Protocol->CreatePopup(Protocol, EfiHiiPopupStyleInfo, (EFI_HII_POPUP_TYPE)4, Bed.Strings, 4, nullptr),
            EFI_INVALID_PARAMETER);
  // A refused call must return before it draws anything.
  EXPECT_EQ(Bed.RowOf(u"INFO"), -1);
  EXPECT_EQ(Protocol->CreatePopup(Protocol, EfiHiiPopupStyleInfo, EfiHiiPopupTypeOk, nullptr, 4, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Protocol->CreatePopup(Protocol, EfiHiiPopupStyleInfo, EfiHiiPopupTypeOk, Bed.Strings, 0, nullptr),
            EFI_INVALID_PARAMETER);
  // No string has the id 99, so the id is well formed but cannot be looked up.
  EXPECT_EQ(Protocol->CreatePopup(Protocol, EfiHiiPopupStyleInfo, EfiHiiPopupTypeOk, Bed.Strings, 99, nullptr),
            EFI_INVALID_PARAMETER);
  ASSERT_EQ(Protocol->CreatePopup(Protocol, EfiHiiPopupStyleError, EfiHiiPopupTypeYesNo, Bed.Strings, 5, nullptr),
            EFI_SUCCESS);
  int Title = Bed.RowOf(u"ERROR");
  ASSERT_GE(Title, 0) << Bed.Dump();
  EXPECT_EQ(Bed.RowOf(u"Line"), Title + 2);  // five lines split at CR, LF, CRLF and LFCR
  // The five message lines take Title + 2 to Title + 6. One more row parts them from the buttons
  // at Title + 8, so a single extra line break would move this row.
  EXPECT_EQ(Bed.RowOf(u"[ Yes ]"), Title + 8) << Bed.Dump();
  EXPECT_GE(Bed.Find(Title + 8, u"[ No ]"), 0);
}

// Forty message lines are more than the screen has rows. The popup must drop some, show a row of
// dots in their place and keep both borders, which then lie in rows 0 and 23.
TEST(PopupScreen, MoreLinesThanFitShowTheMark) {
  std::map<EFI_STRING_ID, std::u16string> Strings = kStrings;
  std::u16string Many;
  for (int Index = 0; Index < 40; Index++) Many += u"Many\n";
  Strings[6] = Many;
  PainterBed Bed({.Strings = Strings});
  EFI_HII_POPUP_PROTOCOL *Protocol = &mPrivateData.PopupInterface;
  ASSERT_EQ(Protocol->CreatePopup(Protocol, EfiHiiPopupStyleInfo, EfiHiiPopupTypeOk, Bed.Strings, 6, nullptr),
            EFI_SUCCESS);
  EXPECT_GE(Bed.RowOf(u"......"), 0) << Bed.Dump();
  EXPECT_GE(Bed.Find(0, u"┌"), 0) << Bed.Dump();
  EXPECT_GE(Bed.Find(23, u"└"), 0);
}

// Six rows cannot hold five message lines together with the title, the buttons and two borders.
// The box must shrink to rows 0 to 5, keep its title and still take the letter n as an answer.
TEST(PopupScreen, AConsoleOfFewRowsKeepsTheBoxOnIt) {
  PainterBed Bed({.Columns = 40, .Rows = 6, .Strings = kStrings});
  EFI_HII_POPUP_PROTOCOL *Protocol = &mPrivateData.PopupInterface;
  Bed.Host.Keys("n");
  EFI_HII_POPUP_SELECTION Answer = EfiHiiPopupSelectionOk;
  ASSERT_EQ(Protocol->CreatePopup(Protocol, EfiHiiPopupStyleInfo, EfiHiiPopupTypeYesNo, Bed.Strings, 5, &Answer),
            EFI_SUCCESS);
  EXPECT_EQ(Answer, EfiHiiPopupSelectionNo);
  EXPECT_GE(Bed.Find(0, u"┌"), 0) << Bed.Dump();
  EXPECT_GE(Bed.Find(5, u"└"), 0);
  EXPECT_GE(Bed.RowOf(u"INFO"), 0);
}

}  // namespace
}  // namespace formpaintertest
