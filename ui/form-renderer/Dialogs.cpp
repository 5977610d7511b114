// Boxed dialogs: the one drawing routine (ShowKeyDialog), the key wait every editor uses, the
// save-changes question, the hot-key confirmation and the report of a browser status (with the
// counting-down warning).
#include "DisplayStrings.h"
#include "FormPainterInternal.h"
#include "PainterStrings.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"

namespace {

// Consecutive input errors after which the console input counts as broken.
constexpr UINTN kInputErrorLimit = 8;
// Size of the array of cut lines in ShowKeyDialog. Lines past this number are not drawn.
constexpr UINTN kMaxDialogLines = 16;

// Only a to z are changed. Any other character comes back as it is, so an accented letter matches
// just its own case.
CHAR16 UpperCase(CHAR16 Character) {
  return Character >= u'a' && Character <= u'z' ? (CHAR16)(Character - u'a' + u'A') : Character;
}

// Only the first character of Text counts, which lets a translated string name the key. The test
// for an empty text matters because a function key has a UnicodeChar of 0, which would otherwise
// equal the terminator.
BOOLEAN SameLetter(CHAR16 Key, const CHAR16 *Text) {
  return Text != nullptr && Text[0] != 0 && UpperCase(Key) == UpperCase(Text[0]);
}

// A dialog can be asked for before a form has been laid out, when gLayout is still zero. The size
// of the current text mode is then stored in gLayout, so later dialogs find it there. Right and
// bottom are exclusive: 80 columns give 0 to 80.
EFI_SCREEN_DESCRIPTOR DialogScreen() {
  if (gLayout.Screen.RightColumn == 0 || gLayout.Screen.BottomRow == 0) {
    UINTN Columns = 80, Rows = 25;
    gST->ConOut->QueryMode(gST->ConOut, gST->ConOut->Mode->Mode, &Columns, &Rows);
    gLayout.Screen = {0, Columns, 0, Rows};
  }
  return gLayout.Screen;
}

// The WARNING_IF countdown.
struct COUNTDOWN {
  // Signalled by the tick that finds no seconds left; it wakes the key wait in TimedWarning.
  EFI_EVENT Done = nullptr;
  EFI_EVENT Timer = nullptr;
  // Seconds still to be shown. The tick lowers it after drawing, so the first number on the screen
  // is the full time-out.
  UINTN Left = 0;
  const CHAR16 *Text = nullptr;
};

// Timer notification, run at TPL_CALLBACK while TimedWarning waits for a key. With Left at 3 the
// ticks draw 3, 2 and 1, and the fourth stops the timer and signals Done.
VOID EFIAPI CountdownTick(EFI_EVENT Event, VOID *Context) {
  COUNTDOWN *Countdown = (COUNTDOWN *)Context;
  if (Countdown->Left == 0) {
    gBS->SetTimer(Countdown->Timer, TimerCancel, 0);
    gBS->SignalEvent(Countdown->Done);
    return;
  }
  CHAR16 Seconds[24];
  UnicodeBufferPrint(Seconds, sizeof(Seconds), u"%d", Countdown->Left);
  const CHAR16 *Lines[] = {u"", Countdown->Text, PainterString(STR_PRESS_ENTER), u"", Seconds, nullptr};
  // A null key makes ShowKeyDialog draw and return. A wait for input here would block inside the
  // notification.
  ShowKeyDialog(nullptr, Lines);
  Countdown->Left--;
}

// Shows the warning until Enter is pressed, the countdown ends or the console input keeps failing.
// The timer event holds a pointer to the local Countdown, so no path may return while that event
// is open.
VOID TimedWarning(const CHAR16 *Text, UINTN Seconds) {
  COUNTDOWN Countdown;
  Countdown.Left = Seconds;
  Countdown.Text = Text;
  if (EFI_ERROR(gBS->CreateEvent(0, 0, nullptr, nullptr, &Countdown.Done)) ||
      EFI_ERROR(
          gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountdownTick, &Countdown, &Countdown.Timer))) {
    // Done is set here only if it was the timer event that could not be created. Without a timer
    // the warning still appears, but waits for Enter with no countdown.
    if (Countdown.Done != nullptr) {
      gBS->CloseEvent(Countdown.Done);
    }
    ShowDialogUntilEnter(Text);
    return;
  }
  // Timer periods are in units of 100 ns, so 10,000,000 is one second.
  gBS->SetTimer(Countdown.Timer, TimerPeriodic, 10000000);
  // Signalling the timer event by hand draws the first number at once instead of after a second.
  gBS->SignalEvent(Countdown.Timer);
  UINTN Errors = 0;
  for (;;) {
    EFI_INPUT_KEY Key = {};
    EFI_STATUS Status = gST->ConIn->ReadKeyStroke(gST->ConIn, &Key);
    if (!EFI_ERROR(Status)) {
      Errors = 0;
      if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
        break;
      }
      // Other keys are read and dropped. The next read follows at once, so queued keys are used up
      // before the wait.
      continue;
    }
    if (Status != EFI_NOT_READY && ++Errors >= kInputErrorLimit) {
      break;
    }
    EFI_EVENT Events[2] = {Countdown.Done, gST->ConIn->WaitForKey};
    UINTN Index = 0;
    // Index 0 is Done, meaning that the time is up. Index 1 only says that a key may be there, so
    // the loop goes back to read it.
    if (EFI_ERROR(gBS->WaitForEvent(2, Events, &Index)) || Index == 0) {
      break;
    }
  }
  // The timer is closed first, because its notification signals Done and must not run once Done is
  // closed.
  gBS->CloseEvent(Countdown.Timer);
  gBS->CloseEvent(Countdown.Done);
}

