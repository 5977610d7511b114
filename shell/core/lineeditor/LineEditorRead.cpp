// The line editor's read loop: keys, editing actions and the redraw after each key.
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/console/ConsoleLogger.h"
#include "shell/core/lineeditor/LineEditorInternal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Runs one read as a loop over keys: each key changes the LINE_EDIT, and the redraw then brings
// the screen in line with it. Editing actions only record what changed (Changed, OutputStart,
// DeleteCount), so drawing is left to one place. The line lives directly in the caller's buffer
// and stays terminated at StringLen after every action. The bound state lets the standard-input
// reader, which has no state parameter, reach the same loop; it has to be initialized before it is
// bound.
constinit SHELL_LINE_EDITOR_STATE *mBoundState = nullptr;

// The screen cell of line index Index (rows may lie outside the screen).
VOID CellOf(const LINE_EDIT *Edit, UINTN Index, UINTN *Column, INTN *Row) {
  // The line is laid out as if its first row began at column 0: with StartColumn 10 on 20 columns,
  // index 10 is position 20, so column 0 of the next row.
  UINTN Position = Edit->StartColumn + Index;
  *Column = Position % Edit->TotalColumns;
  *Row = Edit->StartRow + (INTN)(Position / Edit->TotalColumns);
}

VOID MoveCursorTo(const LINE_EDIT *Edit, UINTN Index) {
  UINTN Column;
  INTN Row;
  CellOf(Edit, Index, &Column, &Row);
  // Rows outside the screen are pulled to its edge, because SetCursorPosition refuses them.
  if (Row < 0) Row = 0;
  if (Row >= (INTN)Edit->TotalRows) Row = (INTN)Edit->TotalRows - 1;
  gST->ConOut->SetCursorPosition(gST->ConOut, Column, (UINTN)Row);
}

// Draws the changed part of the line and the blanks after it, then places the cursor. The typed
// text goes to the console as it is (no colour codes or format directives are interpreted).
VOID Redraw(LINE_EDIT *Edit) {
  if (Edit->Changed) {
    UINTN TextLength = Edit->StringLen - Edit->OutputStart;
    // The blanks wipe the cells that a shorter line no longer covers.
    UINTN Length = TextLength + Edit->DeleteCount;
    CHAR16 *Text = (CHAR16 *)PoolAllocate((Length + 1) * sizeof(CHAR16));
    if (Text != nullptr) {
      MemCopy(Text, Edit->Line + Edit->OutputStart, TextLength * sizeof(CHAR16));
      for (UINTN Index = TextLength; Index < Length; Index++) Text[Index] = u' ';
      Text[Length] = 0;
      MoveCursorTo(Edit, Edit->OutputStart);
      gST->ConOut->OutputString(gST->ConOut, Text);
      PoolFree(Text);
      // When the text ran past the last row the screen scrolled: the line now starts higher up.
      UINTN EndColumn;
      INTN EndRow;
      // Where the cursor should be if nothing scrolled; comparing it with the console's real row
      // below shows how far the screen moved.
      CellOf(Edit, Edit->OutputStart + Length, &EndColumn, &EndRow);
      // A console that holds the cursor on the last column after filling a row shows the end
      // one row higher than one that wraps at once; only a difference beyond that is a scroll.
      INTN ShownRow = gST->ConOut->Mode->CursorRow;
      if ((UINTN)gST->ConOut->Mode->CursorColumn != EndColumn && EndColumn == 0) {
        EndRow--;
      }
      // On 20 columns and 10 rows, a line starting at row 9, column 2 should end at row 10 after
      // 18 characters. A console that wraps reports row 9, so StartRow drops to 8. This has to
      // happen before the cursor is placed below.
      if (EndRow > ShownRow) {
        Edit->StartRow -= EndRow - ShownRow;
      }
    }
  }
  if (Edit->StringCurPos > Edit->StringLen) {
    Edit->StringCurPos = Edit->StringLen;
  }
  MoveCursorTo(Edit, Edit->StringCurPos);
}

VOID RemoveAt(LINE_EDIT *Edit, UINTN Index) {
  // Moves the tail together with its terminator, so Index must be below StringLen. The two ranges
  // overlap.
  MemCopy(Edit->Line + Index, Edit->Line + Index + 1, (Edit->StringLen - Index) * sizeof(CHAR16));
  Edit->StringLen--;
  Edit->Line[Edit->StringLen] = 0;
  Edit->Changed = TRUE;
  Edit->OutputStart = Index;
  Edit->DeleteCount = 1;
}

