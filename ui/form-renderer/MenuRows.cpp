// The painter rows of a form: one per statement (three for a date or a time), their prompts,
// heights and selectability, and the painting of one row.
#include "FormPainterInternal.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"

namespace {

// Turns a form's statements into the list gMenuOption of painter rows, and paints those rows, the
// frame and the banner. BuildMenuOptions walks the statements and their nested ones in order,
// AddStatementRows measures and appends the records, and a last pass gives each record its place
// in the scrolled list. PaintOption then draws one record at the screen position stored in it,
// which must be filled in beforehand. FreeMenuOptions empties the list, also after a build that
// failed halfway. Widths come from gLayout, so the layout has to be set before rows are built, and
// a new layout needs new rows.
UINT16 mOrdinal = 0;

BOOLEAN HoldsQuestion(UINT8 OpCode) {
  switch (OpCode) {
    case kOpOneOf:
    case kOpCheckBox:
    case kOpNumeric:
    case kOpPassword:
    case kOpDate:
    case kOpTime:
    case kOpString:
    case kOpOrderedList:
      return TRUE;
    default:
      return FALSE;
  }
}

// The text of a string id of the form's package, or an empty copy for id 0.
CHAR16 *FormString(EFI_STRING_ID Id, EFI_HII_HANDLE Handle) {
  return Id == 0 ? PoolCopyString(u"") : GetToken(Id, Handle);
}

// The second text's id sits at offset 6, after the header, prompt and help ids. Null means there
// is none; otherwise the caller frees the string.
CHAR16 *TextTwo(PAINTER_ROW *Row) {
  const EFI_IFR_OP_HEADER *OpCode = Row->Statement->OpCode;
  if (OpCode->OpCode != kOpText) {
    return nullptr;
  }
  EFI_STRING_ID Id = OpCodeField16(OpCode, 6);
  return Id == 0 ? nullptr : GetToken(Id, Row->Handle);
}

UINTN WrappedRows(const CHAR16 *Text, UINTN Width) { return Text == nullptr ? 0 : WrappedLineCount(Text, Width); }

UINTN ValueLineWidth() { return gLayout.OptionWidth > 1 ? gLayout.OptionWidth - 1 : 1; }

// The height is the tallest of the wrapped prompt, value and second text, and at least 1: a
// three-line prompt beside a one-line value takes 3 rows. A date or time shares one screen row
// among its three records, so the last counts 1 and the others 0. A value that cannot be built is
// left out of the measure.
UINTN RowsOf(PAINTER_ROW *Row) {
  if (IsDateOrTime(Row)) {
    return Row->Sequence == 2 ? 1 : 0;
  }
  UINTN Rows = WrappedRows(Row->Description, RowPromptWidth(Row));
  CHAR16 *Value = nullptr;
  if (!EFI_ERROR(BuildOptionString(Row, FALSE, &Value, TRUE)) && Value != nullptr) {
    UINTN ValueRows = WrappedRows(Value, ValueLineWidth());
    Rows = ValueRows > Rows ? ValueRows : Rows;
  }
  FreeIfSet(Value);
  CHAR16 *Second = TextTwo(Row);
  UINTN SecondRows = WrappedRows(Second, ValueLineWidth());
  Rows = SecondRows > Rows ? SecondRows : Rows;
  FreeIfSet(Second);
  return Rows == 0 ? 1 : Rows;
}

// A row without a prompt can still be selected when its value or second text gives the highlight
// something to show.
BOOLEAN ComputeSelectable(PAINTER_ROW *Row) {
  if (Row->Statement->OpCode->OpCode == kOpSubtitle || Row->Greyed || Row->ReadOnly) {
    return FALSE;
  }
  if (Row->Description != nullptr && Row->Description[0] != 0) {
    return TRUE;
  }
  BOOLEAN HasText = FALSE;
  CHAR16 *Value = nullptr;
  if (!EFI_ERROR(BuildOptionString(Row, FALSE, &Value, TRUE)) && Value != nullptr) {
    HasText = DisplayColumns(Value) != 0;
  }
  FreeIfSet(Value);
  CHAR16 *Second = TextTwo(Row);
  HasText = HasText || (Second != nullptr && Second[0] != 0);
  FreeIfSet(Second);
  return HasText;
}

EFI_STATUS AddStatementRows(FORM_DISPLAY_FORM *Form, FORM_DISPLAY_STATEMENT *Statement, BOOLEAN Nested) {
  EFI_IFR_OP_HEADER *OpCode = Statement->OpCode;
  if (OpCode == nullptr) {
    return EFI_SUCCESS;
  }
  UINTN Count = (OpCode->OpCode == kOpDate || OpCode->OpCode == kOpTime) ? 3 : 1;
  EFI_STRING_ID Prompt = OpCodeField16(OpCode, 2);
  // An opcode long enough to carry a prompt id is expected to have one; where ASSERT does nothing,
  // id 0 goes on as an empty prompt.
  ASSERT(OpCode->Length < 4 || Prompt != 0);
  for (UINTN Sequence = 0; Sequence < Count; Sequence++) {
    PAINTER_ROW *Row = (PAINTER_ROW *)PoolAllocateZeroed(sizeof(PAINTER_ROW));
    // Records appended so far stay in gMenuOption, and FreeMenuOptions releases them.
    if (Row == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Row->Signature = PAINTER_ROW_SIGNATURE;
    Row->Handle = Form->HiiHandle;
    Row->Statement = Statement;
    Row->Ordinal = mOrdinal++;
    Row->Description = FormString(Prompt, Form->HiiHandle);
    Row->Sequence = Sequence;
    // A lock on the form greys every row, whatever the statement's own attribute says.
    Row->Greyed = (Statement->Attribute & (HII_DISPLAY_GRAYOUT | HII_DISPLAY_LOCK)) != 0 ||
                  (Form->Attribute & HII_DISPLAY_LOCK) != 0;
    Row->ReadOnly = (Statement->Attribute & HII_DISPLAY_READONLY) != 0;
    Row->HoldsQuestion = HoldsQuestion(OpCode->OpCode);
    Row->Nested = Nested;
    AppendListEntry(&gMenuOption, &Row->Link);
    // Height and Selectable come last because they are worked out from the fields set above: the
    // prompt, Sequence, Nested, Greyed and ReadOnly.
    Row->Height = RowsOf(Row);
    Row->Selectable = ComputeSelectable(Row);
  }
  return EFI_SUCCESS;
}

// Goes depth first, so a statement's children follow it directly in the list. Nested is a plain
// flag, and deeper levels are narrowed no further than the first.
EFI_STATUS AddNested(FORM_DISPLAY_FORM *Form, LIST_NODE *List) {
  for (LIST_NODE *Link = GetFirstNode(List); !IsListEnd(List, Link); Link = GetNodeAfter(List, Link)) {
    FORM_DISPLAY_STATEMENT *Statement = StatementOf(Link);
    if (Statement == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS Status = AddStatementRows(Form, Statement, TRUE);
    if (!EFI_ERROR(Status)) {
      Status = AddNested(Form, &Statement->NestedStatements);
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// Prints line Index of Text wrapped at Width, padded to Pad columns; FALSE when there is none.
BOOLEAN PrintWrappedLine(const CHAR16 *Text, UINTN Width, UINTN Line, UINTN Column, UINTN Row, UINTN Pad) {
  // Index and Glyph carry the place in the text and the current glyph width from one piece to the
  // next. The walk starts from the beginning on each call, so lines can be asked for in any order.
  UINTN Index = 0, Seen = 0;
  CHAR16 Glyph = kNarrowGlyph;
  CHAR16 *Piece = nullptr;
  while (Text != nullptr && (Piece = NextLineOfWidth(Text, Width, &Glyph, &Index)) != nullptr) {
    // Pieces that show nothing are not counted, so Line means the visible lines.
    if (DisplayColumns(Piece) == 0) {
      PoolFree(Piece);
      continue;
    }
    if (Seen++ == Line) {
      PrintStringAt(Pad, Column, Row, Piece);
      PoolFree(Piece);
      return TRUE;
    }
    PoolFree(Piece);
  }
  // Past the last line the cell is still blanked, which clears old text beside a taller neighbour.
  PrintStringAt(Pad, Column, Row, u"");
  return FALSE;
}

// The fields are shown month first, but the flag bits of a date start with the year, hence the
// table. Sequence must be 0 to 2.
UINTN DateTimeHiddenMask(UINT8 OpCode, UINTN Sequence) {
  static const UINT8 kDate[3] = {0x2, 0x4, 0x1};  // month, day, year
  static const UINT8 kTime[3] = {0x1, 0x2, 0x4};  // hour, minute, second
  return OpCode == kOpDate ? kDate[Sequence] : kTime[Sequence];
}

}  // namespace

BOOLEAN IsDateOrTime(const PAINTER_ROW *Row) {
  UINT8 OpCode = Row->Statement->OpCode->OpCode;
  return OpCode == kOpDate || OpCode == kOpTime;
}

// Kinds whose prompt may use the value column as well wrap across both columns. With PromptWidth
// 27 and OptionWidth 25, a reference wraps at 27 + 25 - 2 = 50 and a check box at 26, or at 24
// when nested. A modal form has no such split. The result is never 0. Measuring and painting both
// use this width, so they must agree on it.
UINTN RowPromptWidth(PAINTER_ROW *Row) {
  UINTN Width;
  UINTN Statements = gLayout.Statements.RightColumn - gLayout.Statements.LeftColumn;
  if (gFormData != nullptr && (gFormData->Attribute & HII_DISPLAY_MODAL) != 0) {
    UINTN Used = 2 * (UINTN)gLayout.ModalSkipColumn + 6;
    Width = Statements > Used ? Statements - Used : 1;
  } else {
    UINT8 OpCode = Row->Statement->OpCode->OpCode;
    BOOLEAN Wide = OpCode == kOpSubtitle || OpCode == kOpPassword || OpCode == kOpAction || OpCode == kOpResetButton ||
                   OpCode == kOpRef || (OpCode == kOpText && OpCodeField16(Row->Statement->OpCode, 6) == 0);
    Width = Wide ? gLayout.PromptWidth + gLayout.OptionWidth - 2 : gLayout.PromptWidth - 1;
  }
  if (Row->Nested) {
    Width = Width > 3 ? Width - 2 : 1;
  }
  return Width == 0 ? 1 : Width;
}

BOOLEAN IsSelectable(PAINTER_ROW *Row) { return Row != nullptr && Row->Selectable; }

EFI_STATUS BuildMenuOptions(FORM_DISPLAY_FORM *Form) {
  // This resets the list without freeing anything, so rows of an earlier build must have gone
  // through FreeMenuOptions first.
  InitListHead(&gMenuOption);
  mOrdinal = 0;
  for (LIST_NODE *Link = GetFirstNode(&Form->Statements); !IsListEnd(&Form->Statements, Link);
       Link = GetNodeAfter(&Form->Statements, Link)) {
    FORM_DISPLAY_STATEMENT *Statement = StatementOf(Link);
    if (Statement == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // Skipping the statement here passes over its nested statements too.
    if (Statement->OpCode == nullptr || Statement->OpCode->OpCode == kOpGuid) {
      continue;
    }
    EFI_STATUS Status = AddStatementRows(Form, Statement, FALSE);
    if (!EFI_ERROR(Status)) {
      Status = AddNested(Form, &Statement->NestedStatements);
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // VirtualRow is the sum of the heights before the record. A check box, a date and another check
  // box have heights 1, 0, 0, 1, 1 and so start at 0, 1, 1, 1, 2: the date's three records share
  // row 1.
  UINTN Virtual = 0;
  for (LIST_NODE *Link = GetFirstNode(&gMenuOption); !IsListEnd(&gMenuOption, Link);
       Link = GetNodeAfter(&gMenuOption, Link)) {
    PAINTER_ROW *Row = PainterRowOf(Link);
    Row->VirtualRow = Virtual;
    Virtual += Row->Height;
  }
  return EFI_SUCCESS;
}

VOID FreeMenuOptions() {
  while (!IsListEmpty(&gMenuOption)) {
    LIST_NODE *Link = GetFirstNode(&gMenuOption);
    PAINTER_ROW *Row = PainterRowOf(Link);
    // The link lies inside the record, so it is taken off the list before the record is freed.
    UnlinkListEntry(Link);
    if (Row != nullptr) {
      FreeIfSet(Row->Description);
      PoolFree(Row);
    }
  }
}

// Skip is the number of the option's own rows scrolled off above; painting starts with the next
// one at Row->Row. RowsUsed returns the rows really drawn, which is fewer than the height when the
// statement area ends first.
EFI_STATUS PaintOption(PAINTER_ROW *Row, BOOLEAN Highlight, UINTN Skip, UINTN *RowsUsed) {
  *RowsUsed = 0;
  UINT8 OpCode = Row->Statement->OpCode->OpCode;
  // The highlight wins over grey, and grey over the subtitle colour.
  UINTN Attribute = Highlight               ? kAttrNormal
                    : Row->Greyed           ? kAttrGrey
                    : OpCode == kOpSubtitle ? kAttrSubtitle
                                            : kAttrField;
  UINTN LastRow = gLayout.Statements.BottomRow - 2;
  CHAR16 *Value = nullptr;
  EFI_STATUS Status = BuildOptionString(Row, FALSE, &Value, FALSE);
  if (EFI_ERROR(Status)) {
    FreeIfSet(Value);
    return Status;
  }
  ConsoleSetAttribute(Attribute);
  if (IsDateOrTime(Row)) {
    if (Row->Row <= LastRow && Skip == 0) {
      UINTN Blanks = 0;
      // The leading blanks in the value are turned into a column offset instead of being printed,
      // since printing them would wipe the fields already drawn on the same row.
      while (Value != nullptr && Value[Blanks] == u' ') {
        Blanks++;
      }
      UINTN Column = Row->ValueCol + Blanks;
      CHAR16 *Field = Value != nullptr ? Value + Blanks : (CHAR16 *)u"";
      UINT8 Flags = OpCodeField8(Row->Statement->OpCode, 13);
      // A hidden field is overwritten with as many spaces, so its width on the row does not
      // change.
      if ((Flags & DateTimeHiddenMask(OpCode, Row->Sequence)) != 0) {
        for (CHAR16 *Character = Field; *Character != 0; Character++) {
          *Character = u' ';
        }
      }
      UINTN Pad = 0;
      // The last field also blanks what remains of the value column.
      if (Row->Sequence == 2) {
        Pad = gLayout.OptionWidth > 7 ? gLayout.OptionWidth - 7 : 0;
      }
      PrintStringAt(Pad, Column, Row->Row, Field);
      // The three records hold the same prompt, so it is drawn once, with the first field.
      if (Row->Sequence == 0) {
        PrintWrappedLine(Row->Description, RowPromptWidth(Row), 0, Row->Col, Row->Row, RowPromptWidth(Row));
      }
      *RowsUsed = Row->Sequence == 2 ? 1 : 0;
    }
    FreeIfSet(Value);
    return EFI_SUCCESS;
  }
  UINTN PromptWidth = RowPromptWidth(Row);
  CHAR16 *Second = TextTwo(Row);
  // The second text of a text statement takes the place of the value.
  const CHAR16 *ValueText = Second != nullptr ? Second : Value;
  BOOLEAN WidePrompt = PromptWidth > gLayout.PromptWidth;
  UINTN Lines = Row->Height;
  for (UINTN Line = Skip; Line < Lines; Line++) {
    UINTN Screen = Row->Row + (Line - Skip);
    if (Screen > LastRow) {
      break;
    }
    PrintWrappedLine(Row->Description, PromptWidth, Line, Row->Col, Screen, PromptWidth);
    // A wide prompt reaches into the value column, where padding for an empty value would erase
    // its end.
    if (!WidePrompt || (ValueText != nullptr && ValueText[0] != 0)) {
      PrintWrappedLine(ValueText, ValueLineWidth(), Line, Row->ValueCol, Screen, gLayout.OptionWidth);
    }
    // The marker goes with the first line, so it disappears once that line is scrolled away. The
    // test on Col keeps the unsigned subtraction from wrapping.
    if (Line == 0 && OpCode == kOpRef && Row->Col > 1) {
      PrintCharAt(Row->Col - 2, Screen, kGotoMarker);
    }
    (*RowsUsed)++;
  }
  FreeIfSet(Second);
  FreeIfSet(Value);
  return EFI_SUCCESS;
}

VOID PaintFrame(FORM_DISPLAY_FORM *Form) {
  const EFI_SCREEN_DESCRIPTOR &Screen = gLayout.Screen;
  UINTN Left = Screen.LeftColumn, Right = Screen.RightColumn;
  UINTN Inner = Right - Left - 2;
  ConsoleSetAttribute(kAttrFrame);
  // The first character sets the position, and the -1 coordinates go on from the cursor. On 80
  // columns that is one corner, 78 dashes and one corner.
  auto Line = [&](UINTN Row, CHAR16 First, CHAR16 Last) {
    PrintCharAt(Left, Row, First);
    for (UINTN Column = 0; Column < Inner; Column++) {
      PrintCharAt((UINTN)-1, (UINTN)-1, kBoxHorizontal);
    }
    PrintCharAt((UINTN)-1, (UINTN)-1, Last);
  };
  Line(Screen.TopRow, kBoxDownRight, kBoxDownLeft);
  PrintCharAt(Left, Screen.TopRow + 1, kBoxVertical);
  CHAR16 *Title = Form->FormTitle != 0 ? GetToken(Form->FormTitle, Form->HiiHandle) : PoolCopyString(u"");
  // A title wider than the box is cut to it.
  CHAR16 *Shown = Title != nullptr ? CutWithEllipsis(Title, Inner) : nullptr;
  UINTN Width = DisplayColumns(Shown);
  // A 16-column title on 80 columns starts at (0 + 80 - 16) / 2 = 32. The blanks printed on both
  // sides fill the box up to its borders.
  UINTN TitleColumn = (Left + Right - Width) / 2;
  if (TitleColumn < Left + 1) {
    TitleColumn = Left + 1;
  }
  PrintStringAt(TitleColumn - (Left + 1), Left + 1, Screen.TopRow + 1, u"");
  PrintStringAt(0, TitleColumn, Screen.TopRow + 1, Shown);
  UINTN After = TitleColumn + Width;
  if (After < Right - 1) {
    PrintStringAt(Right - 1 - After, After, Screen.TopRow + 1, u"");
  }
  PrintCharAt(Right - 1, Screen.TopRow + 1, kBoxVertical);
  FreeIfSet(Shown);
  FreeIfSet(Title);
  Line(Screen.TopRow + 2, kBoxUpRight, kBoxUpLeft);

  UINTN Bottom = Screen.BottomRow;
  // On 25 rows with a footer of 4, the key-help box has its top on row 20, its sides on 21 and 22
  // and its bottom on 23, which leaves row 24 outside the box.
  Line(Bottom - gLayout.FooterHeight - 1, kBoxDownRight, kBoxDownLeft);
  for (UINTN Row = Bottom - gLayout.FooterHeight; Row <= Bottom - 3; Row++) {
    PrintCharAt(Left, Row, kBoxVertical);
    PrintCharAt(Right - 1, Row, kBoxVertical);
  }
  Line(Bottom - 2, kBoxUpRight, kBoxUpLeft);
  SetStatusMark(kMarkUnsavedChanges, Form->HasChanges);
}

VOID PaintBanner(FORM_DISPLAY_FORM *Form) {
  const EFI_SCREEN_DESCRIPTOR &Screen = gLayout.Screen;
  UINTN Left = Screen.LeftColumn, Right = Screen.RightColumn;
  BlankArea(Left, Right, Screen.TopRow, Screen.TopRow + 5, kAttrSubtitle);
  if (gBannerData != nullptr) {
    for (UINTN Line = 0; Line < kBannerRows; Line++) {
      for (UINTN Alignment = 0; Alignment < kBannerAlignments; Alignment++) {
        // The ids lie line by line, one for each alignment; 0 means that the place is empty.
        EFI_STRING_ID Id = gBannerData[Line * kBannerAlignments + Alignment];
        if (Id == 0) {
          continue;
        }
        // On 80 columns the three alignments start at columns 1, 26 and 53. They are starting
        // points: the text is neither centred nor cut.
        UINTN Column = Alignment == 0   ? Left + 1
                       : Alignment == 1 ? Left + (Right - Left) / 3
                                        : Left + 2 * (Right - Left) / 3;
        CHAR16 *Text = GetToken(Id, Form->HiiHandle);
        ConsoleSetAttribute(kAttrSubtitle);
        PrintStringAt(0, Column, Screen.TopRow + Line, Text);
        FreeIfSet(Text);
      }
    }
  }
  // The key-help area is cleared without drawing a box around it.
  BlankArea(Left, Right, Screen.BottomRow - gLayout.FooterHeight - 1, Screen.BottomRow - 2, kAttrNormal);
  SetStatusMark(kMarkUnsavedChanges, Form->HasChanges);
}
