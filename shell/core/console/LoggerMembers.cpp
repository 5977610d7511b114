// The logger's text-output members other than OutputString: each forwards to the replaced
// console and keeps the history's cursor and attribute in step.
#include "library/debug/DebugLib.h"
#include "shell/core/console/ConsoleLogger.h"
#include "shell/core/console/LoggerInternal.h"

extern "C" {

EFIAPI EFI_STATUS LoggerReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  SHELL_CONSOLE_LOGGER *ConsoleInfo = LoggerFromInterface(This);
  if (ConsoleInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = ConsoleInfo->OldConOut->Reset(ConsoleInfo->OldConOut, ExtendedVerification);
  if (!EFI_ERROR(Status)) {
    // The recorded text is dropped even if the mode stays the same. The result is not passed on,
    // since the console can still print without a history.
    LoggerResizeHistory(ConsoleInfo);
    if (ExtendedVerification) {
      ConsoleInfo->OriginalStartRow = 0;
      ConsoleInfo->CurrentStartRow = 0;
    }
  }
  return Status;
}

EFIAPI EFI_STATUS LoggerTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  SHELL_CONSOLE_LOGGER *ConsoleInfo = LoggerFromInterface(This);
  if (ConsoleInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return ConsoleInfo->OldConOut->TestString(ConsoleInfo->OldConOut, String);
}

// LoggerResizeHistory also arrives here once the logger is gST->ConOut, so the sizes it uses are
// those of the replaced console.
EFIAPI EFI_STATUS LoggerQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns,
                                  UINTN *Rows) {
  SHELL_CONSOLE_LOGGER *ConsoleInfo = LoggerFromInterface(This);
  if (ConsoleInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return ConsoleInfo->OldConOut->QueryMode(ConsoleInfo->OldConOut, ModeNumber, Columns, Rows);
}

EFIAPI EFI_STATUS LoggerSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber) {
  SHELL_CONSOLE_LOGGER *ConsoleInfo = LoggerFromInterface(This);
  if (ConsoleInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = ConsoleInfo->OldConOut->SetMode(ConsoleInfo->OldConOut, ModeNumber);
  if (!EFI_ERROR(Status)) {
    ConsoleInfo->LoggerConOut.Mode = ConsoleInfo->OldConOut->Mode;
    // The order matters: the resize sets the row width and count that LoggerClearScreen walks, and
    // the start rows must be zero before the clear, which begins at CurrentStartRow. Without that,
    // a start row from the old mode would leave the top of the new history unblanked.
    LoggerResizeHistory(ConsoleInfo);
    ConsoleInfo->OriginalStartRow = 0;
    ConsoleInfo->CurrentStartRow = 0;
    LoggerClearScreen(This);
  }
  return Status;
}

EFIAPI EFI_STATUS LoggerSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  SHELL_CONSOLE_LOGGER *ConsoleInfo = LoggerFromInterface(This);
  if (ConsoleInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = ConsoleInfo->OldConOut->SetAttribute(ConsoleInfo->OldConOut, Attribute);
  if (!EFI_ERROR(Status)) {
    // LoggerAppendToHistory stamps this value on each cell it stores. Redrawing sets colours
    // directly on OldConOut, so this field keeps the live attribute and the redraw can restore it
    // afterwards.
    ConsoleInfo->HistoryMode.Attribute = (INT32)Attribute;
  }
  return Status;
}

// Clears the screen and the history behind it. Scrolling calls OldConOut->ClearScreen instead,
// because coming through here would erase the very rows it is about to show.
EFIAPI EFI_STATUS LoggerClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  SHELL_CONSOLE_LOGGER *ConsoleInfo = LoggerFromInterface(This);
  if (ConsoleInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (ConsoleInfo->Shell->NoConsoleOut) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = ConsoleInfo->OldConOut->ClearScreen(ConsoleInfo->OldConOut);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (ConsoleInfo->TextHistory != nullptr && ConsoleInfo->AttributeHistory != nullptr) {
    UINTN Columns = ConsoleInfo->ColumnsPerScreen;
    INT32 Attribute = ConsoleInfo->OldConOut->Mode->Attribute;
    // Rows above the shown window survive and can still be scrolled to. With 30 history rows and
    // CurrentStartRow 5, rows 5 to 29 are blanked and rows 0 to 4 stay.
    for (UINTN Row = ConsoleInfo->CurrentStartRow; Row < LoggerHistoryRows(ConsoleInfo); Row++) {
      CHAR16 *Text = LoggerTextRow(ConsoleInfo, Row);
      INT32 *Attributes = LoggerAttributeRow(ConsoleInfo, Row);
      for (UINTN Column = 0; Column < Columns; Column++) {
        // Spaces rather than zeros: a redraw skips zero cells, but paints spaces in their stored
        // attribute.
        Text[Column] = u' ';
        Attributes[Column] = Attribute;
      }
    }
  }
  ConsoleInfo->HistoryMode.CursorColumn = 0;
  // The screen's cursor is now at its top row, which is history row OriginalStartRow (the same
  // mapping SetCursorPosition uses), so later text lands in the cleared rows.
  ConsoleInfo->HistoryMode.CursorRow = (INT32)ConsoleInfo->OriginalStartRow;
  return Status;
}

EFIAPI EFI_STATUS LoggerSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  SHELL_CONSOLE_LOGGER *ConsoleInfo = LoggerFromInterface(This);
  if (ConsoleInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (ConsoleInfo->Shell->NoConsoleOut) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = ConsoleInfo->OldConOut->SetCursorPosition(ConsoleInfo->OldConOut, Column, Row);
  if (!EFI_ERROR(Status)) {
    ConsoleInfo->HistoryMode.CursorColumn = (INT32)Column;
    // Row counts from the top of the screen, while the history cursor counts from the oldest row.
    // With OriginalStartRow 5, screen row 2 is history row 7. A failed move leaves the history
    // cursor where it was.
    ConsoleInfo->HistoryMode.CursorRow = (INT32)(Row + ConsoleInfo->OriginalStartRow);
  }
  return Status;
}

EFIAPI EFI_STATUS LoggerEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  SHELL_CONSOLE_LOGGER *ConsoleInfo = LoggerFromInterface(This);
  if (ConsoleInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = ConsoleInfo->OldConOut->EnableCursor(ConsoleInfo->OldConOut, Visible);
  if (!EFI_ERROR(Status)) {
    // A redraw hides the cursor directly on OldConOut and uses this remembered value to bring it
    // back at the live view.
    ConsoleInfo->HistoryMode.CursorVisible = Visible;
  }
  return Status;
}

}  // extern "C"