// The question of a status and its two answers.
struct STATUS_QUESTION {
  UINT32 Status;
  EFI_STRING_ID Prompt;
  // String whose first letter is the key for FirstAction. SecondKey works the same way.
  EFI_STRING_ID FirstKey;
  UINT32 FirstAction;
  EFI_STRING_ID SecondKey;
  UINT32 SecondAction;
};
// A status listed here is asked as a question and does not close on Enter. In the reconnect row
// the first key is No, although the prompt names Y first; the order of the two keys does not
// affect the result.
constexpr STATUS_QUESTION kQuestions[] = {
    {BROWSER_SUBMIT_FAIL, STR_DISCARD_OR_GOTO, STR_DISCARD_LETTER, FORM_ACTION_DISCARD, STR_GOTO_LETTER,
     FORM_ACTION_GOTO},
    {BROWSER_SUBMIT_FAIL_NO_SUBMIT_IF, STR_DISCARD_OR_CHECK, STR_DISCARD_LETTER, FORM_ACTION_DISCARD, STR_CHECK_LETTER,
     FORM_ACTION_GOTO},
    {BROWSER_RECONNECT_SAVE_CHANGES, STR_SAVE_OR_DISCARD, STR_NO_KEY, FORM_ACTION_DISCARD, STR_YES_KEY,
     FORM_ACTION_GOTO},
};

struct STATUS_TEXT {
  UINT32 Status;
  EFI_STRING_ID Text;
};
// Texts used when neither an op-code nor the form supplies one. A status without a row gets
// STR_BROWSER_ERROR.
constexpr STATUS_TEXT kStatusTexts[] = {
    {BROWSER_SUBMIT_FAIL, STR_SAVE_FAILED},
    {BROWSER_FORM_NOT_FOUND, STR_FORM_NOT_FOUND},
    {BROWSER_FORM_SUPPRESS, STR_FORM_SUPPRESSED},
    {BROWSER_PROTOCOL_NOT_FOUND, STR_DEVICE_PATH_FAILED},
    {BROWSER_SUBMIT_FAIL_NO_SUBMIT_IF, STR_NO_SUBMIT_IF_FAILED},
    {BROWSER_RECONNECT_REQUIRED, STR_RECONNECT_REQUIRED},
    {BROWSER_RECONNECT_FAIL, STR_RECONNECT_FAILED},
    {BROWSER_RECONNECT_SAVE_CHANGES, STR_RECONNECT_SAVE_CHANGES},
};

}  // namespace

