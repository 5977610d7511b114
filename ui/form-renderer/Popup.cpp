// The HII popup for other drivers: a titled message box with a row of buttons.
#include "FormPainterInternal.h"
#include "PainterStrings.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"

namespace {

// Draws a bordered message box sized to its text and buttons, then, if the caller wants an answer,
// loops on keys until one button is chosen. CreatePopup does the whole job: it splits the message
// into lines, lays out the box, and keeps the buttons in a local list that the drawing and lookup
// helpers walk. Console attribute and cursor are saved before drawing and restored at the one exit
// after it, where the busy count is also dropped.
inline constexpr UINTN POPUP_BUTTON_SIGNATURE = FormDisplaySignature('u', 's', 's', 'o');

struct POPUP_BUTTON {
  UINTN Signature;
  LIST_NODE Link;
  UINT32 Selection;
  // Borrowed from the painter's string cache, so freeing a button must not free it.
  const CHAR16 *String;
  UINTN Index;
  UINTN Row;
  UINTN Column;
  UINTN MaxIndex;
  UINTN MinIndex;
};

// Link must not be null: unlike the shared record lookups, the offset is subtracted without a
// test.
POPUP_BUTTON *ButtonOf(LIST_NODE *Link) {
  POPUP_BUTTON *Button = (POPUP_BUTTON *)((UINT8 *)Link - offsetof(POPUP_BUTTON, Link));
  BOOLEAN Good = Button->Signature == POPUP_BUTTON_SIGNATURE;
  ASSERT_TEXT(Good, "CR has Bad Signature");
  return Good ? Button : nullptr;
}

struct BUTTON_SET {
  UINT32 Selections[3];
  EFI_STRING_ID Strings[3];
  UINTN Count;
};
// Indexed directly by the popup type, so the rows must keep the order of the EFI_HII_POPUP_TYPE
// values. Count tells how many of the three slots are in use.
const BUTTON_SET kButtonSets[] = {
    {{EfiHiiPopupSelectionOk}, {STR_OK_BUTTON}, 1},
    {{EfiHiiPopupSelectionOk, EfiHiiPopupSelectionCancel}, {STR_OK_BUTTON, STR_CANCEL_BUTTON}, 2},
    {{EfiHiiPopupSelectionYes, EfiHiiPopupSelectionNo}, {STR_YES_BUTTON, STR_NO_BUTTON}, 2},
    {{EfiHiiPopupSelectionYes, EfiHiiPopupSelectionNo, EfiHiiPopupSelectionCancel},
     {STR_YES_BUTTON, STR_NO_BUTTON, STR_CANCEL_BUTTON},
     3},
};

CHAR16 UpperCase(CHAR16 Character) {
  // Only a to z are changed; other characters, accented letters included, come back as they are.
  return Character >= u'a' && Character <= u'z' ? (CHAR16)(Character - u'a' + u'A') : Character;
}

// The message's lines (split at CR, LF, CRLF and LFCR), each a new pool string.
UINTN SplitLines(const CHAR16 *Message, CHAR16 ***Lines) {
  // There is one line more than there are breaks, so an empty message still gives one empty line.
  // This pass must split by the same rules as the copying pass, because it sizes the array the
  // other fills.
  UINTN Count = 1;
  for (const CHAR16 *C = Message; *C != 0; C++) {
    if (*C == u'\r' || *C == u'\n') {
      CHAR16 Pair = *C == u'\r' ? u'\n' : u'\r';
      if (C[1] == Pair) {
        C++;
      }
      Count++;
    }
  }
  *Lines = (CHAR16 **)PoolAllocateZeroed(Count * sizeof(CHAR16 *));
  if (*Lines == nullptr) {
    // A count of 0 goes with a null array, so loops bounded by the count never touch it.
    return 0;
  }
  UINTN Line = 0;
  const CHAR16 *Start = Message;
  for (const CHAR16 *C = Message;; C++) {
    if (*C == 0 || *C == u'\r' || *C == u'\n') {
      UINTN Length = (UINTN)(C - Start);
      CHAR16 *Copy = (CHAR16 *)PoolAllocateZeroed((Length + 1) * sizeof(CHAR16));
      // A line that could not be copied stays as a null entry and still counts; readers of the
      // array have to allow for it.
      if (Copy != nullptr) {
        MemCopy(Copy, Start, Length * sizeof(CHAR16));
      }
      (*Lines)[Line++] = Copy;
      if (*C == 0) {
        break;
      }
      CHAR16 Pair = *C == u'\r' ? u'\n' : u'\r';
      if (C[1] == Pair) {
        C++;
      }
      Start = C + 1;
    }
  }
  return Count;
}

// Repaints the whole row of buttons, the selected one in the normal attribute and the rest in the
// popup's, and leaves the popup attribute set.
VOID DrawButtons(LIST_NODE *Buttons, UINTN Selected) {
  for (LIST_NODE *Link = GetFirstNode(Buttons); !IsListEnd(Buttons, Link); Link = GetNodeAfter(Buttons, Link)) {
    POPUP_BUTTON *Button = ButtonOf(Link);
    if (Button == nullptr) {
      return;
    }
    ConsoleSetAttribute(Button->Index == Selected ? kAttrNormal : kAttrPopup);
    PrintStringAt(0, Button->Column, Button->Row, Button->String);
  }
  ConsoleSetAttribute(kAttrPopup);
}

POPUP_BUTTON *ButtonAt(LIST_NODE *Buttons, UINTN Index) {
  for (LIST_NODE *Link = GetFirstNode(Buttons); !IsListEnd(Buttons, Link); Link = GetNodeAfter(Buttons, Link)) {
    POPUP_BUTTON *Button = ButtonOf(Link);
    if (Button != nullptr && Button->Index == Index) {
      return Button;
    }
  }
  return nullptr;
}

}  // namespace

