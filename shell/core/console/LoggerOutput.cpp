// The logger's OutputString: the Ctrl-S pause, page break after each screenful, and writing
// through to the replaced console while recording the history.
#include "Protocol/SimpleTextIn.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/console/ConsoleLogger.h"
#include "shell/core/console/LoggerInternal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

constexpr UINT32 mShiftLeftControl = EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED;
constexpr UINT32 mShiftRightControl = EFI_SHIFT_STATE_VALID | EFI_RIGHT_CONTROL_PRESSED;
static_assert(mShiftLeftControl == 0x80000008 && mShiftRightControl == 0x80000004, "control shift states");

BOOLEAN IsControlS(const EFI_KEY_DATA &Key) {
  UINT32 Shift = Key.KeyState.KeyShiftState;
  // Consoles report Ctrl-S either as the letter with a control state or as the control character.
  BOOLEAN Letter = Key.Key.UnicodeChar == u's' || Key.Key.UnicodeChar == 0x13;
  return Letter && (Shift == mShiftLeftControl || Shift == mShiftRightControl);
}

// Holds output while Ctrl-S has halted it; the key that resumes is consumed.
VOID WaitWhileHalted(SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InEx = nullptr;
  if (gST->ConsoleInHandle == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid, (VOID **)&InEx)) ||
      InEx == nullptr) {
    return;
  }
  while (ConsoleInfo->Shell->OutputHalted) {
    ConsoleInfo->Shell->OutputHalted = FALSE;
    UINTN Index;
    gBS->WaitForEvent(1, &InEx->WaitForKeyEx, &Index);
    EFI_KEY_DATA Key = {};
    if (EFI_ERROR(InEx->ReadKeyStrokeEx(InEx, &Key))) {
      return;
    }
    if (IsControlS(Key)) {
      ConsoleInfo->Shell->OutputHalted = TRUE;
    }
  }
}

// Writes Start..End (inclusive) through.
EFI_STATUS WriteThroughRange(CHAR16 *Start, CHAR16 *End, SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  CHAR16 Saved = End[1];
  End[1] = 0;
  EFI_STATUS Status = LoggerWriteThrough(Start, ConsoleInfo);
  End[1] = Saved;
  return Status;
}

// Prompts at a page break. EFI_SUCCESS to go on; EFI_DEVICE_ERROR when the user quit or the
// prompt failed.
EFI_STATUS PageBreak(SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  SHELL_CONSOLE_SHELL_STATE *Shell = ConsoleInfo->Shell;
  SHELL_PROMPT_ANSWER *Answer = nullptr;
  Shell->PageBreakEnabled = FALSE;
  EFI_STATUS Status =
      ShellLibPromptHii(PromptQuitContinue, SHELL_LOGGER_PAGE_BREAK_STRING, Shell->HiiHandle, (VOID **)&Answer);
  Shell->PageBreakEnabled = TRUE;
  if (EFI_ERROR(Status) || Answer == nullptr) {
    if (Answer != nullptr) PoolFree(Answer);
    return EFI_DEVICE_ERROR;
  }
  SHELL_PROMPT_ANSWER Choice = *Answer;
  PoolFree(Answer);
  if (Choice == AnswerQuit) {
    ConsoleInfo->OutputEnabled = FALSE;
    if (Shell->ExecutionBreak != nullptr) {
      gBS->SignalEvent(Shell->ExecutionBreak);
    }
    return EFI_DEVICE_ERROR;
  }
  ConsoleInfo->RowsSincePause = 0;
  return EFI_SUCCESS;
}

// The replaced console's cursor column (read only).
UINTN ConsoleColumn(const SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  INT32 Column = ConsoleInfo->OldConOut->Mode->CursorColumn;
  return Column > 0 ? (UINTN)Column : 0;
}

