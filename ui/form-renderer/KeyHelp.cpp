// The key-help bar below the statements and the help texts of the hot keys.
#include "DisplayStrings.h"
#include "FormPainterInternal.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"

namespace {

// Fills the key-help bar with three columns of cells: a top row, a bottom row, and the hot-key
// texts stacked upwards from just above the bottom row. DisplayKeyHelpBar picks the texts by the
// statement's opcode and by whether it is being edited, and lets ShowHotKeyHelp show or blank the
// hot keys. The hot keys can share the top row with the other texts, so ShowHotKeyHelp has to run
// before that row's own cells are written. Positions come from gLayout on every call, so the
// layout must be set first.
struct KEY_HELP_CELLS {
  UINTN C1, C2, C3;
  UINTN W1, W2, W3;
  UINTN T, B;
};

// On an 80-column screen starting at 0 a third is 26, so the cells start at 2, 26 and 52 with
// widths 24, 26 and 27. The last width stops short of the right border. The widths fall back to 1
// where the unsigned subtraction would wrap below zero.
KEY_HELP_CELLS Cells() {
  const EFI_SCREEN_DESCRIPTOR &Screen = gLayout.Screen;
  UINTN Width = Screen.RightColumn - Screen.LeftColumn;
  KEY_HELP_CELLS Cell;
  Cell.C1 = Screen.LeftColumn + 2;
  Cell.C2 = Screen.LeftColumn + Width / 3;
  Cell.C3 = Screen.LeftColumn + 2 * (Width / 3);
  Cell.W1 = Width / 3 > 2 ? Width / 3 - 2 : 1;
  Cell.W2 = Width / 3 == 0 ? 1 : Width / 3;
  Cell.W3 = Screen.RightColumn - 1 > Cell.C3 ? Screen.RightColumn - 1 - Cell.C3 : 1;
  Cell.T = Screen.BottomRow - gLayout.FooterHeight;
  Cell.B = Screen.BottomRow - 3;
  return Cell;
}

// Width is the space to pad, not a limit: a shorter or null text blanks the rest of the cell,
// while a longer one runs on into the next.
VOID Put(UINTN Column, UINTN Row, UINTN Width, const CHAR16 *Text) {
  PrintStringAt(Width, Column, Row, Text != nullptr ? Text : u"");
}

// A copy of Text of at most Width columns.
CHAR16 *CutToWidth(const CHAR16 *Text, UINTN Width) {
  // The caller owns the copy and frees it; null means that the allocation failed.
  CHAR16 *Copy = PoolCopyString(Text != nullptr ? Text : u"");
  if (Copy == nullptr) {
    return nullptr;
  }
  UINTN Columns = 0;
  BOOLEAN Wide = FALSE;
  for (CHAR16 *C = Copy; *C != 0; C++) {
    // The glyph marks take no column themselves but set the width of the characters after them.
    // With Width 5, three wide characters count 2, 4, 6, so the text ends after the second.
    if (*C == kNarrowGlyph || *C == kWideGlyph) {
      Wide = *C == kWideGlyph;
      continue;
    }
    Columns += Wide ? 2 : 1;
    if (Columns > Width) {
      *C = 0;
      break;
    }
  }
  return Copy;
}

}  // namespace

// Minimum, maximum and step follow the flags byte at 13, so the step lies two value sizes after
// offset 14: at 16, 18, 22 or 30. The two larger sizes yield 0 when the opcode is too short to
// hold the step (22 + 4 = 26, 30 + 8 = 38).
UINT64 NumericStepOf(const EFI_IFR_OP_HEADER *OpCode) {
  UINT8 Flags = OpCodeField8(OpCode, 13);
  switch (Flags & kNumericSizeMask) {
    case 0:
      return OpCodeField8(OpCode, 16);
    case 1:
      return OpCodeField16(OpCode, 18);
    case 2:
      return OpCode->Length >= 26 ? UnalignedRead32((const UINT8 *)OpCode + 22) : 0;
    default:
      return OpCode->Length >= 38 ? UnalignedRead64((const UINT8 *)OpCode + 30) : 0;
  }
}

