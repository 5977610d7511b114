// Drawing the text area (rows 2 to Rows-1), the mouse cell and the cursor, and the snapshot the
// draws compare against.
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/debug-editors/editors/bars/EditorBars.h"
#include "shell/commands/debug-editors/editors/text/TextBuffer.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {
// Paints the visible part of the document and redraws as little as the state allows.
// FileBufferDraw picks between the mouse cell alone, the current line, and the whole text area,
// going by the refresh flags and by whether the window origin differs from FileBufferBackup. Rows
// are built as full-width cell arrays and go out through PrintCells. Document and screen positions
// count from 1 while the console counts from 0, hence the - 1 at each output call.
constexpr UINTN kMaxColumns = 512;

// A document character as one screen cell: control characters (below 0x20 and 0x7F-0x9F), which
// a console may give no cell, are shown as "."; the document keeps them.
CHAR16 CellOf(CHAR16 Char) {
  if (Char < 0x20 || (Char >= 0x7F && Char <= 0x9F)) {
    return u'.';
  }
  return Char;
}

VOID PrintCells(UINTN Column, UINTN Row, const CHAR16 *Cells, UINTN Count) {
  // Twice the cells, since each "%" goes out as "^%", the shell print's escape that keeps it from
  // starting a colour code: "5%" becomes "5^%".
  CHAR16 Escaped[2 * kMaxColumns + 1];
  UINTN Out = 0;
  for (UINTN Index = 0; Index < Count && Index < kMaxColumns; Index++) {
    if (Cells[Index] == u'%') {
      Escaped[Out++] = u'^';
    }
    Escaped[Out++] = Cells[Index];
  }
  Escaped[Out] = 0;
  EditorReleaseOutput();
  ShellLibPrintAt((INTN)Column, (INTN)Row, u"%s", Escaped);
}

BOOLEAN SamePosition(const EDITOR_POSITION &A, const EDITOR_POSITION &B) {
  return A.Row == B.Row && A.Column == B.Column;
}

// The cells a text row may fill: all, but the bottom row's last is never written.
UINTN RowCells(UINTN Row) {
  UINTN Columns = gTextEditor.ScreenSize.Column;
  if (Row == gTextEditor.ScreenSize.Row && Columns > 0) {
    Columns--;
  }
  // The cap is what keeps FileBufferDrawLine inside its array of kMaxColumns cells; columns past
  // it are not drawn.
  return Columns > kMaxColumns ? kMaxColumns : Columns;
}

// Draws the mouse cell at screen position Position in attribute Attribute.
VOID DrawMouseCell(const EDITOR_POSITION &Position, UINTN Attribute) {
  if (Position.Row < 2 || Position.Row + 1 > gTextEditor.ScreenSize.Row || Position.Column < 1 ||
      Position.Column > gTextEditor.ScreenSize.Column) {
    return;
  }
  CHAR16 Cell = u' ';
  // Reverses the window mapping of FileBufferGoTo: with the window at row 41, screen row 11 shows
  // document row 41 + 11 - 2 = 50.
  const UINTN DocumentRow = FileBuffer.LowVisibleRange.Row + Position.Row - 2;
  const UINTN DocumentColumn = FileBuffer.LowVisibleRange.Column + Position.Column - 1;
  if (DocumentRow <= FileBuffer.LineCount) {
    const TEXT_EDITOR_LINE *Line = FileBufferLineAt((INTN)DocumentRow - (INTN)FileBuffer.FilePosition.Row);
    if (Line != nullptr && DocumentColumn <= Line->Size) {
      Cell = CellOf(Line->Buffer[DocumentColumn - 1]);
    }
  }
  gST->ConOut->SetAttribute(gST->ConOut, Attribute);
  PrintCells(Position.Column - 1, Position.Row - 1, &Cell, 1);
}
}  // namespace

// Take this after a draw, not before it: FileBufferDraw finds scrolling by comparing
// LowVisibleRange with this copy, and FileBufferDrawMouse erases the old mouse cell at the
// position kept here. The backup owns its own copy of the name, so the previous one is freed
// first.
EFI_STATUS FileBufferSnapshot() {
  FileBufferBackup.MousePosition = FileBuffer.MousePosition;
  FreeIfSet(FileBufferBackup.FileName);
  FileBufferBackup.FileName = FileBuffer.FileName != nullptr ? PoolCopyString(FileBuffer.FileName) : nullptr;
  FileBufferBackup.FilePosition = FileBuffer.FilePosition;
  FileBufferBackup.LowVisibleRange = FileBuffer.LowVisibleRange;
  FileBufferBackup.FileKind = FileBuffer.FileKind;
  FileBufferBackup.Modified = FileBuffer.Modified;
  FileBufferBackup.InsertMode = FileBuffer.InsertMode;
  FileBufferBackup.ReadOnly = FileBuffer.ReadOnly;
  return EFI_SUCCESS;
}