// Waits without a time limit for one key. Failed reads and failed waits share one count that is
// not reset within the call, so if both fail in every round, the fourth round reaches the limit of
// 8. EFI_NOT_READY only means that no key is there and is not counted.
EFI_STATUS WaitForKeyStroke(EFI_INPUT_KEY *Key) {
  UINTN Errors = 0;
  for (;;) {
    EFI_STATUS Status = gST->ConIn->ReadKeyStroke(gST->ConIn, Key);
    if (!EFI_ERROR(Status)) {
      return EFI_SUCCESS;
    }
    // A console that keeps failing would otherwise be read for ever.
    if (Status != EFI_NOT_READY && ++Errors >= kInputErrorLimit) {
      return EFI_DEVICE_ERROR;
    }
    UINTN Index = 0;
    if (EFI_ERROR(gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index)) && ++Errors >= kInputErrorLimit) {
      return EFI_DEVICE_ERROR;
    }
  }
}

// Lines ends with a null pointer. With a null Key the box is drawn and left on the screen;
// otherwise the call waits for one key and returns it without judging it, so callers loop and
// redraw until the key suits them.
VOID ShowKeyDialog(EFI_INPUT_KEY *Key, const CHAR16 *const *Lines) {
  EFI_SCREEN_DESCRIPTOR Screen = DialogScreen();
  UINTN ScreenWidth = Screen.RightColumn - Screen.LeftColumn;
  UINTN ScreenRows = Screen.BottomRow - Screen.TopRow;
  // Inner width: the widest line, cut to the screen with room for both borders.
  UINTN MaxWidth = ScreenWidth > 4 ? ScreenWidth - 4 : 1;
  UINTN Count = 0, Width = 0;
  CHAR16 *Shown[kMaxDialogLines] = {};
  UINTN RowsFree = ScreenRows > 2 ? ScreenRows - 2 : 0;
  // The end marker is tested before the limits. On a low screen the last lines are dropped so that
  // both borders still fit.
  for (; Lines[Count] != nullptr && Count < kMaxDialogLines && Count < RowsFree; Count++) {
    Shown[Count] = CutWithEllipsis(Lines[Count], MaxWidth);
    UINTN LineWidth = DisplayColumns(Shown[Count]);
    Width = LineWidth > Width ? LineWidth : Width;
  }
  INT32 SavedAttribute = gST->ConOut->Mode->Attribute;
  BOOLEAN SavedCursor = gST->ConOut->Mode->CursorVisible;
  ConsoleShowCursor(FALSE);
  // Centres the box. With 80 columns and an inner width of 20, Left is (80 - 22) / 2 = 29 and
  // Right is 50.
  UINTN Left = Screen.LeftColumn + (ScreenWidth - (Width + 2)) / 2;
  UINTN Right = Left + Width + 1;
  // With 25 rows and four lines the top border is in row (25 - 4 - 2) / 2 = 9 and the bottom one
  // in row 14. A box as high as the screen starts at its top row.
  UINTN Top = Screen.TopRow + (ScreenRows > Count + 2 ? (ScreenRows - Count - 2) / 2 : 0);
  ConsoleSetAttribute(kAttrPopup);
  PrintCharAt(Left, Top, kBoxDownRight);
  for (UINTN Column = 0; Column < Width; Column++) {
    // Coordinates of -1 carry on from the cursor, so the border continues right after the corner.
    PrintCharAt((UINTN)-1, (UINTN)-1, kBoxHorizontal);
  }
  PrintCharAt((UINTN)-1, (UINTN)-1, kBoxDownLeft);
  for (UINTN Index = 0; Index < Count; Index++) {
    UINTN Row = Top + 1 + Index;
    const CHAR16 *Text = Shown[Index] != nullptr ? Shown[Index] : u"";
    // A leading space is a mark, not text: the line is drawn in kAttrNormal and the space itself
    // is left out.
    BOOLEAN Inverse = Text[0] == u' ';
    if (Inverse) {
      Text++;
    }
    ConsoleSetAttribute(kAttrPopup);
    PrintCharAt(Left, Row, kBoxVertical);
    ConsoleSetAttribute(Inverse ? kAttrNormal : kAttrPopup);
    UINTN LineWidth = DisplayColumns(Text);
    // Splits the free columns around the text. For 5 columns of text in 20, 7 blanks go before it
    // and the text is printed in a field of 13, which also paints over whatever was there.
    UINTN Before = (Width - LineWidth) / 2;
    PrintStringAt(Before, Left + 1, Row, u"");
    PrintStringAt(Width - Before, Left + 1 + Before, Row, Text);
    ConsoleSetAttribute(kAttrPopup);
    PrintCharAt(Right, Row, kBoxVertical);
  }
  PrintCharAt(Left, Top + Count + 1, kBoxUpRight);
  for (UINTN Column = 0; Column < Width; Column++) {
    PrintCharAt((UINTN)-1, (UINTN)-1, kBoxHorizontal);
  }
  PrintCharAt((UINTN)-1, (UINTN)-1, kBoxUpLeft);
  for (UINTN Index = 0; Index < Count; Index++) {
    FreeIfSet(Shown[Index]);
  }
  if (Key != nullptr && EFI_ERROR(WaitForKeyStroke(Key))) {
    // A broken console input answers Esc and Enter at once, which ends every dialog.
    Key->ScanCode = SCAN_ESC;
    // No single real key sets both values, so a caller can tell this answer from a pressed Esc, as
    // ProcessBrowserStatus does.
    Key->UnicodeChar = CHAR_CARRIAGE_RETURN;
  }
  ConsoleSetAttribute((UINTN)SavedAttribute);
  ConsoleShowCursor(SavedCursor);
}

