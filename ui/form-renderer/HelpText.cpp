// The help column of an ordinary form: the highlighted statement's help text, wrapped, in pages
// with "More (U/u)" / "More (D/d)" markers when it does not fit.
#include "FormPainterInternal.h"
#include "PainterStrings.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"

namespace {

// Wraps the highlighted row's help text into lines, stores them in the variables below and paints
// one page of them at a time. PaintHelp replaces the lines for a new highlight and goes back to
// the first page, while HelpPage only moves the page index and repaints. PageCount and PaintPage
// must agree on the rows taken by markers, or lines would be lost or repeated between pages. The
// stored lines stay allocated until FreeHelp runs.
CHAR16 **mHelpLines = nullptr;
UINTN mHelpLineCount = 0;
UINTN mHelpPage = 0;

UINTN OptionRows() {
  const EFI_SCREEN_DESCRIPTOR &Area = gLayout.Statements;
  return Area.BottomRow > Area.TopRow + 2 ? Area.BottomRow - 2 - Area.TopRow : 0;
}

UINTN PageCount() {
  UINTN Rows = OptionRows();
  if (mHelpLineCount <= Rows || Rows < 3) {
    return 1;  // fits, or too few rows to page
  }
  if (mHelpLineCount <= 2 * (Rows - 1)) {
    return 2;
  }
  // The first page gives up one row to a marker and each middle page two. With 15 rows and 40
  // lines, 14 go on the first page and the other 26 fill two pages of 13, which makes 3.
  UINTN Rest = mHelpLineCount - (Rows - 1);
  return Rest / (Rows - 2) + 1 + (Rest % (Rows - 2) != 0 ? 1 : 0);
}

BOOLEAN DateOrTimeUnread(PAINTER_ROW *Row) {
  const QUESTION_VALUE &Value = Row->Statement->CurrentValue;
  UINT8 OpCode = Row->Statement->OpCode->OpCode;
  return (OpCode == kOpDate && Value.Value.date.Month == 0xFF) || (OpCode == kOpTime && Value.Value.time.Hour == 0xFF);
}

CHAR16 *HelpTextOf(PAINTER_ROW *Row) {
  CHAR16 *Text = nullptr;
  EFI_STRING_ID Help = OpCodeField16(Row->Statement->OpCode, 4);
  if (Help != 0 && IsSelectable(Row)) {
    Text = GetToken(Help, Row->Handle);
  } else {
    Text = PoolCopyString(PainterString(STR_PAINTER_EMPTY));
  }
  // A month or hour of 0xFF marks a value that was not read. If the joined buffer cannot be
  // allocated, the help text is returned without the failure message.
  if (Text != nullptr && DateOrTimeUnread(Row)) {
    const CHAR16 *Failed = PainterString(STR_DATE_TIME_FAILED);
    UINTN Length = StrLen(Text) + StrLen(Failed) + 1;
    CHAR16 *Joined = (CHAR16 *)PoolAllocateZeroed(Length * sizeof(CHAR16));
    if (Joined != nullptr) {
      StrCopySafe(Joined, Length, Text);
      StrAppendSafe(Joined, Length, Failed);
      PoolFree(Text);
      Text = Joined;
    }
  }
  return Text;
}

VOID PrintMarker(EFI_STRING_ID Id, UINTN Row) {
  CHAR16 *Text = GetToken(Id, gHiiHandle);
  UINTN Width = DisplayColumns(Text);
  UINTN Right = gLayout.Statements.RightColumn;
  // Leaves the last column free: with a right edge of 80, a 10-column marker starts at 69 and ends
  // at 78.
  UINTN Column = Right > Width + 1 ? Right - 1 - Width : 0;
  ConsoleSetAttribute(kAttrMore);
  PrintStringAt(0, Column, Row, Text);
  FreeIfSet(Text);
}

VOID PaintPage() {
  UINTN Width = gLayout.HelpWidth;
  if (Width == 0) {
    return;
  }
  UINTN Column = gLayout.Statements.RightColumn - Width;
  UINTN Top = gLayout.Statements.TopRow + 1;
  UINTN Rows = OptionRows();
  UINTN Pages = PageCount();
  UINTN First = 0, Shown = Rows, Row = Top;
  BOOLEAN MoreUp = FALSE, MoreDown = FALSE;
  if (Pages > 1) {
    MoreUp = mHelpPage > 0;
    MoreDown = mHelpPage + 1 < Pages;
    First = mHelpPage == 0 ? 0 : (Rows - 1) + (mHelpPage - 1) * (Rows - 2);
    Shown = Rows - (MoreUp ? 1 : 0) - (MoreDown ? 1 : 0);
  }
  BlankArea(Column, gLayout.Statements.RightColumn, Top, Top + Rows - 1, kAttrSubtitle);
  if (MoreUp) {
    PrintMarker(STR_MORE_UP, Row++);
  }
  // PrintMarker leaves its own attribute set, so the text attribute has to be restored.
  ConsoleSetAttribute(kAttrSubtitle);
  for (UINTN Line = First; Line < mHelpLineCount && Line < First + Shown; Line++) {
    ConsoleSetAttribute(kAttrSubtitle);
    PrintStringAt(Width, Column, Row++, mHelpLines[Line]);
  }
  if (MoreDown) {
    PrintMarker(STR_MORE_DOWN, Top + Rows - 1);
  }
}

}  // namespace

VOID FreeHelp() {
  for (UINTN Line = 0; Line < mHelpLineCount; Line++) {
    FreeIfSet(mHelpLines[Line]);
  }
  FreeIfSet(mHelpLines);
  mHelpLines = nullptr;
  mHelpLineCount = 0;
  mHelpPage = 0;
}

VOID PaintHelp(PAINTER_ROW *Row) {
  FreeHelp();
  if (gLayout.HelpWidth == 0) {
    return;
  }
  CHAR16 *Text = Row != nullptr ? HelpTextOf(Row) : PoolCopyString(u"");
  UINTN Width = gLayout.HelpWidth > 1 ? gLayout.HelpWidth - 1 : 1;
  UINTN Count = Text != nullptr ? WrappedLineCount(Text, Width) : 0;
  mHelpLines = Count != 0 ? (CHAR16 **)PoolAllocateZeroed(Count * sizeof(CHAR16 *)) : nullptr;
  if (mHelpLines != nullptr) {
    UINTN Index = 0;
    CHAR16 Glyph = kNarrowGlyph;
    CHAR16 *Line = nullptr;
    // The count is tested first so that no line is allocated without a slot to own it. Lines of
    // zero width are dropped, so paging counts only the lines kept.
    while (mHelpLineCount < Count && (Line = NextLineOfWidth(Text, Width, &Glyph, &Index)) != nullptr) {
      if (DisplayColumns(Line) == 0) {
        PoolFree(Line);
        continue;
      }
      mHelpLines[mHelpLineCount++] = Line;
    }
  }
  FreeIfSet(Text);
  PaintPage();
}

VOID HelpPage(INTN Delta) {
  UINTN Pages = PageCount();
  if (Pages <= 1) {
    return;
  }
  if (Delta > 0 && mHelpPage + 1 < Pages) {
    mHelpPage++;
  } else if (Delta < 0 && mHelpPage > 0) {
    mHelpPage--;
  } else {
    return;
  }
  PaintPage();
}