VOID TypeCharacter(LINE_EDIT *Edit, CHAR16 Char) {
  // At the end of the line there is nothing to overwrite, so overwrite mode appends there and
  // needs room like an insertion.
  BOOLEAN Overwriting = !Edit->State->InsertMode && Edit->StringCurPos < Edit->StringLen;
  if (Edit->StringLen + 1 >= Edit->MaxStr && !Overwriting) {
    return;  // the line is full
  }
  if (!Overwriting) {
    // Opens a gap at the cursor. The terminator need not move, since the cells behind the line are
    // kept zero.
    MemCopy(Edit->Line + Edit->StringCurPos + 1, Edit->Line + Edit->StringCurPos,
            (Edit->StringLen - Edit->StringCurPos) * sizeof(CHAR16));
    Edit->StringLen++;
  }
  Edit->Line[Edit->StringCurPos] = Char;
  Edit->Changed = TRUE;
  Edit->OutputStart = Edit->StringCurPos;
  Edit->StringCurPos++;
}

// One key; TRUE when the read is over.
BOOLEAN HandleKey(LINE_EDIT *Edit, const EFI_INPUT_KEY &Key) {
  if (Key.UnicodeChar != 0) {
    switch (Key.UnicodeChar) {
      case u'\r':
        // From the middle of a wrapped line, the line break would leave the cursor on a row that
        // still holds typed text.
        MoveCursorTo(Edit, Edit->StringLen);
        ShellLibPrintAt(-1, -1, u"%N\n");
        return TRUE;
      case u'\b':
        if (Edit->StringCurPos > 0) {
          Edit->StringCurPos--;
          RemoveAt(Edit, Edit->StringCurPos);
        }
        return FALSE;
      case u'\t':
        LineEditTab(Edit);
        return FALSE;
      default:
        // Other control characters are dropped, as they have no cell of their own and would upset
        // the column count.
        if (Key.UnicodeChar >= 0x20) {
          TypeCharacter(Edit, Key.UnicodeChar);
        }
        return FALSE;
    }
  }
  switch (Key.ScanCode) {
    case SCAN_UP:
    case SCAN_DOWN:
      LineEditRecall(Edit, Key.ScanCode == SCAN_UP);
      break;
    case SCAN_RIGHT:
      if (Edit->StringCurPos < Edit->StringLen) Edit->StringCurPos++;
      break;
    case SCAN_LEFT:
      if (Edit->StringCurPos > 0) Edit->StringCurPos--;
      break;
    case SCAN_HOME:
      Edit->StringCurPos = 0;
      break;
    case SCAN_END:
      Edit->StringCurPos = Edit->StringLen;
      break;
    case SCAN_INSERT:
      Edit->State->InsertMode = !Edit->State->InsertMode;
      break;
    case SCAN_DELETE:
      if (Edit->StringCurPos < Edit->StringLen) RemoveAt(Edit, Edit->StringCurPos);
      break;
    case SCAN_F7:
      LineEditListHistory(Edit);
      return TRUE;
    case SCAN_ESC:
      LineEditReplaceFrom(Edit, 0, u"", 0);
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

VOID LineEditReplaceFrom(LINE_EDIT *Edit, UINTN From, const CHAR16 *Text, UINTN Length) {
  // Leaves a place for the terminator: with MaxStr 5 and From 0, at most 4 characters are taken.
  UINTN Room = Edit->MaxStr > From + 1 ? Edit->MaxStr - 1 - From : 0;
  if (Length > Room) Length = Room;
  UINTN OldLength = Edit->StringLen;
  MemCopy(Edit->Line + From, Text, Length * sizeof(CHAR16));
  Edit->StringLen = From + Length;
  // Zeroes the rest of the old text, which TypeCharacter relies on for its terminator.
  for (UINTN Index = Edit->StringLen; Index < OldLength; Index++) Edit->Line[Index] = 0;
  Edit->Line[Edit->StringLen] = 0;
  Edit->Changed = TRUE;
  Edit->OutputStart = From;
  // Replacing a line of 17 characters by one of 11 leaves 6 cells to blank.
  Edit->DeleteCount = OldLength > Edit->StringLen ? OldLength - Edit->StringLen : 0;
  Edit->StringCurPos = Edit->StringLen;
}

extern "C" {

VOID LineEditorInit(SHELL_LINE_EDITOR_STATE *State, SHELL_CONSOLE_LOGGER *ConsoleInfo, EFI_HII_HANDLE HiiHandle) {
  State->InsertMode = TRUE;
  // Only resets the head, so a state that already holds lines must go through
  // LineEditorFreeHistory first.
  InitListHead(&State->HistoryList);
  State->HistoryCount = 0;
  State->ConsoleInfo = ConsoleInfo;
  State->HiiHandle = HiiHandle;
}

VOID LineEditorFreeHistory(SHELL_LINE_EDITOR_STATE *State) {
  while (!IsListEmpty(&State->HistoryList)) {
    BUFFER_LIST_ENTRY *Entry = BASE_CR(GetFirstNode(&State->HistoryList), BUFFER_LIST_ENTRY, Link);
    // Unlinked before it is freed, because the link lies inside the entry. The list remains usable
    // afterwards.
    UnlinkListEntry(&Entry->Link);
    PoolFree(Entry->Buffer);
    PoolFree(Entry);
  }
  State->HistoryCount = 0;
}

EFI_STATUS LineEditorRead(SHELL_LINE_EDITOR_STATE *State, UINTN *BufferSize, VOID *Buffer) {
  if (State == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Checked before Buffer, so a caller may pass NULL to learn the smallest size.
  if (*BufferSize < 4) {
    *BufferSize = 4;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  LINE_EDIT Edit = {};
  Edit.State = State;
  Edit.Line = (CHAR16 *)Buffer;
  Edit.BufferSize = *BufferSize;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  if (EFI_ERROR(Out->QueryMode(Out, (UINTN)Out->Mode->Mode, &Edit.TotalColumns, &Edit.TotalRows)) ||
      Edit.TotalColumns == 0 || Edit.TotalRows == 0) {
    Edit.TotalColumns = 80;
    Edit.TotalRows = 25;
  }
  Edit.StartColumn = (UINTN)Out->Mode->CursorColumn;
  Edit.StartRow = Out->Mode->CursorRow;
  // One row is kept free so that the whole line fits on the screen: 25 rows of 80 columns from
  // column 2 give 24 * 80 - 2 = 1918. The smaller of this and the buffer's capacity becomes the
  // limit.
  UINTN ScreenRoom = (Edit.TotalRows - 1) * Edit.TotalColumns;
  ScreenRoom = ScreenRoom > Edit.StartColumn ? ScreenRoom - Edit.StartColumn : 1;
  Edit.MaxStr = ScreenRoom < *BufferSize / sizeof(CHAR16) ? ScreenRoom : *BufferSize / sizeof(CHAR16);
  MemZero(Buffer, Edit.MaxStr * sizeof(CHAR16));
  // Every read starts at the head, so the first Up gives the newest line and the first Down the
  // oldest.
  Edit.HistoryPos = &State->HistoryList;

  BOOLEAN Scrolling = FALSE;
  EFI_STATUS Status = EFI_SUCCESS;
  for (;;) {
    EFI_INPUT_KEY Key;
    Status = ShellLibReadKey(&Key);
    if (EFI_ERROR(Status)) {
      // The input failed or ended (a redirected input has no more keys): no line.
      MemZero(Buffer, Edit.MaxStr * sizeof(CHAR16));
      Edit.StringLen = 0;
      break;
    }
    // Page keys never reach HandleKey; they change neither the line nor a running completion.
    if (Key.UnicodeChar == 0 && (Key.ScanCode == SCAN_PAGE_UP || Key.ScanCode == SCAN_PAGE_DOWN)) {
      if (State->ConsoleInfo != nullptr) {
        LoggerScrollHistory(Key.ScanCode == SCAN_PAGE_DOWN, State->ConsoleInfo);
        Scrolling = TRUE;
      }
      continue;
    }
    // The live screen must be back before the key is handled, since the redraw uses its cursor
    // positions.
    if (Scrolling) {
      LoggerStopHistory(State->ConsoleInfo);
      Scrolling = FALSE;
    }
    if (Edit.TabList != nullptr && Key.UnicodeChar != u'\t') {
      LineEditEndCompletion(&Edit);
    }
    // Reset for each key, so a key that only moves the cursor redraws no text.
    Edit.Changed = FALSE;
    Edit.DeleteCount = 0;
    if (HandleKey(&Edit, Key)) {
      break;
    }
    Redraw(&Edit);
  }
  // After a failed read StringLen is 0, so nothing is remembered.
  LineEditRemember(&Edit);
  // Frees the list when the input fails right after a Tab, where no further key could end the
  // cycle.
  LineEditEndCompletion(&Edit);
  *BufferSize = Edit.StringLen * sizeof(CHAR16);
  return Status;
}

VOID LineEditorBind(SHELL_LINE_EDITOR_STATE *State) { mBoundState = State; }

EFIAPI EFI_STATUS StdInLineEditorRead(UINTN *BufferSize, VOID *Buffer) {
  if (mBoundState == nullptr) {
    return EFI_NOT_READY;
  }
  return LineEditorRead(mBoundState, BufferSize, Buffer);
}

}  // extern "C"