// Keys other than Enter redraw the box. A failed console input also ends the loop, as it is
// answered with a carriage return.
VOID ShowDialogUntilEnter(const CHAR16 *Text) {
  const CHAR16 *Lines[] = {u"", Text, PainterString(STR_PRESS_ENTER), u"", nullptr};
  EFI_INPUT_KEY Key = {};
  do {
    ShowKeyDialog(&Key, Lines);
  } while (Key.UnicodeChar != CHAR_CARRIAGE_RETURN);
}

UINTN EFIAPI ConfirmDataChanges() {
  mDisplayBusy++;
  EFI_INPUT_KEY Key = {};
  gST->ConIn->ReadKeyStroke(gST->ConIn, &Key);  // a key typed ahead is dropped
  const CHAR16 *Lines[] = {u"", DisplayString(STR_CHANGES_NOT_SAVED), DisplayString(STR_SAVE_OR_DISCARD_AND_EXIT), u"",
                           nullptr};
  UINTN Answer = FORM_ACTION_NONE;
  for (;;) {
    ShowKeyDialog(&Key, Lines);
    // Esc is tested first, so a failed console input cancels and neither saves nor discards the
    // changes.
    if (Key.ScanCode == SCAN_ESC) {
      Answer = FORM_ACTION_NONE;
      break;
    }
    if (SameLetter(Key.UnicodeChar, DisplayString(STR_NO_LETTER))) {
      Answer = FORM_ACTION_DISCARD;
      break;
    }
    if (SameLetter(Key.UnicodeChar, DisplayString(STR_YES_LETTER))) {
      Answer = FORM_ACTION_SUBMIT;
      break;
    }
  }
  mDisplayBusy--;
  return Answer;
}

// Joins the names of the set bits into one question. Default and submit together give "Load
// default configuration and save configuration changes?". Returns TRUE for Yes; a failed console
// input counts as Esc and so as a refusal.
BOOLEAN ConfirmHotKeyAction(UINT32 Action) {
  struct ACTION_NAME {
    UINT32 Bit;
    EFI_STRING_ID First, Later;
  };
  // The table order is the order in the sentence. Discard comes first and can never follow another
  // name, so both of its strings are the same.
  static const ACTION_NAME kNames[] = {
      {FORM_ACTION_DISCARD, STR_CONFIRM_DISCARD, STR_CONFIRM_DISCARD},
      {FORM_ACTION_DEFAULT, STR_CONFIRM_DEFAULT, STR_CONFIRM_DEFAULT_LATER},
      {FORM_ACTION_SUBMIT, STR_CONFIRM_SUBMIT, STR_CONFIRM_SUBMIT_LATER},
      {FORM_ACTION_RESET, STR_CONFIRM_RESET, STR_CONFIRM_RESET_LATER},
      {FORM_ACTION_EXIT, STR_CONFIRM_EXIT, STR_CONFIRM_EXIT_LATER},
  };
  CHAR16 Question[512] = {};
  BOOLEAN First = TRUE;
  for (const ACTION_NAME &Name : kNames) {
    if ((Action & Name.Bit) == 0) {
      continue;
    }
    if (!First) {
      StrAppendSafe(Question, 512, PainterString(STR_JOIN_AND));
    }
    StrAppendSafe(Question, 512, PainterString(First ? Name.First : Name.Later));
    First = FALSE;
  }
  StrAppendSafe(Question, 512, PainterString(STR_QUESTION_MARK));
  const CHAR16 *Lines[] = {u"", Question, PainterString(STR_CONFIRM_OR_IGNORE), u"", nullptr};
  for (;;) {
    EFI_INPUT_KEY Key = {};
    ShowKeyDialog(&Key, Lines);
    if (SameLetter(Key.UnicodeChar, PainterString(STR_YES_KEY))) {
      return TRUE;
    }
    if (Key.ScanCode == SCAN_ESC || SameLetter(Key.UnicodeChar, PainterString(STR_NO_KEY))) {
      return FALSE;
    }
  }
}

