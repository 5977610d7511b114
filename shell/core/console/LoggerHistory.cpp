// The scroll-back history: recording text as it is written, redrawing a screen from it and
// moving the shown window back and forth.
#include "library/memory/MemoryLib.h"
#include "shell/core/console/ConsoleLogger.h"
#include "shell/core/console/LoggerInternal.h"

namespace {

// The whole history moves up one row; the last row becomes blank in the current attribute.
VOID ScrollHistoryUp(SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  UINTN Rows = LoggerHistoryRows(ConsoleInfo);
  UINTN Columns = ConsoleInfo->ColumnsPerScreen;
  UINTN AttributeCopy = (Rows - 1) * Columns * sizeof(INT32);
  UINTN TextCopy = (Rows - 1) * (Columns + 2) * sizeof(CHAR16);
  ASSERT_TEXT(AttributeCopy < ConsoleInfo->AttribSize, "CopySize < ConsoleInfo->AttribSize");
  ASSERT_TEXT(TextCopy < ConsoleInfo->BufferSize, "CopySize < ConsoleInfo->BufferSize");
  MemCopy(ConsoleInfo->AttributeHistory, LoggerAttributeRow(ConsoleInfo, 1), AttributeCopy);
  MemCopy(ConsoleInfo->TextHistory, LoggerTextRow(ConsoleInfo, 1), TextCopy);
  INT32 *LastAttributes = LoggerAttributeRow(ConsoleInfo, Rows - 1);
  CHAR16 *LastText = LoggerTextRow(ConsoleInfo, Rows - 1);
  for (UINTN Column = 0; Column < Columns; Column++) {
    LastAttributes[Column] = ConsoleInfo->HistoryMode.Attribute;
    LastText[Column] = u' ';
  }
}

VOID HistoryLineFeed(SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  UINTN LastRow = LoggerHistoryRows(ConsoleInfo) - 1;
  EFI_SIMPLE_TEXT_OUTPUT_MODE &Mode = ConsoleInfo->HistoryMode;
  if ((UINTN)Mode.CursorRow < LastRow) {
    if ((UINTN)Mode.CursorRow == ConsoleInfo->OriginalStartRow + ConsoleInfo->RowsPerScreen - 1) {
      ASSERT_TEXT(ConsoleInfo->OriginalStartRow == ConsoleInfo->CurrentStartRow,
                  "ConsoleInfo->OriginalStartRow == ConsoleInfo->CurrentStartRow");
      ConsoleInfo->OriginalStartRow++;
      ConsoleInfo->CurrentStartRow++;
    }
    Mode.CursorRow++;
  } else {
    ASSERT_TEXT(Mode.CursorRow == (INT32)((ConsoleInfo->RowsPerScreen * ConsoleInfo->ScreenCount) - 1),
                "ConsoleInfo->HistoryMode.CursorRow == (INT32)((ConsoleInfo->RowsPerScreen * "
                "ConsoleInfo->ScreenCount)-1)");
    ScrollHistoryUp(ConsoleInfo);
  }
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

VOID LoggerAppendToHistory(const CHAR16 *String, SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  if (String == nullptr || ConsoleInfo->TextHistory == nullptr || ConsoleInfo->AttributeHistory == nullptr) {
    return;
  }
  EFI_SIMPLE_TEXT_OUTPUT_MODE &Mode = ConsoleInfo->HistoryMode;
  for (const CHAR16 *Walk = String; *Walk != 0; Walk++) {
    switch (*Walk) {
      case u'\n':
        HistoryLineFeed(ConsoleInfo);
        break;
      case u'\r':
        Mode.CursorColumn = 0;
        break;
      case u'\b':
        if (Mode.CursorColumn > 0) Mode.CursorColumn--;
        break;
      default: {
        UINTN Row = (UINTN)Mode.CursorRow;
        ASSERT_TEXT(Row < LoggerHistoryRows(ConsoleInfo), "PrintIndex < ConsoleInfo->AttribSize");
        if ((UINTN)Mode.CursorColumn < ConsoleInfo->ColumnsPerScreen) {
          LoggerTextRow(ConsoleInfo, Row)[Mode.CursorColumn] = *Walk;
          LoggerAttributeRow(ConsoleInfo, Row)[Mode.CursorColumn] = Mode.Attribute;
        }
        // Like the console, the cursor wraps as soon as the last column is written.
        if ((UINTN)++Mode.CursorColumn >= ConsoleInfo->ColumnsPerScreen) {
          HistoryLineFeed(ConsoleInfo);
          Mode.CursorColumn = 0;
        }
        break;
      }
    }
  }
}

EFI_STATUS LoggerRedrawFromHistory(SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ConsoleInfo->OldConOut;
  if (ConsoleInfo->TextHistory == nullptr || ConsoleInfo->AttributeHistory == nullptr) {
    return EFI_NOT_READY;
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
  if (ConsoleInfo->CurrentStartRow == ConsoleInfo->OriginalStartRow) {
    return EFI_SUCCESS;
  }
  ConsoleInfo->OldConOut->ClearScreen(ConsoleInfo->OldConOut);
  ConsoleInfo->CurrentStartRow = ConsoleInfo->OriginalStartRow;
  return LoggerRedrawFromHistory(ConsoleInfo);
}

}  // extern "C"
