// The option popup of one-of and ordered-list questions: choose an option, or reorder the list
// with '+' and '-'.
#include "FormPainterInternal.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"

namespace {

// Shows a question's options in a bordered box and runs a key loop until the user chooses or
// leaves. CollectEntries gathers option pointers and their texts in two parallel arrays, PlaceBox
// sizes the box from the widest text and the free rows, and DrawPopup repaints it before each key
// is read. Reordering swaps entries in these arrays alone, so the statement keeps its old value,
// and a new one reaches gUserInput only on Enter. Index, Option and Text must always move
// together, because the texts are drawn while the options supply the stored numbers.
struct POPUP_ENTRIES {
  FORM_DISPLAY_OPTION **Option = nullptr;
  CHAR16 **Text = nullptr;
  UINTN Count = 0;
};

// Only the texts and the two arrays are released; the options themselves stay in the statement's
// list. Count limits the loop, so it also works while Count is still 0 and one of the arrays is
// missing.
VOID FreeEntries(POPUP_ENTRIES *Entries) {
  for (UINTN Index = 0; Index < Entries->Count; Index++) {
    FreeIfSet(Entries->Text[Index]);
  }
  FreeIfSet(Entries->Text);
  FreeIfSet(Entries->Option);
  *Entries = {};
}

// Masking to the type's width lets the result be compared with a list element: a one-byte option
// keeps only its lowest 8 bits. A width of 8 is handled apart because shifting by 64 is undefined.
UINT64 NumberOfOption(FORM_DISPLAY_OPTION *Option) {
  QUESTION_VALUE Value = {};
  OptionValue(Option->OptionIfr, &Value);
  return Value.Value.u64 &
         (ValueWidthOfType(Value.Type) >= 8 ? ~0ULL : (1ULL << (8 * ValueWidthOfType(Value.Type))) - 1);
}

// The entries: every option of a one-of; the options of the elements an ordered list holds, in
// its order.
EFI_STATUS CollectEntries(FORM_DISPLAY_STATEMENT *Statement, EFI_HII_HANDLE Handle, POPUP_ENTRIES *Entries) {
  // The number of options is the upper bound for both arrays, whichever branch fills them.
  UINTN Options = 0;
  for (LIST_NODE *Link = GetFirstNode(&Statement->Options); !IsListEnd(&Statement->Options, Link);
       Link = GetNodeAfter(&Statement->Options, Link)) {
    Options++;
  }
  if (Options == 0) {
    return EFI_NOT_FOUND;
  }
  Entries->Option = (FORM_DISPLAY_OPTION **)PoolAllocateZeroed(Options * sizeof(FORM_DISPLAY_OPTION *));
  Entries->Text = (CHAR16 **)PoolAllocateZeroed(Options * sizeof(CHAR16 *));
  if (Entries->Option == nullptr || Entries->Text == nullptr) {
    FreeEntries(Entries);
    return EFI_OUT_OF_RESOURCES;
  }
  if (Statement->OpCode->OpCode == kOpOrderedList) {
    const QUESTION_VALUE &Value = Statement->CurrentValue;
    FORM_DISPLAY_OPTION *First = OptionOf(GetFirstNode(&Statement->Options));
    // The first option's type sets the element width for the whole list.
    UINT8 Type = OptionTypeOf(First->OptionIfr);
    UINTN Limit = OpCodeField8(Statement->OpCode, 13);
    // The second condition keeps a list with repeated elements from writing past the arrays.
    for (UINTN Index = 0; Index < Limit && Entries->Count < Options; Index++) {
      BOOLEAN Inside = TRUE;
      UINT64 Element = OrderedListElement(Value.Buffer, Value.BufferLen, Type, Index, &Inside);
      // A zero element ends the list early: 3, 1, 0, 2 gives the entries 3 and 1. An element that
      // matches no option is passed over without ending it.
      if (!Inside || Element == 0) {
        break;
      }
      for (LIST_NODE *Link = GetFirstNode(&Statement->Options); !IsListEnd(&Statement->Options, Link);
           Link = GetNodeAfter(&Statement->Options, Link)) {
        FORM_DISPLAY_OPTION *Option = OptionOf(Link);
        if (Option != nullptr && NumberOfOption(Option) == Element) {
          Entries->Option[Entries->Count++] = Option;
          break;
        }
      }
    }
  } else {
    for (LIST_NODE *Link = GetFirstNode(&Statement->Options); !IsListEnd(&Statement->Options, Link);
         Link = GetNodeAfter(&Statement->Options, Link)) {
      FORM_DISPLAY_OPTION *Option = OptionOf(Link);
      if (Option != nullptr) {
        Entries->Option[Entries->Count++] = Option;
      }
    }
  }
  for (UINTN Index = 0; Index < Entries->Count; Index++) {
    Entries->Text[Index] = GetToken(OpCodeField16(&Entries->Option[Index]->OptionIfr->Header, 2), Handle);
  }
  return Entries->Count != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// The borders lie outside Width and Rows, so Right is Left + Width + 1 and Bottom is Top + Rows +
// 1.
struct POPUP_BOX {
  UINTN Left, Right, Top, Bottom;  // the border cells
  UINTN Width;                     // entry columns between the borders
  UINTN Rows;                      // entries shown at once
};

POPUP_BOX PlaceBox(const POPUP_ENTRIES &Entries) {
  const EFI_SCREEN_DESCRIPTOR &Area = gLayout.Statements;
  UINTN AreaWidth = Area.RightColumn - Area.LeftColumn;
  UINTN Widest = 0;
  for (UINTN Index = 0; Index < Entries.Count; Index++) {
    UINTN Width = DisplayColumns(Entries.Text[Index]);
    Widest = Width > Widest ? Width : Widest;
  }
  POPUP_BOX Box;
  // With a widest text of 20 columns in an area of 80, Width is 25 and the box takes 27 with its
  // borders, so it starts (80 - 27) / 2 = 26 columns in.
  Box.Width = Widest + 5;
  if (Widest + 7 > AreaWidth) {
    Box.Width = AreaWidth > 4 ? AreaWidth - 4 : 1;
  }
  Box.Left = Area.LeftColumn + (AreaWidth - Box.Width - 2) / 2;
  Box.Right = Box.Left + Box.Width + 1;
  UINTN Space = Area.BottomRow - 1 - Area.TopRow;  // rows from TopRow to BottomRow - 1
  // The 2 stands for the border rows. With a Space of 16, four entries are centered 5 rows down;
  // twenty entries take the other branch, which shows 14 at once and leaves the rest to scrolling.
  if (Entries.Count + 2 <= Space) {
    Box.Rows = Entries.Count;
    Box.Top = Area.TopRow + (Space - Entries.Count - 2) / 2;
  } else {
    Box.Rows = Space > 2 ? Space - 2 : 1;
    Box.Top = Area.TopRow;
  }
  Box.Bottom = Box.Top + Box.Rows + 1;
  return Box;
}

VOID DrawPopup(const POPUP_BOX &Box, const POPUP_ENTRIES &Entries, UINTN First, UINTN Highlight) {
  ConsoleSetAttribute(kAttrPopup);
  // Draws one horizontal border, with the scroll mark replacing its middle cell. Only the first
  // print gives a position; the others continue from the cursor, so their order matters.
  auto Edge = [&](UINTN Row, CHAR16 Left, CHAR16 Right, BOOLEAN Mark, CHAR16 MarkCharacter) {
    PrintCharAt(Box.Left, Row, Left);
    for (UINTN Column = 0; Column < Box.Width; Column++) {
      BOOLEAN Middle = Column == Box.Width / 2;
      PrintCharAt((UINTN)-1, (UINTN)-1, Mark && Middle ? MarkCharacter : kBoxHorizontal);
    }
    PrintCharAt((UINTN)-1, (UINTN)-1, Right);
  };
  Edge(Box.Top, kBoxDownRight, kBoxDownLeft, First > 0, kPopupMoreAbove);
  for (UINTN Line = 0; Line < Box.Rows; Line++) {
    UINTN Index = First + Line;
    UINTN Row = Box.Top + 1 + Line;
    ConsoleSetAttribute(kAttrPopup);
    PrintCharAt(Box.Left, Row, kBoxVertical);
    // The first cell of an entry is a blank, which leaves Width - 1 columns for the text. The
    // shortened string is separate from the entry's own text and is freed after each line.
    CHAR16 *Shown = Index < Entries.Count ? CutWithEllipsis(Entries.Text[Index], Box.Width - 1) : nullptr;
    ConsoleSetAttribute(Index == Highlight ? kAttrPopupHighlight : kAttrPopup);
    PrintStringAt(1, Box.Left + 1, Row, u"");
    PrintStringAt(Box.Width - 1, Box.Left + 2, Row, Shown != nullptr ? Shown : u"");
    FreeIfSet(Shown);
    ConsoleSetAttribute(kAttrPopup);
    PrintCharAt(Box.Right, Row, kBoxVertical);
  }
  Edge(Box.Bottom, kBoxUpRight, kBoxUpLeft, First + Box.Rows < Entries.Count, kPopupMoreBelow);
}

}  // namespace

// EFI_SUCCESS means gUserInput holds a new value. Leaving with Esc or confirming what is already
// set returns EFI_DEVICE_ERROR and stores nothing.
EFI_STATUS SelectOptionPopup(PAINTER_ROW *MenuOption) {
  FORM_DISPLAY_STATEMENT *Statement = MenuOption->Statement;
  BOOLEAN Ordered = Statement->OpCode->OpCode == kOpOrderedList;
  POPUP_ENTRIES Entries;
  EFI_STATUS Status = CollectEntries(Statement, MenuOption->Handle, &Entries);
  if (EFI_ERROR(Status)) {
    return EFI_DEVICE_ERROR;
  }
  UINTN Highlight = 0;
  if (!Ordered) {
    // If no option matches the current value, the highlight stays on the first entry.
    FORM_DISPLAY_OPTION *Current = OptionOfValue(Statement, &Statement->CurrentValue);
    for (UINTN Index = 0; Index < Entries.Count; Index++) {
      if (Entries.Option[Index] == Current) {
        Highlight = Index;
      }
    }
  }
  POPUP_BOX Box = PlaceBox(Entries);
  // Puts a highlight beyond the first page on the last visible row: entry 7 with 5 rows gives
  // First = 3.
  UINTN First = Highlight >= Box.Rows ? Highlight - Box.Rows + 1 : 0;
  BOOLEAN SavedCursor = gST->ConOut->Mode->CursorVisible;
  ConsoleShowCursor(FALSE);
  EFI_STATUS Result = EFI_DEVICE_ERROR;
  for (;;) {
    if (Highlight < First) {
      First = Highlight;
    } else if (Highlight >= First + Box.Rows) {
      First = Highlight - Box.Rows + 1;
    }
    DrawPopup(Box, Entries, First, Highlight);
    EFI_INPUT_KEY Key = {};
    if (EFI_ERROR(WaitForKeyStroke(&Key)) || Key.ScanCode == SCAN_ESC) {
      break;  // an ordered list keeps the order it had: nothing was written back
    }
    if (Key.ScanCode == SCAN_UP && Highlight > 0) {
      Highlight--;
    } else if (Key.ScanCode == SCAN_DOWN && Highlight + 1 < Entries.Count) {
      Highlight++;
    } else if (Ordered && Key.UnicodeChar == u'+' && Highlight > 0) {
      // The highlight follows the moved entry, so pressing '+' again carries the same one further
      // up.
      FORM_DISPLAY_OPTION *Moved = Entries.Option[Highlight];
      CHAR16 *Text = Entries.Text[Highlight];
      Entries.Option[Highlight] = Entries.Option[Highlight - 1];
      Entries.Text[Highlight] = Entries.Text[Highlight - 1];
      Entries.Option[Highlight - 1] = Moved;
      Entries.Text[Highlight - 1] = Text;
      Highlight--;
    } else if (Ordered && Key.UnicodeChar == u'-' && Highlight + 1 < Entries.Count) {
      FORM_DISPLAY_OPTION *Moved = Entries.Option[Highlight];
      CHAR16 *Text = Entries.Text[Highlight];
      Entries.Option[Highlight] = Entries.Option[Highlight + 1];
      Entries.Text[Highlight] = Entries.Text[Highlight + 1];
      Entries.Option[Highlight + 1] = Moved;
      Entries.Text[Highlight + 1] = Text;
      Highlight++;
    } else if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      if (Ordered) {
        const QUESTION_VALUE &Value = Statement->CurrentValue;
        // An empty list still asks for one byte, so that a null result can only mean failure.
        UINT8 *Buffer = (UINT8 *)PoolAllocateZeroed(Value.BufferLen != 0 ? Value.BufferLen : 1);
        if (Buffer == nullptr) {
          Result = EFI_OUT_OF_RESOURCES;
          break;
        }
        if (Value.Buffer != nullptr) {
          // Starting from the old bytes preserves whatever lies behind the elements rewritten
          // below.
          MemCopy(Buffer, Value.Buffer, Value.BufferLen);
        }
        // Entry 0 exists, since CollectEntries fails when it finds none.
        UINT8 Type = OptionTypeOf(Entries.Option[0]->OptionIfr);
        for (UINTN Index = 0; Index < Entries.Count; Index++) {
          OrderedListSetElement(Buffer, Value.BufferLen, Type, Index, NumberOfOption(Entries.Option[Index]));
        }
        if (Value.Buffer != nullptr && MemCompare(Buffer, Value.Buffer, Value.BufferLen) == 0) {
          PoolFree(Buffer);
          break;  // the same order: nothing changes
        }
        gUserInput->InputValue.Type = Value.Type;
        // The new buffer is handed over with the value, so it is not freed here, unlike on the
        // path where the order is unchanged.
        gUserInput->InputValue.Buffer = Buffer;
        gUserInput->InputValue.BufferLen = Value.BufferLen;
        Result = EFI_SUCCESS;
        break;
      }
      QUESTION_VALUE Chosen = {};
      OptionValue(Entries.Option[Highlight]->OptionIfr, &Chosen);
      INTN Compared = 1;
      // A failed comparison counts as a difference, so the chosen option is then stored rather
      // than dropped.
      if (!EFI_ERROR(CompareValues(&Chosen, &Statement->CurrentValue, &Compared, MenuOption->Handle)) &&
          Compared == 0) {
        break;  // the option already chosen
      }
      gUserInput->InputValue = Chosen;
      Result = EFI_SUCCESS;
      break;
    }
  }
  // Every way out of the loop passes here, so the cursor, the colors and the entries are restored
  // or released once for all outcomes.
  ConsoleShowCursor(SavedCursor);
  ConsoleSetAttribute(kAttrNormal);
  FreeEntries(&Entries);
  return Result;
}
