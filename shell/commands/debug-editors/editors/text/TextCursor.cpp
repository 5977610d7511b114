// Cursor moves and the scrolling of the visible window that follows them.
#include "shell/commands/debug-editors/editors/text/TextBuffer.h"

// Moves the cursor through the document and scrolls the window with it. Steps and key moves end in
// FileBufferGoTo, which updates file position, screen position, window origin and current line
// together. Positions count from 1 and text starts on screen row 2, so window row = file row + 2 -
// display row. A target inside the window shifts the display position; outside it, that position
// is kept or clamped and the window moves: on 25 rows, going from row 10 shown at 11 to row 50
// gives window row 41. The line is found by its distance from the old row, so CurrentLine must
// match FilePosition.Row beforehand.
VOID FileBufferGoTo(UINTN Row, UINTN Column) {
  const UINTN Rows = gTextEditor.ScreenSize.Row;
  const UINTN Columns = gTextEditor.ScreenSize.Column;
  TEXT_FILE_BUFFER &B = FileBuffer;
  const UINTN OldRow = B.FilePosition.Row;

  const UINTN Low = B.LowVisibleRange.Row;
  const UINTN High = Low + (Rows > 3 ? Rows - 3 : 0);
  if (Row >= Low && Row <= High) {
    B.DisplayPosition.Row = B.DisplayPosition.Row + Row - B.FilePosition.Row;
  } else if (Row < Low && B.DisplayPosition.Row > Row + 1) {
    B.DisplayPosition.Row = Row + 1;
  }
  B.FilePosition.Row = Row;
  B.LowVisibleRange.Row = Row + 2 - B.DisplayPosition.Row;

  const UINTN Left = B.LowVisibleRange.Column;
  const UINTN Right = Left + Columns - 1;
  if (Column >= Left && Column <= Right) {
    B.DisplayPosition.Column = B.DisplayPosition.Column + Column - B.FilePosition.Column;
  } else if (Column > Right) {
    B.DisplayPosition.Column = Columns;
  } else if (B.DisplayPosition.Column > Column) {
    B.DisplayPosition.Column = Column;
  }
  B.FilePosition.Column = Column;
  B.LowVisibleRange.Column = Column + 1 - B.DisplayPosition.Column;

  TEXT_EDITOR_LINE *Line = FileBufferLineAt((INTN)Row - (INTN)OldRow);
  if (Line != nullptr) {
    B.CurrentLine = Line;
  }
}

// The cursor may stand one column past the last character, at Size + 1. From there a step goes to
// column 1 of the next row; on the last row it stays put.
EFI_STATUS FileBufferStepRight() {
  TEXT_EDITOR_LINE *Line = FileBuffer.CurrentLine;
  if (Line == nullptr || Line->Buffer == nullptr) {
    return EFI_SUCCESS;
  }
  if (FileBuffer.FilePosition.Column <= Line->Size) {
    FileBufferGoTo(FileBuffer.FilePosition.Row, FileBuffer.FilePosition.Column + 1);
  } else if (FileBuffer.FilePosition.Row < FileBuffer.LineCount) {
    FileBufferGoTo(FileBuffer.FilePosition.Row + 1, 1);
  }
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferStepLeft() {
  if (FileBuffer.FilePosition.Column > 1) {
    FileBufferGoTo(FileBuffer.FilePosition.Row, FileBuffer.FilePosition.Column - 1);
  } else if (FileBuffer.FilePosition.Row > 1) {
    TEXT_EDITOR_LINE *Above = FileBufferLineAt(-1);
    if (Above != nullptr) {
      FileBufferGoTo(FileBuffer.FilePosition.Row - 1, Above->Size + 1);
    }
  }
  return EFI_SUCCESS;
}

namespace {
// Moves Count lines down (negative: up), keeping the column where the target line allows.
VOID MoveRows(INTN Count) {
  TEXT_EDITOR_LINE *Target = FileBufferLineAt(Count);
  if (Target == nullptr || Count == 0) {
    return;
  }
  UINTN Column = FileBuffer.FilePosition.Column;
  // Size + 1 is the furthest stop: going from column 20 to a 5-character line lands on column 6,
  // and the former column is not remembered.
  if (Column > Target->Size + 1) {
    Column = Target->Size + 1;
  }
  FileBufferGoTo((UINTN)((INTN)FileBuffer.FilePosition.Row + Count), Column);
}
}  // namespace

VOID FileBufferKeyMove(UINT16 ScanCode) {
  const UINTN Rows = gTextEditor.ScreenSize.Row;
  const UINTN Row = FileBuffer.FilePosition.Row;
  TEXT_EDITOR_LINE *Line = FileBuffer.CurrentLine;
  switch (ScanCode) {
    case SCAN_UP:
      MoveRows(-1);
      break;
    case SCAN_DOWN:
      MoveRows(1);
      break;
    case SCAN_RIGHT:
      FileBufferStepRight();
      break;
    case SCAN_LEFT:
      FileBufferStepLeft();
      break;
    case SCAN_HOME:
      FileBufferGoTo(Row, 1);
      break;
    case SCAN_END:
      if (Line != nullptr) {
        FileBufferGoTo(Row, Line->Size + 1);
      }
      break;
    case SCAN_PAGE_UP: {
      // A page is the Rows - 2 text rows, cut to what lies above: on 25 rows, row 10 moves up 9 to
      // row 1, and row 1 gives 0, which MoveRows ignores.
      UINTN Gap = Rows - 2;
      if (Row <= Gap) {
        Gap = Row - 1;
      }
      MoveRows(-(INTN)Gap);
      break;
    }
    case SCAN_PAGE_DOWN: {
      UINTN Gap = Rows - 2;
      if (FileBuffer.LineCount - Row < Gap) {
        Gap = FileBuffer.LineCount - Row;
      }
      MoveRows((INTN)Gap);
      break;
    }
    case SCAN_INSERT:
      FileBuffer.InsertMode = !FileBuffer.InsertMode;
      break;
    default:
      break;
  }
}