// The text comes from the matching op-code, else from the form's ErrorString, else from the
// tables. A question writes its answer to gUserInput, so ShowForm must have set that pointer
// first.
VOID ProcessBrowserStatus(FORM_DISPLAY_FORM *Form) {
  UINT32 Status = Form->BrowserStatus;
  if (Status == BROWSER_SUCCESS) {
    return;
  }
  CHAR16 *Fetched = nullptr;
  UINTN Timeout = 0;
  // The op-code is read only from a statement that carries the right signature.
  const EFI_IFR_OP_HEADER *OpCode =
      Form->FocusStatement != nullptr && Form->FocusStatement->Signature == FORM_DISPLAY_STATEMENT_SIGNATURE
          ? Form->FocusStatement->OpCode
          : nullptr;
  UINT8 Wanted = Status == BROWSER_WARNING_IF        ? kOpWarningIf
                 : Status == BROWSER_NO_SUBMIT_IF    ? kOpNoSubmitIf
                 : Status == BROWSER_INCONSISTENT_IF ? kOpInconsistentIf
                                                     : 0;
  if (Wanted != 0 && OpCode != nullptr && OpCode->OpCode == Wanted) {
    // The string id follows the two-byte op-code header. A warning has its time-out in the byte
    // after the id, at offset 4.
    EFI_STRING_ID Id = OpCodeField16(OpCode, 2);
    if (Id != 0) {
      Fetched = GetToken(Id, Form->HiiHandle);
      if (Wanted == kOpWarningIf) {
        Timeout = OpCodeField8(OpCode, 4);
      }
    }
  }
  // Only Fetched is owned here; the other sources of Text are borrowed. That is why Fetched is
  // freed at the end and not Text.
  const CHAR16 *Text = Fetched;
  if (Text == nullptr) {
    Text = Form->ErrorString;
  }
  if (Text == nullptr) {
    Text = PainterString(STR_BROWSER_ERROR);
    for (const STATUS_TEXT &Entry : kStatusTexts) {
      if (Entry.Status == Status) {
        Text = PainterString(Entry.Text);
      }
    }
  }
  const STATUS_QUESTION *Question = nullptr;
  for (const STATUS_QUESTION &Entry : kQuestions) {
    if (Entry.Status == Status) {
      Question = &Entry;
    }
  }
  if (Question != nullptr) {
    const CHAR16 *Lines[] = {u"", Text, PainterString(Question->Prompt), u"", nullptr};
    for (;;) {
      EFI_INPUT_KEY Key = {};
      ShowKeyDialog(&Key, Lines);
      if (SameLetter(Key.UnicodeChar, PainterString(Question->FirstKey))) {
        gUserInput->Action = Question->FirstAction;
        break;
      }
      if (SameLetter(Key.UnicodeChar, PainterString(Question->SecondKey))) {
        gUserInput->Action = Question->SecondAction;
        break;
      }
      // Action keeps the 0 that ShowForm stored. A pressed Esc has no carriage return with it and
      // only asks again.
      if (Key.ScanCode == SCAN_ESC && Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
        break;  // the console input failed
      }
    }
  } else if (Timeout != 0) {
    TimedWarning(Text, Timeout);
  } else {
    const CHAR16 *Lines[] = {u"", Text, PainterString(STR_PRESS_ENTER), u"", nullptr};
    EFI_INPUT_KEY Key = {};
    do {
      ShowKeyDialog(&Key, Lines);
    } while (Key.UnicodeChar != CHAR_CARRIAGE_RETURN);
  }
  // Text may point to this string, so it is freed only after the last dialog has been drawn.
  FreeIfSet(Fetched);
}