// A numeric with step 0 has no amount to adjust by; dates and times need no such check.
BOOLEAN StatementAdjustable(const FORM_DISPLAY_STATEMENT *Statement) {
  UINT8 OpCode = Statement->OpCode->OpCode;
  return OpCode == kOpDate || OpCode == kOpTime || (OpCode == kOpNumeric && NumericStepOf(Statement->OpCode) != 0);
}

VOID ShowHotKeyHelp(FORM_DISPLAY_FORM *Form, BOOLEAN Set) {
  KEY_HELP_CELLS Cell = Cells();
  UINTN Index = 0;
  ConsoleSetAttribute(kAttrNormal);
  for (LIST_NODE *Link = GetFirstNode(&Form->HotKeys); !IsListEnd(&Form->HotKeys, Link);
       Link = GetNodeAfter(&Form->HotKeys, Link), Index++) {
    FORM_DISPLAY_HOTKEY *HotKey = HotKeyOf(Link);
    if (HotKey == nullptr) {
      break;
    }
    // Hot keys fill a row from right to left and then go up one row: the fourth, Index 3, is back
    // in the third column, one row higher.
    UINTN Row = gLayout.Screen.BottomRow - 4 - Index / 3;
    UINTN Column = Index % 3 == 0 ? Cell.C3 : Index % 3 == 1 ? Cell.C2 : Cell.C1;
    UINTN Width = Index % 3 == 0 ? (Cell.W2 > 1 ? Cell.W2 - 1 : 1) : Index % 3 == 1 ? Cell.W2 : Cell.W1;
    // The text is cut because Put would let it run over the neighbouring cell. A failed copy shows
    // as a blank cell.
    CHAR16 *Cut = Set ? CutToWidth(HotKey->HelpString, Width) : nullptr;
    Put(Column, Row, Width, Cut != nullptr ? Cut : u"");
    FreeIfSet(Cut);
  }
  // Index is now the number of hot keys walked. With four, the last row holds one, so its second
  // and first cells are blanked; a multiple of three leaves no gap.
  if (Set && Index % 3 != 0) {
    UINTN Row = gLayout.Screen.BottomRow - 4 - (Index - 1) / 3;
    if (Index % 3 == 1) {
      Put(Cell.C2, Row, Cell.W2, u"");
    }
    Put(Cell.C1, Row, Cell.W1, u"");
  }
}