EFI_STATUS EFIAPI CreatePopup(EFI_HII_POPUP_PROTOCOL *This, EFI_HII_POPUP_STYLE PopupStyle,
                              EFI_HII_POPUP_TYPE PopupType, EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Message,
                              EFI_HII_POPUP_SELECTION *UserSelection) {
  // The cast to unsigned makes a negative type fail the range test too, which protects the index
  // into kButtonSets.
  if ((UINT32)PopupType > EfiHiiPopupTypeYesNoCancel || HiiHandle == nullptr || Message == 0) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Text = HiiStringFetch(HiiHandle, Message, nullptr);
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Raised only after the argument checks, so the early returns above need not undo it. From here
  // every path must reach the matching decrement at the end.
  mDisplayBusy++;
  // A copy is needed, not the pointer: the console updates its mode record as the box is drawn.
  EFI_SIMPLE_TEXT_OUTPUT_MODE Saved = *gST->ConOut->Mode;
  ConsoleShowCursor(FALSE);
  ConsoleSetAttribute(kAttrPopup);

  CHAR16 **Lines = nullptr;
  UINTN LineCount = SplitLines(Text, &Lines);
  UINTN Widest = 0;
  for (UINTN Index = 0; Index < LineCount; Index++) {
    UINTN Width = DisplayColumns(Lines[Index]);
    Widest = Width > Widest ? Width : Widest;
  }
  const BUTTON_SET &Set = kButtonSets[PopupType];
  // Two buttons of 2 and 6 characters need 2 + 4 + 8 = 14 columns.
  UINTN ButtonsWidth = 2 + 2 * Set.Count;
  for (UINTN Index = 0; Index < Set.Count; Index++) {
    ButtonsWidth += StrLen(PainterString(Set.Strings[Index]));
  }
  UINTN Columns = 80, Rows = 25;
  gST->ConOut->QueryMode(gST->ConOut, gST->ConOut->Mode->Mode, &Columns, &Rows);
  UINTN Width = Widest > ButtonsWidth ? Widest : ButtonsWidth;
  if (Width + 2 > Columns) {
    // The two border columns come off the console width, so on 80 columns the inside is at most
    // 78.
    Width = Columns > 2 ? Columns - 2 : 1;
  }
  // A console of fewer than 8 rows shows one message row at least and clamps the box to the top.
  UINTN Shown = LineCount;
  // Besides the message the box has six rows: two edges, title, separator, the row for the
  // ellipsis and the buttons. On 25 rows, up to 18 message lines are shown.
  UINTN RoomRows = Rows > 7 ? Rows - 7 : Rows > 6 ? Rows - 6 : 0;
  if (Shown > RoomRows) {
    Shown = RoomRows;
  }
  // For 80 columns and an inner width of 30, Left is 24 and Right 55, a box of 32 columns with its
  // borders.
  UINTN Left = Columns > Width + 2 ? (Columns - 2 - Width) / 2 : 0;
  UINTN Right = Left + Width + 1;
  // With 25 rows and 3 message lines, Top is (25 - 10) / 2 = 7 and the lower edge lands on row 15.
  UINTN Top = Rows > 7 + Shown ? (Rows - 7 - Shown) / 2 : 0;

  auto Edge = [&](UINTN Row, CHAR16 First, CHAR16 Last) {
    PrintCharAt(Left, Row, First);
    // Coordinates of -1 print at the cursor, so these characters follow the corner just drawn.
    for (UINTN Column = 0; Column < Width; Column++) {
      PrintCharAt((UINTN)-1, (UINTN)-1, kBoxHorizontal);
    }
    PrintCharAt((UINTN)-1, (UINTN)-1, Last);
  };
  auto Centred = [&](UINTN Row, const CHAR16 *Line) {
    PrintCharAt(Left, Row, kBoxVertical);
    UINTN LineWidth = DisplayColumns(Line);
    // A 5-column line in a width of 20 gets 7 blanks before it; the next print then pads the
    // remaining 13 columns. Nothing is cut here, so long message lines are shortened before the
    // call.
    UINTN Before = LineWidth < Width ? (Width - LineWidth) / 2 : 0;
    PrintStringAt(Before, Left + 1, Row, u"");
    PrintStringAt(Width - Before, Left + 1 + Before, Row, Line);
    PrintCharAt(Right, Row, kBoxVertical);
  };
  EFI_STATUS Status = EFI_SUCCESS;
  Edge(Top, kBoxDownRight, kBoxDownLeft);
  const CHAR16 *Title = PopupStyle == EfiHiiPopupStyleError     ? PainterString(STR_POPUP_ERROR)
                        : PopupStyle == EfiHiiPopupStyleWarning ? PainterString(STR_POPUP_WARNING)
                                                                : PainterString(STR_POPUP_INFO);
  Centred(Top + 1, Title);
  PrintCharAt(Left, Top + 2, kBoxVertical);
  for (UINTN Column = 0; Column < Width; Column++) {
    PrintCharAt((UINTN)-1, (UINTN)-1, kBoxHorizontal);
  }
  PrintCharAt(Right, Top + 2, kBoxVertical);
  for (UINTN Index = 0; Index < Shown; Index++) {
    const CHAR16 *Line = Lines != nullptr && Lines[Index] != nullptr ? Lines[Index] : u"";
    CHAR16 *Cut = nullptr;
    if (DisplayColumns(Line) > Width) {
      Cut = CutWithEllipsis(Line, Width);
      if (Cut == nullptr) {
        // Drawing goes on, but the error skips the key loop below and is returned, leaving the
        // selection unset.
        Status = EFI_OUT_OF_RESOURCES;
      }
    }
    Centred(Top + 3 + Index, Cut != nullptr ? Cut : Line);
    FreeIfSet(Cut);
  }
  // This row is always drawn; it carries dots only when message lines were left out.
  Centred(Top + 3 + Shown, Shown < LineCount ? u"......" : u"");
  UINTN ButtonRow = Top + 4 + Shown;
  Centred(ButtonRow, u"");
  Edge(Top + 5 + Shown, kBoxUpRight, kBoxUpLeft);

  // Buttons, spread over the inner span.
  LIST_NODE Buttons;
  InitListHead(&Buttons);
  UINTN Lengths = 0;
  for (UINTN Index = 0; Index < Set.Count; Index++) {
    Lengths += StrLen(PainterString(Set.Strings[Index]));
  }
  // Three buttons have four gaps around them, two have three. An inner width of 30 and lengths of
  // 2 and 6 give a gap of 7.
  UINTN Gap = Width > Lengths ? (Width - Lengths) / (Set.Count == 3 ? 4 : 3) : 0;
  for (UINTN Index = 0; Index < Set.Count; Index++) {
    POPUP_BUTTON *Button = (POPUP_BUTTON *)PoolAllocateZeroed(sizeof(POPUP_BUTTON));
    if (Button == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    Button->Signature = POPUP_BUTTON_SIGNATURE;
    Button->Selection = Set.Selections[Index];
    Button->String = PainterString(Set.Strings[Index]);
    Button->Index = Index;
    Button->Row = ButtonRow;
    Button->MinIndex = 0;
    Button->MaxIndex = Set.Count - 1;
    UINTN Length = StrLen(Button->String);
    if (Set.Count == 1) {
      Button->Column = Left + 1 + (Width > Length ? (Width - Length) / 2 : 0);
    } else if (Index == 0) {
      Button->Column = Left + 1 + Gap;
    } else if (Index == Set.Count - 1) {
      // The last button is placed from the right border, so the remainder of the division falls
      // between the buttons, not at the edge.
      Button->Column = Right - Gap - Length;
    } else {
      Button->Column = Left + 1 + (Width > Length ? (Width - Length) / 2 : 0);
    }
    AppendListEntry(&Buttons, &Button->Link);
  }
  UINTN Selected = 0;
  DrawButtons(&Buttons, Selected);
  // Without a place for the answer, the function draws the box and goes on to clean up without
  // waiting for a key.
  if (UserSelection != nullptr && Status == EFI_SUCCESS) {
    BOOLEAN YesNo = PopupType == EfiHiiPopupTypeYesNo || PopupType == EfiHiiPopupTypeYesNoCancel;
    BOOLEAN Ok = PopupType == EfiHiiPopupTypeOk || PopupType == EfiHiiPopupTypeOkCancel;
    BOOLEAN Cancel = PopupType == EfiHiiPopupTypeOkCancel || PopupType == EfiHiiPopupTypeYesNoCancel;
    for (;;) {
      EFI_INPUT_KEY Key = {};
      if (EFI_ERROR(WaitForKeyStroke(&Key))) {
        Status = EFI_DEVICE_ERROR;
        // The caller's selection is left untouched when the keyboard read fails.
        break;
      }
      CHAR16 Letter = UpperCase(Key.UnicodeChar);
      if (Key.ScanCode == SCAN_RIGHT) {
        // Both directions wrap: with three buttons, right from 2 goes to 0 and left from 0 goes to
        // 2.
        Selected = Selected + 1 < Set.Count ? Selected + 1 : 0;
      } else if (Key.ScanCode == SCAN_LEFT) {
        Selected = Selected > 0 ? Selected - 1 : Set.Count - 1;
      } else if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
        POPUP_BUTTON *Button = ButtonAt(&Buttons, Selected);
        *UserSelection = (EFI_HII_POPUP_SELECTION)(Button != nullptr ? Button->Selection : Set.Selections[0]);
        break;
      } else if (YesNo && Letter == UpperCase(PainterString(STR_YES_KEY)[0])) {
        *UserSelection = EfiHiiPopupSelectionYes;
        break;
      } else if (YesNo && Letter == UpperCase(PainterString(STR_NO_KEY)[0])) {
        *UserSelection = EfiHiiPopupSelectionNo;
        break;
      } else if (Ok && Letter == UpperCase(PainterString(STR_OK_KEY)[0])) {
        *UserSelection = EfiHiiPopupSelectionOk;
        break;
      } else if (Cancel && Letter == UpperCase(PainterString(STR_CANCEL_KEY)[0])) {
        *UserSelection = EfiHiiPopupSelectionCancel;
        break;
      }
      DrawButtons(&Buttons, Selected);
    }
  }
  while (!IsListEmpty(&Buttons)) {
    LIST_NODE *Link = GetFirstNode(&Buttons);
    // The link lives inside the record, so it has to leave the list before the record is freed.
    UnlinkListEntry(Link);
    PoolFree(ButtonOf(Link));
  }
  for (UINTN Index = 0; Index < LineCount; Index++) {
    FreeIfSet(Lines[Index]);
  }
  FreeIfSet(Lines);
  PoolFree(Text);
  ConsoleSetAttribute((UINTN)Saved.Attribute);
  ConsoleSetCursor((UINTN)Saved.CursorColumn, (UINTN)Saved.CursorRow);
  ConsoleShowCursor(Saved.CursorVisible);
  mDisplayBusy--;
  return Status;
}
