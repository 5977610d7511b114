// ShowForm: the layout, the rows of the form, the highlight kept across calls, the key map and
// the state machine that ends with one user action for the browser.
#include "FormPainterInternal.h"
#include "HighlightMoves.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"

// Describes the highlighted row and the top row of the last painted screen. Rows are freed when
// ShowForm returns, so they are described by question id or by a copy of their op-code, never by
// pointer.
HIGHLIGHT_MENU_INFO gHighligthMenuInfo = {};

namespace {

// The last form shown.
struct LAST_FORM {
  // Handle and form set GUID decide together whether the next form belongs to the same form set.
  EFI_HII_HANDLE HiiHandle;
  EFI_GUID FormSetGuid;
  EFI_FORM_ID FormId;
  // FALSE forces the next RunForm to blank the statement area, whatever the other fields hold.
  BOOLEAN Valid;
};
LAST_FORM mLastForm = {};

// What a key or the refresh event asks of RunForm. kOpNone keeps it reading keys without a
// repaint.
enum SCREEN_OPERATION {
  kOpNone,
  kOpSelect,
  kOpUp,
  kOpDown,
  kOpLeft,
  kOpRight,
  kOpReset,
  kOpPageUp,
  kOpPageDown,
  kOpHotKey,
  kOpAdjust,
  kOpRefresh,
};

// A modal form has no help column or frame and takes neither Esc nor hot keys.
BOOLEAN IsModal(FORM_DISPLAY_FORM *Form) { return (Form->Attribute & HII_DISPLAY_MODAL) != 0; }

// A question id of 0 means that the op-code is not a question and must be recognised by its bytes.
BOOLEAN IsQuestion(const EFI_IFR_OP_HEADER *OpCode) { return QuestionIdOf(OpCode) != 0; }

// Lengths are compared first, so MemCompare does not read past the shorter op-code. Two separate
// statements with equal bytes count as the same here, which is why an index is kept beside the
// bytes.
BOOLEAN SameOpCode(const EFI_IFR_OP_HEADER *A, const EFI_IFR_OP_HEADER *B) {
  return A != nullptr && B != nullptr && A->Length == B->Length && MemCompare(A, B, A->Length) == 0;
}

// How many units before Unit carry the same op-code bytes.
UINTN IndexAmongIdentical(PAINTER_ROW *Unit) {
  UINTN Index = 0;
  // If three text rows have equal op-codes, the third gets index 2. FindRemembered counts in the
  // same order.
  for (PAINTER_ROW *Other = FirstUnit(); Other != nullptr && Other != Unit; Other = NextUnit(Other)) {
    if (SameOpCode(Other->Statement->OpCode, Unit->Statement->OpCode)) {
      Index++;
    }
  }
  return Index;
}

// Stores one of two descriptions: the id for a question, or else a copy of the op-code bytes plus
// the index among equal ones. The old copy is freed and the outputs cleared first, so a null row
// leaves an empty record. The caller owns the new copy until the next Remember or
// HighlightRecordRelease.
VOID Remember(PAINTER_ROW *Row, EFI_QUESTION_ID *QuestionId, EFI_IFR_OP_HEADER **OpCode, UINTN *Index) {
  FreeIfSet(*OpCode);
  *OpCode = nullptr;
  *QuestionId = 0;
  *Index = 0;
  if (Row == nullptr) {
    return;
  }
  const EFI_IFR_OP_HEADER *Code = Row->Statement->OpCode;
  if (IsQuestion(Code)) {
    *QuestionId = QuestionIdOf(Code);
    return;
  }
  *OpCode = (EFI_IFR_OP_HEADER *)PoolAllocateCopy(Code->Length, Code);
  *Index = IndexAmongIdentical(FirstField(Row));
}

// Searches the rows of the present form, which may have been rebuilt since the record was made. An
// id takes precedence over the op-code bytes. An empty record, with id 0 and no op-code, matches
// no row.
PAINTER_ROW *FindRemembered(EFI_QUESTION_ID QuestionId, const EFI_IFR_OP_HEADER *OpCode, UINTN Index) {
  UINTN Seen = 0;
  for (PAINTER_ROW *Unit = FirstUnit(); Unit != nullptr; Unit = NextUnit(Unit)) {
    const EFI_IFR_OP_HEADER *Code = Unit->Statement->OpCode;
    if (QuestionId != 0) {
      if (IsQuestion(Code) && QuestionIdOf(Code) == QuestionId) {
        return Unit;
      }
    } else if (OpCode != nullptr && SameOpCode(Code, OpCode)) {
      // Counts the rows with equal bytes; with Index 2 the third one is returned.
      if (Seen++ == Index) {
        return Unit;
      }
    }
  }
  return nullptr;
}

// The fields of a date or time are neighbouring rows of one statement, numbered by Sequence.
// Starting at field 0, a Sequence of 2 takes two steps. The walk stops early at the end of the
// list or at another statement, so the result still belongs to the unit.
PAINTER_ROW *FieldOf(PAINTER_ROW *Unit, UINTN Sequence) {
  PAINTER_ROW *Field = Unit;
  while (Field != nullptr && Field->Sequence < Sequence && IsDateOrTime(Field)) {
    LIST_NODE *Link = GetNodeAfter(&gMenuOption, &Field->Link);
    if (Link == nullptr || IsListEnd(&gMenuOption, Link)) {
      break;
    }
    PAINTER_ROW *After = PainterRowOf(Link);
    if (After->Statement != Field->Statement) {
      break;
    }
    Field = After;
  }
  return Field;
}

// Called after each successful paint, so the record matches what is on the screen however the loop
// ends.
VOID RecordHighlight(FORM_DISPLAY_FORM *Form, const SCREEN_POSITION &Position) {
  gHighligthMenuInfo.HiiHandle = Form->HiiHandle;
  gHighligthMenuInfo.FormId = Form->FormId;
  Remember(Position.Highlight, &gHighligthMenuInfo.HLTQuestionId, &gHighligthMenuInfo.HLTOpCode,
           &gHighligthMenuInfo.HLTIndex);
  // Remember counts whole units, so the field within a date or time is kept separately.
  gHighligthMenuInfo.HLTSequence = Position.Highlight != nullptr ? Position.Highlight->Sequence : 0;
  Remember(Position.Top, &gHighligthMenuInfo.TOSQuestionId, &gHighligthMenuInfo.TOSOpCode,
           &gHighligthMenuInfo.TOSIndex);
  gHighligthMenuInfo.TOSSkip = Position.Skip;
}

// A form id is unique only within its form set, so the handle has to match as well.
BOOLEAN SameRememberedForm(FORM_DISPLAY_FORM *Form) {
  return gHighligthMenuInfo.HiiHandle == Form->HiiHandle && gHighligthMenuInfo.FormId == Form->FormId;
}

// The saved highlight and top of the screen, when they can be found again.
BOOLEAN RestoreSaved(SCREEN_POSITION *Position) {
  PAINTER_ROW *Highlight =
      FindRemembered(gHighligthMenuInfo.HLTQuestionId, gHighligthMenuInfo.HLTOpCode, gHighligthMenuInfo.HLTIndex);
  if (Highlight == nullptr) {
    // Position is still untouched here, so the caller can go on with its other choices.
    return FALSE;
  }
  Position->Highlight = FieldOf(Highlight, gHighligthMenuInfo.HLTSequence);
  PAINTER_ROW *Top =
      FindRemembered(gHighligthMenuInfo.TOSQuestionId, gHighligthMenuInfo.TOSOpCode, gHighligthMenuInfo.TOSIndex);
  UINTN Rows = OptionRows();
  // The old scroll position is used only if the highlighted unit fits on the screen whole. With a
  // top row of 12 and 15 rows, a unit that ends at row 22 passes, since 22 <= 27. With 8 rows the
  // limit is 20, and PlaceTopAbove picks a new top.
  if (Top != nullptr && Top->VirtualRow <= Highlight->VirtualRow) {
    UINTN TopRow = Top->VirtualRow + gHighligthMenuInfo.TOSSkip;
    UINTN HighlightEnd = Highlight->VirtualRow + UnitHeight(Highlight);
    if (HighlightEnd > TopRow && HighlightEnd <= TopRow + Rows) {
      SetTopRow(Position, TopRow);
      return TRUE;
    }
  }
  PlaceTopAbove(Position, Highlight);
  return TRUE;
}

// Tries the saved position after a refresh, then the statement the browser wants in focus, then
// the first suitable row of the first screen. A form without rows leaves the highlight null.
VOID ChooseInitialHighlight(FORM_DISPLAY_FORM *Form, SCREEN_POSITION *Position) {
  Position->Top = FirstUnit();
  Position->Skip = 0;
  Position->Highlight = nullptr;
  if (Position->Top == nullptr) {
    return;
  }
  if (gKeepHighlight && SameRememberedForm(Form) && RestoreSaved(Position)) {
    return;
  }
  if (Form->FocusStatement != nullptr) {
    PAINTER_ROW *Focus = nullptr;
    for (PAINTER_ROW *Unit = FirstUnit(); Unit != nullptr; Unit = NextUnit(Unit)) {
      if (Unit->Statement == Form->FocusStatement) {
        Focus = Unit;
        break;
      }
    }
    if (Focus != nullptr) {
      // If the focus is on the row that was highlighted last, restoring the record also brings
      // back the scroll position and the date or time field, which Focus alone does not hold.
      BOOLEAN Saved =
          SameRememberedForm(Form) && FindRemembered(gHighligthMenuInfo.HLTQuestionId, gHighligthMenuInfo.HLTOpCode,
                                                     gHighligthMenuInfo.HLTIndex) == Focus;
      if (Saved && RestoreSaved(Position)) {
        return;
      }
      Position->Highlight = Focus;
      PlaceTopAbove(Position, Focus);
      return;
    }
  }
  Position->Highlight = FirstScreenHighlight();
}

// Nesting moves only the prompt, so the values stay in line. With Left at 0 and a prompt width of
// 30, a plain prompt starts at 3, a nested one at 5 and both values at 33.
VOID AssignColumns(PAINTER_ROW *Row) {
  UINTN Left = gLayout.Statements.LeftColumn;
  UINTN Skip = IsModal(gFormData) ? gLayout.ModalSkipColumn : 0;
  Row->Col = Left + 3 + Skip + (Row->Nested ? 2 : 0);
  Row->ValueCol = Left + 3 + gLayout.PromptWidth + Skip;
}

// Paints every option from the top of the screen; an error of a value text ends the call.
EFI_STATUS PaintStatements(FORM_DISPLAY_FORM *Form, const SCREEN_POSITION &Position) {
  const EFI_SCREEN_DESCRIPTOR &Area = gLayout.Statements;
  BOOLEAN Modal = IsModal(Form);
  UINTN Skip = Modal ? gLayout.ModalSkipColumn : 0;
  UINTN Left = Area.LeftColumn + Skip;
  // A modal form is narrowed on both sides and uses the help column's space. The comparison keeps
  // the unsigned subtraction from wrapping round on a narrow area.
  UINTN Right = Modal ? (Area.RightColumn > Skip ? Area.RightColumn - Skip : Area.RightColumn)
                      : Area.RightColumn - gLayout.HelpWidth;
  UINTN ArrowColumn = Area.LeftColumn + gLayout.PromptWidth + gLayout.OptionWidth + 1;
  BlankArea(Left, Modal ? Right : Area.RightColumn, Area.TopRow, Area.TopRow, kAttrField);
  BlankArea(Left, Right, Area.TopRow + 1, Area.BottomRow - 1, kAttrField);
  UINTN Rows = OptionRows();
  // TopRow counts rows of the whole form, not of the screen. Skip is the number of rows of the top
  // unit that are scrolled off.
  UINTN TopRow = Position.Top != nullptr ? Position.Top->VirtualRow + Position.Skip : 0;
  if (TopRow > 0) {
    ConsoleSetAttribute(kAttrArrow);
    PrintCharAt(ArrowColumn, Area.TopRow, kArrowUp);
  }
  for (PAINTER_ROW *Unit = Position.Top; Unit != nullptr; Unit = NextUnit(Unit)) {
    if (Unit->VirtualRow >= TopRow + Rows) {
      break;
    }
    // Only the top unit can be partly scrolled off; the units after it start with their first row.
    UINTN UnitSkip = Unit == Position.Top ? Position.Skip : 0;
    // If the top unit starts at virtual row 10 with 2 rows skipped, TopRow is 12. That unit is
    // painted in the first option row, and a unit at virtual row 14 two rows below it.
    UINTN ScreenRow = Area.TopRow + 1 + (Unit->VirtualRow + UnitSkip - TopRow);
    PAINTER_ROW *Last = LastField(Unit);
    // The fields of a date or time are painted in turn, starting on the same screen row.
    for (PAINTER_ROW *Field = Unit;;) {
      AssignColumns(Field);
      Field->Row = ScreenRow;
      UINTN Used = 0;
      // A row can hold the highlight without being selectable. It is then painted like any other
      // row.
      BOOLEAN Highlight = Field == Position.Highlight && IsSelectable(Field);
      EFI_STATUS Status = PaintOption(Field, Highlight, UnitSkip, &Used);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (Field == Last) {
        break;
      }
      Field = PainterRowOf(GetNodeAfter(&gMenuOption, &Field->Link));
    }
  }
  // More rows follow below the screen, so the down arrow is shown.
  if (TotalRows() > TopRow + Rows) {
    ConsoleSetAttribute(kAttrArrow);
    PrintCharAt(ArrowColumn, Area.BottomRow - 1, kArrowDown);
  }
  return EFI_SUCCESS;
}

// The first hot key with this scan code is taken; entries without key data are passed over.
FORM_DISPLAY_HOTKEY *HotKeyForScan(FORM_DISPLAY_FORM *Form, UINT16 ScanCode) {
  for (LIST_NODE *Link = GetFirstNode(&Form->HotKeys); !IsListEnd(&Form->HotKeys, Link);
       Link = GetNodeAfter(&Form->HotKeys, Link)) {
    FORM_DISPLAY_HOTKEY *HotKey = HotKeyOf(Link);
    if (HotKey != nullptr && HotKey->KeyData != nullptr && HotKey->KeyData->ScanCode == ScanCode) {
      return HotKey;
    }
  }
  return nullptr;
}

// A key, or the refresh event (EFI_TIMEOUT); EFI_DEVICE_ERROR when the input keeps failing.
EFI_STATUS ReadKeyOrRefresh(FORM_DISPLAY_FORM *Form, EFI_INPUT_KEY *Key) {
  UINTN Errors = 0;
  for (;;) {
    EFI_STATUS Status = gST->ConIn->ReadKeyStroke(gST->ConIn, Key);
    if (!EFI_ERROR(Status)) {
      return EFI_SUCCESS;
    }
    // EFI_NOT_READY is the normal state with no key waiting and is not counted. Failed waits add
    // to the same count, so an input that keeps failing ends the form instead of looping for ever.
    if (Status != EFI_NOT_READY && ++Errors >= 8) {
      return EFI_DEVICE_ERROR;
    }
    EFI_EVENT Events[2] = {gST->ConIn->WaitForKey, Form->FormRefreshEvent};
    // A form without a refresh event waits for the key alone, so the null event is not handed to
    // WaitForEvent.
    UINTN Count = Form->FormRefreshEvent != nullptr ? 2 : 1;
    UINTN Index = 0;
    if (EFI_ERROR(gBS->WaitForEvent(Count, Events, &Index))) {
      if (++Errors >= 8) {
        return EFI_DEVICE_ERROR;
      }
      continue;
    }
    // Index 0 means that a key may be there, and the loop reads it in the next round.
    if (Index == 1) {
      return EFI_TIMEOUT;
    }
  }
}

// Scan codes are looked at first, and characters only when there is no scan code. Some keys act
// right here: D and U page the help and return kOpNone, so no repaint follows. HotKey is set only
// on the path that looks one up.
SCREEN_OPERATION MapKey(FORM_DISPLAY_FORM *Form, const EFI_INPUT_KEY &Key, PAINTER_ROW *Highlight,
                        FORM_DISPLAY_HOTKEY **HotKey) {
  BOOLEAN Modal = IsModal(Form);
  switch (Key.ScanCode) {
    case SCAN_UP:
      return kOpUp;
    case SCAN_DOWN:
      return kOpDown;
    case SCAN_PAGE_UP:
      return kOpPageUp;
    case SCAN_PAGE_DOWN:
      return kOpPageDown;
    case SCAN_ESC:
      // A modal form can be left only by choosing something on it.
      return Modal ? kOpNone : kOpReset;
    case SCAN_LEFT:
      return kOpLeft;
    case SCAN_RIGHT:
      return kOpRight;
    case SCAN_NULL:
      break;
    default:
      if (Modal) {
        return kOpNone;
      }
      *HotKey = HotKeyForScan(Form, Key.ScanCode);
      return *HotKey != nullptr ? kOpHotKey : kOpNone;
  }
  // Only a selectable highlight (not a subtitle, grey or read-only row) is edited or chosen.
  BOOLEAN Usable = Highlight != nullptr && IsSelectable(Highlight);
  switch (Key.UnicodeChar) {
    case CHAR_CARRIAGE_RETURN:
      return Usable ? kOpSelect : kOpNone;
    case u' ':
      // The space bar works for check boxes only; other questions need Enter.
      return Usable && Highlight->Statement->OpCode->OpCode == kOpCheckBox ? kOpSelect : kOpNone;
    case u'^':
      return kOpUp;
    case u'V':
    case u'v':
      return kOpDown;
    case u'D':
    case u'd':
      if (!Modal) {
        HelpPage(1);
      }
      return kOpNone;
    case u'U':
    case u'u':
      if (!Modal) {
        HelpPage(-1);
      }
      return kOpNone;
    case u'+':
    case u'-':
      if (Usable && StatementAdjustable(Highlight->Statement)) {
        // kOpAdjust does not say which key it was, so the direction is left in gPendingAdjust.
        gPendingAdjust = Key.UnicodeChar == u'+' ? 3 : 4;
        return kOpAdjust;
      }
      return kOpNone;
    default:
      return kOpNone;
  }
}

VOID RememberLastForm(FORM_DISPLAY_FORM *Form) {
  mLastForm.HiiHandle = Form->HiiHandle;
  mLastForm.FormSetGuid = Form->FormSetGuid;
  mLastForm.FormId = Form->FormId;
  mLastForm.Valid = TRUE;
}

VOID PaintScreenFrame(FORM_DISPLAY_FORM *Form) {
  if (IsModal(Form)) {
    ConsoleSetAttribute(kAttrNormal);
    gST->ConOut->ClearScreen(gST->ConOut);
    // gRepaintAll is left as it is, so a full repaint asked for earlier is still done for the next
    // form that is not modal.
    return;
  }
  if (gRepaintAll) {
    ConsoleSetAttribute(kAttrNormal);
    gST->ConOut->ClearScreen(gST->ConOut);
    ConsoleSetAttribute(0x00);
    gST->ConOut->ClearScreen(gST->ConOut);
    gRepaintAll = FALSE;
    mLastForm.Valid = FALSE;  // the statement area is cleared below as for a new form set
  }
  if (gLayout.FormClass == kFormClassFrontPage) {
    PaintBanner(Form);
  } else {
    PaintFrame(Form);
  }
}

// Builds the rows, paints them and handles keys until one of them gives the browser something to
// do. Each round paints first, so a move, a refused question or a failed edit needs no repaint of
// its own.
EFI_STATUS RunForm(FORM_DISPLAY_FORM *Form) {
  EFI_STATUS Status = BuildMenuOptions(Form);
  if (EFI_ERROR(Status)) {
    // A failed build may have left rows behind, so the list is emptied before returning.
    FreeMenuOptions();
    return Status;
  }
  // Initialization: another form set gets a fresh statement area.
  if (!mLastForm.Valid || mLastForm.HiiHandle != Form->HiiHandle ||
      !CompareGuid(&mLastForm.FormSetGuid, &Form->FormSetGuid)) {
    BlankArea(gLayout.Statements.LeftColumn, gLayout.Statements.RightColumn, gLayout.Statements.TopRow,
              gLayout.Statements.BottomRow - 1, kAttrField);
  }
  SCREEN_POSITION Position = {};
  ChooseInitialHighlight(Form, &Position);
  // The flag applies to one call only. It has to be cleared after ChooseInitialHighlight has read
  // it and before the loop, where a refresh may set it for the next call.
  gKeepHighlight = FALSE;
  gUserInput->SelectedStatement = Position.Highlight != nullptr ? Position.Highlight->Statement : nullptr;
  BOOLEAN Modal = IsModal(Form);
  EFI_STATUS Result = EFI_SUCCESS;
  for (BOOLEAN Done = FALSE; !Done;) {
    // Repaint, RefreshHighlight, UpdateHelp.
    Status = PaintStatements(Form, Position);
    if (EFI_ERROR(Status)) {
      // The flag was cleared before the loop, so if it is set here, something since then has asked
      // for the highlight to be kept. EFI_NOT_FOUND then ends the form without an error.
      Result = Status == EFI_NOT_FOUND && gKeepHighlight ? EFI_SUCCESS : Status;
      break;
    }
    RecordHighlight(Form, Position);
    gUserInput->SelectedStatement = Position.Highlight != nullptr ? Position.Highlight->Statement : nullptr;
    DisplayKeyHelpBar(Form, Position.Highlight != nullptr ? Position.Highlight->Statement : nullptr, FALSE);
    if (!Modal) {
      PaintHelp(Position.Highlight);
    }
    // ReadKey and ScreenOperation.
    SCREEN_OPERATION Operation = kOpNone;
    FORM_DISPLAY_HOTKEY *HotKey = nullptr;
    // Keys that mean nothing are read past here without painting the screen again.
    while (Operation == kOpNone) {
      EFI_INPUT_KEY Key = {};
      Status = ReadKeyOrRefresh(Form, &Key);
      if (Status == EFI_TIMEOUT) {
        Operation = kOpRefresh;
        break;
      }
      if (EFI_ERROR(Status)) {
        Result = Status;
        Done = TRUE;
        break;
      }
      Operation = MapKey(Form, Key, Position.Highlight, &HotKey);
      if (Position.Highlight == nullptr && Operation != kOpReset && Operation != kOpHotKey) {
        Operation = kOpNone;  // an empty list takes only Esc and hot keys
      }
    }
    if (Done) {
      break;
    }
    PAINTER_ROW *Highlight = Position.Highlight;
    switch (Operation) {
      case kOpRefresh:
        // The browser gets no action. The kept highlight lets its next ShowForm call return to the
        // same row and scroll position.
        gUserInput->Action = FORM_ACTION_NONE;
        gKeepHighlight = TRUE;
        Done = TRUE;
        break;
      case kOpReset:
        // The front page cannot be left with Esc; the key only causes a repaint.
        if (gLayout.FormClass != kFormClassFrontPage) {
          gUserInput->Action = FORM_ACTION_FORM_EXIT;
          Done = TRUE;
        }
        break;
      case kOpUp:
      case kOpDown:
      case kOpPageDown:
      case kOpPageUp: {
        BOOLEAN ClearMark = TRUE;
        if (Operation == kOpUp) {
          MoveUp(&Position);
        } else if (Operation == kOpDown) {
          MoveDown(&Position);
        } else if (Operation == kOpPageDown) {
          MovePageDown(&Position);
        } else {
          // MovePageUp decides by its result whether the input error mark goes away. The other
          // moves clear it in every case.
          ClearMark = MovePageUp(&Position);
        }
        if (ClearMark) {
          SetStatusMark(kMarkInputError, FALSE);
        }
        break;
      }
      case kOpLeft:
      case kOpRight:
        if (Highlight != nullptr && IsDateOrTime(Highlight)) {
          LIST_NODE *Link = Operation == kOpLeft ? GetNodeBefore(&gMenuOption, &Highlight->Link)
                                                 : GetNodeAfter(&gMenuOption, &Highlight->Link);
          // Fields have Sequence 0 to 2. Left from 0 and Right from 2 stay put, so these keys
          // never move into another statement.
          BOOLEAN Inside = Operation == kOpLeft ? Highlight->Sequence > 0 : Highlight->Sequence < 2;
          if (Inside && Link != &gMenuOption) {
            Position.Highlight = PainterRowOf(Link);
          }
        }
        break;
      case kOpSelect: {
        UINT8 OpCode = Highlight->Statement->OpCode->OpCode;
        // This leaves only the switch: Enter on a text row changes nothing and the form stays
        // open.
        if (OpCode == kOpText) {
          break;
        }
        gUserInput->SelectedStatement = Highlight->Statement;
        // These statements have no value to edit, so the selection alone is the result for the
        // browser.
        if (OpCode == kOpAction || OpCode == kOpResetButton || OpCode == kOpRef) {
          Done = TRUE;
          break;
        }
        DisplayKeyHelpBar(Form, Highlight->Statement, TRUE);
        CHAR16 *Unused = nullptr;
        // Called with TRUE, this runs the editor of the question, and the new value is left for
        // the browser. The string it may return is not needed and is freed.
        Status = BuildOptionString(Highlight, TRUE, &Unused, FALSE);
        FreeIfSet(Unused);
        if (!EFI_ERROR(Status)) {
          Done = TRUE;
        } else {
          // A cancelled or failed edit must not leave an action behind, as the form goes on and
          // may end later for another reason.
          gUserInput->Action = 0;
          DisplayKeyHelpBar(Form, Highlight->Statement, FALSE);
        }
        break;
      }
      case kOpAdjust: {
        gUserInput->SelectedStatement = Highlight->Statement;
        Status = ReadNumericInput(Highlight);
        // If no value was read, the form stays open and is painted again.
        Done = !EFI_ERROR(Status);
        break;
      }
      case kOpHotKey:
        // An action with no bit in this mask is carried out without asking. After a refusal the
        // loop paints the form over the dialog.
        if ((HotKey->Action & 0x1F) == 0 || ConfirmHotKeyAction(HotKey->Action)) {
          gUserInput->Action = HotKey->Action;
          if ((HotKey->Action & FORM_ACTION_DEFAULT) != 0) {
            gUserInput->DefaultId = HotKey->DefaultId;
          }
          Done = TRUE;
        }
        break;
      default:
        break;
    }
  }
  // Exit.
  ConsoleSetAttribute(kAttrNormal);
  FreeHelp();
  RememberLastForm(Form);
  // Position points into these rows, so they go last. The highlight record survives because it
  // holds copies.
  FreeMenuOptions();
  return Result;
}

}  // namespace