VOID DisplayKeyHelpBar(FORM_DISPLAY_FORM *Form, FORM_DISPLAY_STATEMENT *Statement, BOOLEAN Selected) {
  if ((Form->Attribute & HII_DISPLAY_MODAL) != 0) {
    return;
  }
  KEY_HELP_CELLS Cell = Cells();
  ConsoleSetAttribute(kAttrNormal);
  // Blanks the column between the border and the first cell, which starts two columns in.
  PrintStringAt(1, gLayout.Screen.LeftColumn + 1, Cell.B, u"");
  PrintStringAt(1, gLayout.Screen.LeftColumn + 1, Cell.T, u"");

  UINT8 OpCode = Statement != nullptr ? Statement->OpCode->OpCode : 0;
  BOOLEAN DateTime = OpCode == kOpDate || OpCode == kOpTime;
  CHAR16 Move[64] = {};
  UINTN Length = 0;
  Move[Length++] = kArrowUp;
  Move[Length++] = kArrowDown;
  if (DateTime) {
    Move[Length++] = kArrowRight;
    Move[Length++] = kArrowLeft;
  }
  // The text goes in after the two or four arrows, so the limit is what is left of the 64
  // characters.
  StrCopySafe(&Move[Length], 64 - Length, DisplayString(STR_MOVE_HIGHLIGHT));
  const CHAR16 *Esc = gLayout.FormClass == kFormClassFrontPage ? u"" : DisplayString(STR_ESC_EXIT);

  // Nothing is highlighted, so no move or select texts are shown, only the hot keys and Esc.
  if (Statement == nullptr) {
    ShowHotKeyHelp(Form, TRUE);
    Put(Cell.C1, Cell.B, Cell.W1, u"");
    Put(Cell.C2, Cell.B, Cell.W2, u"");
    Put(Cell.C1, Cell.T, Cell.W1, u"");
    Put(Cell.C3, Cell.B, Cell.W3, Esc);
    return;
  }
  switch (OpCode) {
    case kOpOneOf:
    case kOpNumeric:
    case kOpDate:
    case kOpTime:
    case kOpOrderedList:
      if (!Selected) {
        ShowHotKeyHelp(Form, TRUE);
        Put(Cell.C3, Cell.B, Cell.W3, Esc);
        Put(Cell.C1, Cell.B, Cell.W1, Move);
        Put(Cell.C2, Cell.B, Cell.W2, DisplayString(STR_ENTER_SELECT_ENTRY));
        // Written after ShowHotKeyHelp, which may just have blanked this very cell.
        Put(Cell.C1, Cell.T, Cell.W1, StatementAdjustable(Statement) ? DisplayString(STR_ADJUST_VALUE) : u"");
        return;
      }
      // The hot-key texts are blanked while the value is being edited.
      ShowHotKeyHelp(Form, FALSE);
      Put(Cell.C2, Cell.B, Cell.W2, DisplayString(STR_ENTER_COMPLETE_ENTRY));
      // The T row's side cells first: the digits help may run into the third cell.
      if (OpCode == kOpOrderedList) {
        Put(Cell.C1, Cell.T, Cell.W1, DisplayString(STR_MOVE_SELECTION_UP));
        Put(Cell.C3, Cell.T, Cell.W3, DisplayString(STR_MOVE_SELECTION_DOWN));
      } else {
        Put(Cell.C1, Cell.T, Cell.W1, u"");
        Put(Cell.C3, Cell.T, Cell.W3, u"");
      }
      if (OpCode == kOpNumeric || DateTime) {
        Put(Cell.C1, Cell.B, Cell.W1, u"");
        // Tested for numerics alone, since in a date or time the same byte holds the hidden-field
        // bits.
        BOOLEAN Hex = OpCode == kOpNumeric && (OpCodeField8(Statement->OpCode, 13) & kDisplayUintHex) != 0;
        Put(Cell.C2, Cell.T, Cell.W2, DisplayString(Hex ? STR_HEX_INPUT : STR_DECIMAL_INPUT));
      } else {
        Put(Cell.C1, Cell.B, Cell.W1, Move);
        Put(Cell.C2, Cell.T, Cell.W2, u"");
      }
      Put(Cell.C3, Cell.B, Cell.W3, DisplayString(STR_ESC_EXIT_ENTRY));
      return;
    // Selected makes no difference here: the check box has a single set of texts.
    case kOpCheckBox:
      ShowHotKeyHelp(Form, TRUE);
      Put(Cell.C3, Cell.B, Cell.W3, Esc);
      Put(Cell.C1, Cell.B, Cell.W1, Move);
      Put(Cell.C2, Cell.B, Cell.W2, DisplayString(STR_TOGGLE_CHECKBOX));
      Put(Cell.C1, Cell.T, Cell.W1, u"");
      return;
    case kOpSubtitle:
    case kOpText:
    case kOpPassword:
    case kOpAction:
    case kOpResetButton:
    case kOpRef:
    case kOpString:
      if (!Selected) {
        ShowHotKeyHelp(Form, TRUE);
        Put(Cell.C3, Cell.B, Cell.W3, Esc);
        Put(Cell.C1, Cell.B, Cell.W1, Move);
        BOOLEAN Plain = OpCode == kOpSubtitle || OpCode == kOpText;
        Put(Cell.C2, Cell.B, Cell.W2, Plain ? u"" : DisplayString(STR_ENTER_SELECT_ENTRY));
        Put(Cell.C1, Cell.T, Cell.W1, u"");
        return;
      }
      ShowHotKeyHelp(Form, FALSE);
      Put(Cell.C1, Cell.T, Cell.W1, u"");
      Put(Cell.C1, Cell.B, Cell.W1, u"");
      // A reference has no entry to complete or to leave, so both cells stay blank.
      Put(Cell.C2, Cell.B, Cell.W2, OpCode == kOpRef ? u"" : DisplayString(STR_ENTER_COMPLETE_ENTRY));
      Put(Cell.C3, Cell.B, Cell.W3, OpCode == kOpRef ? u"" : DisplayString(STR_ESC_EXIT_ENTRY));
      return;
    default:
      return;
  }
}
