// The scroll-back history: recording text as it is written, redrawing a screen from it and
// moving the shown window back and forth.
#include "library/memory/MemoryLib.h"
#include "shell/core/console/ConsoleLogger.h"
#include "shell/core/console/LoggerInternal.h"

namespace {

// The whole history moves up one row; the last row becomes blank in the current attribute.
// A history whose recorded sizes do not hold its rows is refused rather than copied.
EFI_STATUS ScrollHistoryUp(SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  UINTN Rows = LoggerHistoryRows(ConsoleInfo);
  UINTN Columns = ConsoleInfo->ColumnsPerScreen;
  if (Rows == 0 || Columns == 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINTN AttributeCopy = (Rows - 1) * Columns * sizeof(INT32);
  UINTN TextCopy = (Rows - 1) * (Columns + 2) * sizeof(CHAR16);
  BOOLEAN AttributesFit = AttributeCopy + Columns * sizeof(INT32) <= ConsoleInfo->AttribSize;
  BOOLEAN TextFits = TextCopy + (Columns + 2) * sizeof(CHAR16) <= ConsoleInfo->BufferSize;
  ASSERT_TEXT(AttributesFit, "CopySize < ConsoleInfo->AttribSize");
  ASSERT_TEXT(TextFits, "CopySize < ConsoleInfo->BufferSize");
  if (!AttributesFit || !TextFits) {
    return EFI_BAD_BUFFER_SIZE;
  }
  MemCopy(ConsoleInfo->AttributeHistory, LoggerAttributeRow(ConsoleInfo, 1), AttributeCopy);
  MemCopy(ConsoleInfo->TextHistory, LoggerTextRow(ConsoleInfo, 1), TextCopy);
  INT32 *LastAttributes = LoggerAttributeRow(ConsoleInfo, Rows - 1);
  CHAR16 *LastText = LoggerTextRow(ConsoleInfo, Rows - 1);
  for (UINTN Column = 0; Column < Columns; Column++) {
    LastAttributes[Column] = ConsoleInfo->HistoryMode.Attribute;
    LastText[Column] = u' ';
  }
  return EFI_SUCCESS;
}

EFI_STATUS HistoryLineFeed(SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  UINTN Rows = LoggerHistoryRows(ConsoleInfo);
  EFI_SIMPLE_TEXT_OUTPUT_MODE &Mode = ConsoleInfo->HistoryMode;
  if (Rows == 0 || Mode.CursorRow < 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINTN LastRow = Rows - 1;
  if ((UINTN)Mode.CursorRow < LastRow) {
    if ((UINTN)Mode.CursorRow == ConsoleInfo->OriginalStartRow + ConsoleInfo->RowsPerScreen - 1) {
      ASSERT_TEXT(ConsoleInfo->OriginalStartRow == ConsoleInfo->CurrentStartRow,
                  "ConsoleInfo->OriginalStartRow == ConsoleInfo->CurrentStartRow");
      ConsoleInfo->OriginalStartRow++;
      ConsoleInfo->CurrentStartRow++;
    }
    Mode.CursorRow++;
    return EFI_SUCCESS;
  }
  ASSERT_TEXT(Mode.CursorRow == (INT32)((ConsoleInfo->RowsPerScreen * ConsoleInfo->ScreenCount) - 1),
              "ConsoleInfo->HistoryMode.CursorRow == (INT32)((ConsoleInfo->RowsPerScreen * "
              "ConsoleInfo->ScreenCount)-1)");
  if ((UINTN)Mode.CursorRow != LastRow) {
    return EFI_BAD_BUFFER_SIZE;  // a cursor beyond the history: nothing sensible to move
  }
  return ScrollHistoryUp(ConsoleInfo);
}

// TRUE when the history cell at the history cursor lies inside both arrays.
BOOLEAN CursorCellInside(const SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  const EFI_SIMPLE_TEXT_OUTPUT_MODE &Mode = ConsoleInfo->HistoryMode;
  if (Mode.CursorRow < 0 || Mode.CursorColumn < 0) {
    return FALSE;
  }
  UINTN Row = (UINTN)Mode.CursorRow;
  UINTN Column = (UINTN)Mode.CursorColumn;
  UINTN Columns = ConsoleInfo->ColumnsPerScreen;
  UINTN TextIndex = Row * (Columns + 2) + Column;
  UINTN AttributeIndex = Row * Columns + Column;
  BOOLEAN TextInside = Column < Columns && TextIndex < ConsoleInfo->BufferSize / sizeof(CHAR16);
  BOOLEAN AttributeInside = Column < Columns && AttributeIndex < ConsoleInfo->AttribSize / sizeof(INT32);
  ASSERT_TEXT(TextInside, "PrintIndex + ConsoleInfo->HistoryMode.CursorRow < ConsoleInfo->BufferSize");
  ASSERT_TEXT(AttributeInside, "PrintIndex < ConsoleInfo->AttribSize");
  return TextInside && AttributeInside;
}

// Writes Length characters of a history row at (Column, ScreenRow) in one attribute.
EFI_STATUS DrawRun(SHELL_CONSOLE_LOGGER *ConsoleInfo, CHAR16 *Scratch, const CHAR16 *Text, UINTN Length,
                   INT32 Attribute, UINTN Column, UINTN ScreenRow) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ConsoleInfo->OldConOut;
  MemCopy(Scratch, Text, Length * sizeof(CHAR16));
  Scratch[Length] = 0;
  Out->SetAttribute(Out, (UINTN)Attribute);
  Out->SetCursorPosition(Out, Column, ScreenRow);
  EFI_STATUS Status = Out->OutputString(Out, Scratch);
  ASSERT_EFI_ERROR(Status);
  return Status;
}

}  // namespace

extern "C" {

EFI_STATUS LoggerAppendToHistory(const CHAR16 *String, SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  if (!LoggerRecordValid(ConsoleInfo)) {
    return EFI_INVALID_PARAMETER;
  }
  if (String == nullptr || ConsoleInfo->TextHistory == nullptr || ConsoleInfo->AttributeHistory == nullptr) {
    return EFI_SUCCESS;  // no history kept (its allocation failed): nothing to record
  }
  EFI_SIMPLE_TEXT_OUTPUT_MODE &Mode = ConsoleInfo->HistoryMode;
  for (const CHAR16 *Walk = String; *Walk != 0; Walk++) {
    EFI_STATUS Status = EFI_SUCCESS;
    switch (*Walk) {
      case u'\n':
        Status = HistoryLineFeed(ConsoleInfo);
        break;
      case u'\r':
        Mode.CursorColumn = 0;
        break;
      case u'\b':
        if (Mode.CursorColumn > 0) Mode.CursorColumn--;
        break;
      default:
        if ((UINTN)Mode.CursorColumn >= ConsoleInfo->ColumnsPerScreen) {
          // Placed beyond the last column (SetCursorPosition): wrap first, as the console does.
          Status = HistoryLineFeed(ConsoleInfo);
          Mode.CursorColumn = 0;
          if (EFI_ERROR(Status)) {
            return Status;
          }
        }
        // A cursor outside the history (its sizes and the cursor disagree) stops the recording
        // instead of writing past the arrays.
        if (!CursorCellInside(ConsoleInfo)) {
          return EFI_BAD_BUFFER_SIZE;
        }
        LoggerTextRow(ConsoleInfo, (UINTN)Mode.CursorRow)[Mode.CursorColumn] = *Walk;
        LoggerAttributeRow(ConsoleInfo, (UINTN)Mode.CursorRow)[Mode.CursorColumn] = Mode.Attribute;
        // Like the console, the cursor wraps as soon as the last column is written.
        if ((UINTN)++Mode.CursorColumn >= ConsoleInfo->ColumnsPerScreen) {
          Status = HistoryLineFeed(ConsoleInfo);
          Mode.CursorColumn = 0;
        }
        break;
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS LoggerRedrawFromHistory(SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  if (!LoggerRecordValid(ConsoleInfo)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ConsoleInfo->OldConOut;
  if (ConsoleInfo->TextHistory == nullptr || ConsoleInfo->AttributeHistory == nullptr) {
    return EFI_NOT_READY;
  }
  if (ConsoleInfo->CurrentStartRow + ConsoleInfo->RowsPerScreen > LoggerHistoryRows(ConsoleInfo)) {
    return EFI_BAD_BUFFER_SIZE;  // the window would read past the history
  }
  UINTN Columns = ConsoleInfo->ColumnsPerScreen;
  CHAR16 *Scratch = (CHAR16 *)PoolAllocate((Columns + 1) * sizeof(CHAR16));
  if (Scratch == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  INT32 Remembered = Out->Mode->Attribute;
  Out->EnableCursor(Out, FALSE);
  Out->SetCursorPosition(Out, 0, 0);

  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN ScreenRow = 0; ScreenRow < ConsoleInfo->RowsPerScreen; ScreenRow++) {
    UINTN Row = ConsoleInfo->CurrentStartRow + ScreenRow;
    const CHAR16 *Text = LoggerTextRow(ConsoleInfo, Row);
    const INT32 *Attributes = LoggerAttributeRow(ConsoleInfo, Row);
    // The bottom-right cell is never written, so drawing cannot scroll the screen.
    UINTN Drawn = ScreenRow + 1 == ConsoleInfo->RowsPerScreen && Columns > 0 ? Columns - 1 : Columns;
    UINTN Column = 0;
    while (Column < Drawn) {
      if (Text[Column] == 0) {
        Column++;
        continue;
      }
      UINTN RunEnd = Column + 1;
      while (RunEnd < Drawn && Text[RunEnd] != 0 && Attributes[RunEnd] == Attributes[Column]) {
        RunEnd++;
      }
      Status = DrawRun(ConsoleInfo, Scratch, Text + Column, RunEnd - Column, Attributes[Column], Column, ScreenRow);
      Column = RunEnd;
    }
  }
  PoolFree(Scratch);

  if (ConsoleInfo->CurrentStartRow != ConsoleInfo->OriginalStartRow) {
    Out->SetAttribute(Out, (UINTN)Remembered);  // scrolled back: the cursor stays hidden
    return Status;
  }
  Out->SetAttribute(Out, (UINTN)ConsoleInfo->HistoryMode.Attribute);
  Out->SetCursorPosition(Out, (UINTN)ConsoleInfo->HistoryMode.CursorColumn,
                         (UINTN)ConsoleInfo->HistoryMode.CursorRow - ConsoleInfo->OriginalStartRow);
  EFI_STATUS CursorStatus = Out->EnableCursor(Out, ConsoleInfo->HistoryMode.CursorVisible);
  return EFI_ERROR(CursorStatus) ? CursorStatus : Status;
}

EFI_STATUS LoggerScrollHistory(BOOLEAN Forward, SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  if (!LoggerRecordValid(ConsoleInfo)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Step = ConsoleInfo->RowsPerScreen / 2;
  UINTN Room = Forward ? ConsoleInfo->OriginalStartRow - ConsoleInfo->CurrentStartRow : ConsoleInfo->CurrentStartRow;
  if (Step > Room) {
    Step = Room;
  }
  if (Step == 0) {
    return EFI_SUCCESS;
  }
  ConsoleInfo->OldConOut->ClearScreen(ConsoleInfo->OldConOut);
  ConsoleInfo->CurrentStartRow = Forward ? ConsoleInfo->CurrentStartRow + Step : ConsoleInfo->CurrentStartRow - Step;
  return LoggerRedrawFromHistory(ConsoleInfo);
}

EFI_STATUS LoggerStopHistory(SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  if (!LoggerRecordValid(ConsoleInfo)) {
    return EFI_INVALID_PARAMETER;
  }
  if (ConsoleInfo->CurrentStartRow == ConsoleInfo->OriginalStartRow) {
    return EFI_SUCCESS;
  }
  ConsoleInfo->OldConOut->ClearScreen(ConsoleInfo->OldConOut);
  ConsoleInfo->CurrentStartRow = ConsoleInfo->OriginalStartRow;
  return LoggerRedrawFromHistory(ConsoleInfo);
}

}  // extern "C"