// Where page-break counting starts on the current row (see PageBreakColumn).
UINTN PageBreakStartColumn(const SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  if (ConsoleInfo->OldConOut->Mode->CursorColumn == ConsoleInfo->PageBreakConsoleColumn) {
    return ConsoleInfo->PageBreakColumn;
  }
  return ConsoleColumn(ConsoleInfo);
}

VOID RememberPageBreakColumn(SHELL_CONSOLE_LOGGER *ConsoleInfo, UINTN Column) {
  ConsoleInfo->PageBreakColumn = Column;
  ConsoleInfo->PageBreakConsoleColumn = ConsoleInfo->OldConOut->Mode->CursorColumn;
}

// Walks Text counting rows (a line feed, or ColumnsPerScreen - 1 characters) and stops for the
// prompt after each screenful. Rows and columns are counted here only: the console's mode
// record is never written.
EFI_STATUS OutputWithPageBreak(CHAR16 *Text, SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  UINTN Column = PageBreakStartColumn(ConsoleInfo);
  CHAR16 *LineStart = Text;
  EFI_STATUS Status = EFI_SUCCESS;
  for (CHAR16 *Walk = Text; *Walk != 0; Walk++) {
    BOOLEAN RowDone = FALSE;
    if (*Walk == u'\n') {
      RowDone = TRUE;
    } else if (*Walk == u'\r') {
      Column = 0;
    } else if (*Walk == u'\b') {
      if (Column > 0) Column--;
    } else if (++Column + 1 >= ConsoleInfo->ColumnsPerScreen) {
      RowDone = TRUE;
    }
    if (RowDone) {
      Status = WriteThroughRange(LineStart, Walk, ConsoleInfo);
      if (EFI_ERROR(Status)) {
        RememberPageBreakColumn(ConsoleInfo, Column);
        return Status;
      }
      LineStart = Walk + 1;
      ConsoleInfo->RowsSincePause++;
      if (*Walk != u'\n') {
        Column = 0;
      }
    }
    if (ConsoleInfo->RowsPerScreen > 0 && ConsoleInfo->RowsSincePause + 1 >= ConsoleInfo->RowsPerScreen) {
      Status = PageBreak(ConsoleInfo);
      if (EFI_ERROR(Status)) {
        RememberPageBreakColumn(ConsoleInfo, Column);
        return Status;
      }
      // The prompt ended its own line; the rest starts where the console's cursor now is.
      Column = ConsoleColumn(ConsoleInfo);
    }
  }
  if (*LineStart != 0) {
    Status = LoggerWriteThrough(LineStart, ConsoleInfo);
  }
  RememberPageBreakColumn(ConsoleInfo, Column);
  return Status;
}

}  // namespace

extern "C" {

EFI_STATUS LoggerWriteThrough(const CHAR16 *String, SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  if (!LoggerRecordValid(ConsoleInfo)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = ConsoleInfo->OldConOut->OutputString(ConsoleInfo->OldConOut, (CHAR16 *)String);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return LoggerAppendToHistory(String, ConsoleInfo);
}

EFIAPI EFI_STATUS LoggerOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  SHELL_CONSOLE_LOGGER *ConsoleInfo = LoggerFromInterface(This);
  if (ConsoleInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (ConsoleInfo->Shell->NoConsoleOut) {
    return EFI_UNSUPPORTED;
  }
  if (String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  WaitWhileHalted(ConsoleInfo);
  // Quitting at a page break keeps every later write failing until the shell's next prompt line
  // enables output again; inside a script that silences the rest of the script.
  if (!ConsoleInfo->OutputEnabled) {
    return EFI_DEVICE_ERROR;
  }
  if (!ConsoleInfo->Shell->PageBreakEnabled) {
    return LoggerWriteThrough(String, ConsoleInfo);
  }
  CHAR16 *Copy = (CHAR16 *)PoolAllocateCopy(StrSize(String), String);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = OutputWithPageBreak(Copy, ConsoleInfo);
  PoolFree(Copy);
  return Status;
}

}  // extern "C"