VOID FileBufferPlaceCursor() {
  gST->ConOut->SetCursorPosition(gST->ConOut, FileBuffer.DisplayPosition.Column - 1,
                                 FileBuffer.DisplayPosition.Row - 1);
}

// Fills the row to its full width with blanks, so remains of a longer earlier text vanish; a null
// Line blanks the whole row. Row is a screen row counted from 1.
VOID FileBufferDrawLine(const TEXT_EDITOR_LINE *Line, UINTN Row) {
  const UINTN Cells = RowCells(Row);
  CHAR16 Text[kMaxColumns];
  const UINTN First = FileBuffer.LowVisibleRange.Column - 1;
  for (UINTN Index = 0; Index < Cells; Index++) {
    Text[Index] = Line != nullptr && First + Index < Line->Size ? CellOf(Line->Buffer[First + Index]) : u' ';
  }
  PrintCells(0, Row - 1, Text, Cells);
}

VOID FileBufferDrawMouse() {
  if (!gTextEditor.MouseSupported || !MouseNeedRefresh) {
    return;
  }
  MouseNeedRefresh = FALSE;
  if (SamePosition(FileBuffer.MousePosition, FileBufferBackup.MousePosition) && EditorMouseAction) {
    return;
  }
  const UINTN Saved = (UINTN)gST->ConOut->Mode->Attribute;
  // The old cell is restored before the new one is highlighted; when both are the same cell, the
  // other order would wipe the highlight.
  DrawMouseCell(FileBufferBackup.MousePosition, gTextEditor.ColorAttributes);
  const UINTN Foreground = gTextEditor.ColorAttributes & 0x0F;
  const UINTN Background = (gTextEditor.ColorAttributes >> 4) & 0x0F;
  // Swaps the two colours. A background has only three bits, so the foreground loses its bright
  // bit: attribute 0x1F gives 1 | 7 << 4 = 0x71.
  DrawMouseCell(FileBuffer.MousePosition, (Background | (Foreground & 7) << 4) & 0x7F);
  gST->ConOut->SetAttribute(gST->ConOut, Saved);
}

EFI_STATUS FileBufferDraw() {
  const BOOLEAN WindowMoved = !SamePosition(FileBuffer.LowVisibleRange, FileBufferBackup.LowVisibleRange);
  if (!gTextEditor.FullRefresh && !FileBufferNeedRefresh && !FileBufferOnlyLineNeedRefresh && !WindowMoved) {
    FileBufferDrawMouse();
    if (MouseNeedRefresh || EditorMouseAction) {
      FileBufferPlaceCursor();
    }
    return EFI_SUCCESS;
  }
  gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  const UINTN LastTextRow = gTextEditor.ScreenSize.Row - 1;
  // One line is enough only while the window stands still; after a scroll every row shows other
  // text, so WindowMoved forces the whole area.
  if (FileBufferOnlyLineNeedRefresh && !FileBufferNeedRefresh && !gTextEditor.FullRefresh && !WindowMoved) {
    FileBufferDrawLine(FileBuffer.CurrentLine, FileBuffer.DisplayPosition.Row);
  } else if (FileBuffer.LineCount > 0) {
    const TEXT_EDITOR_LINE *Line =
        FileBufferLineAt((INTN)FileBuffer.LowVisibleRange.Row - (INTN)FileBuffer.FilePosition.Row);
    if (Line == nullptr) {
      gST->ConOut->EnableCursor(gST->ConOut, TRUE);
      return EFI_LOAD_ERROR;
    }
    UINTN Row = 2;
    // Once Link reaches the list head it stays there, and the rows below the document's end are
    // drawn blank, clearing lines that have moved up or gone.
    for (LIST_NODE *Link = (LIST_NODE *)&Line->Link; Row <= LastTextRow; Row++) {
      if (Link != FileBuffer.Lines) {
        FileBufferDrawLine(TextLineFromLink(Link), Row);
        Link = Link->ForwardLink;
      } else {
        FileBufferDrawLine(nullptr, Row);
      }
    }
  }
  FileBufferDrawMouse();
  FileBufferPlaceCursor();
  FileBufferNeedRefresh = FALSE;
  FileBufferOnlyLineNeedRefresh = FALSE;
  gST->ConOut->EnableCursor(gST->ConOut, TRUE);
  return EFI_SUCCESS;
}