// The record is cleared after its copies are freed, so a second call finds null pointers and frees
// nothing twice.
VOID HighlightRecordRelease() {
  FreeIfSet(gHighligthMenuInfo.HLTOpCode);
  FreeIfSet(gHighligthMenuInfo.TOSOpCode);
  gHighligthMenuInfo = {};
}

// With Valid back at FALSE the next form is treated as coming from a new form set, and its
// statement area is blanked.
VOID LastFormForget() { mLastForm = {}; }

// Shows a status dialog or the form itself, never both in one call. The outcome goes into
// UserInputData, while the return value reports only whether the display worked.
EFI_STATUS EFIAPI ShowForm(FORM_DISPLAY_FORM *FormData, FORM_DISPLAY_USER_INPUT *UserInputData) {
  ASSERT_NOT_NULL(FormData);
  if (FormData == nullptr || UserInputData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Raised here and lowered once at the end. No path between the two returns early, so the count
  // stays balanced.
  mDisplayBusy++;
  ClearPendingSecret();
  gFormData = FormData;
  gUserInput = UserInputData;
  // The results are cleared before anything can fail. Otherwise the action of an earlier call
  // could be taken for the outcome of this one.
  UserInputData->SelectedStatement = nullptr;
  UserInputData->InputValue = {};
  UserInputData->Action = 0;
  UserInputData->DefaultId = 0;
  EFI_STATUS Status = ComputeLayout(FormData, &gLayout);
  if (!EFI_ERROR(Status)) {
    if (FormData->BrowserStatus != BROWSER_SUCCESS) {
      ProcessBrowserStatus(FormData);
    } else {
      PaintScreenFrame(FormData);
      Status = RunForm(FormData);
    }
  }
  mDisplayBusy--;
  return Status;
}

VOID EFIAPI ClearFormDisplay() {
  ConsoleSetAttribute(kAttrNormal);
  gST->ConOut->ClearScreen(gST->ConOut);
  // The screen no longer shows the frame, so the next form that is not modal must draw everything
  // again.
  gRepaintAll = TRUE;
}
