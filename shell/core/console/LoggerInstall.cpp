// Putting the logger in place of the system console, taking it out again, and sizing its
// history for the console mode.
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/console/ConsoleLogger.h"
#include "shell/core/console/LoggerInternal.h"

namespace {

// Clearing both pointers lets a second call do nothing, and it is how the other functions see that
// no history is kept: LoggerAppendToHistory then records nothing and still succeeds.
VOID FreeHistory(SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  if (ConsoleInfo->TextHistory != nullptr) PoolFree(ConsoleInfo->TextHistory);
  if (ConsoleInfo->AttributeHistory != nullptr) PoolFree(ConsoleInfo->AttributeHistory);
  ConsoleInfo->TextHistory = nullptr;
  ConsoleInfo->AttributeHistory = nullptr;
}

VOID UpdateSystemTableCrc() {
  UINT32 Crc = 0;
  // The checksum covers the header including its own CRC32 field, which must be zero during the
  // calculation. Run this after every change to gST, or the stored value no longer matches the
  // table.
  gST->Hdr.CRC32 = 0;
  gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &Crc);
  gST->Hdr.CRC32 = Crc;
}

}  // namespace

extern "C" {

EFI_STATUS LoggerResizeHistory(SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  if (!LoggerRecordValid(ConsoleInfo)) {
    return EFI_INVALID_PARAMETER;
  }
  // The old cells go first, because their row width belongs to the old mode. A failure further
  // down therefore leaves no history rather than a mismatched one.
  FreeHistory(ConsoleInfo);
  UINTN Columns = 0, Rows = 0;
  // During LoggerInstall, gST->ConOut is still the replaced console; later it is normally the
  // logger, whose LoggerQueryMode forwards to that console.
  EFI_STATUS Status = gST->ConOut->QueryMode(gST->ConOut, (UINTN)gST->ConOut->Mode->Mode, &Columns, &Rows);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ConsoleInfo->ColumnsPerScreen = Columns;
  ConsoleInfo->RowsPerScreen = Rows;
  // Text rows are two cells wider than the screen, the same stride LoggerTextRow uses; attribute
  // rows are not. With 20 x 10 and three screens that is 22 * 30 * 2 = 1320 bytes of text and 20 *
  // 30 * 4 = 2400 bytes of attributes.
  ConsoleInfo->BufferSize = (Columns + 2) * Rows * ConsoleInfo->ScreenCount * sizeof(CHAR16);
  ConsoleInfo->AttribSize = Columns * Rows * ConsoleInfo->ScreenCount * sizeof(INT32);
  ConsoleInfo->TextHistory = (CHAR16 *)PoolAllocateZeroed(ConsoleInfo->BufferSize);
  ConsoleInfo->AttributeHistory = (INT32 *)PoolAllocateZeroed(ConsoleInfo->AttribSize);
  if (ConsoleInfo->TextHistory == nullptr || ConsoleInfo->AttributeHistory == nullptr) {
    // One of the two allocations may have succeeded. The history is kept whole or not at all.
    FreeHistory(ConsoleInfo);
    return EFI_OUT_OF_RESOURCES;
  }
  ConsoleInfo->HistoryMode = *ConsoleInfo->OldConOut->Mode;
  return EFI_SUCCESS;
}

EFI_STATUS LoggerInstall(UINTN ScreenCount, SHELL_CONSOLE_SHELL_STATE *Shell, SHELL_CONSOLE_LOGGER **ConsoleInfo) {
  ASSERT_NOT_NULL(ConsoleInfo);
  ASSERT_NOT_NULL(Shell);
  if (ConsoleInfo == nullptr || Shell == nullptr || ScreenCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  *ConsoleInfo = nullptr;
  SHELL_CONSOLE_LOGGER *Logger = (SHELL_CONSOLE_LOGGER *)PoolAllocateZeroed(sizeof(SHELL_CONSOLE_LOGGER));
  if (Logger == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Logger->Signature = SHELL_CONSOLE_LOGGER_SIGNATURE;
  // Saved before gST changes: the members forward to this console, and LoggerUninstall puts it
  // back.
  Logger->OldConOut = gST->ConOut;
  Logger->ReplacedConsoleHandle = gST->ConsoleOutHandle;
  Logger->ScreenCount = ScreenCount;
  Logger->Shell = Shell;
  Logger->LoggerConOut.Reset = LoggerReset;
  Logger->LoggerConOut.OutputString = LoggerOutputString;
  Logger->LoggerConOut.TestString = LoggerTestString;
  Logger->LoggerConOut.QueryMode = LoggerQueryMode;
  Logger->LoggerConOut.SetMode = LoggerSetMode;
  Logger->LoggerConOut.SetAttribute = LoggerSetAttribute;
  Logger->LoggerConOut.ClearScreen = LoggerClearScreen;
  Logger->LoggerConOut.SetCursorPosition = LoggerSetCursorPosition;
  Logger->LoggerConOut.EnableCursor = LoggerEnableCursor;
  // The Mode record is shared, not copied, so callers who read it see the real console's cursor
  // and attribute.
  Logger->LoggerConOut.Mode = gST->ConOut->Mode;
  Logger->HistoryMode = {1, 0, 0, 0, 0, FALSE};
  Logger->OutputEnabled = TRUE;
  Logger->PageBreakConsoleColumn = -1;

  EFI_STATUS Status = LoggerResizeHistory(Logger);
  // gST is untouched until both steps have succeeded, so the failure path only has to free memory.
  if (!EFI_ERROR(Status)) {
    Status = gBS->InstallProtocolInterface(&Shell->ImageHandle, &gEfiSimpleTextOutProtocolGuid, EFI_NATIVE_INTERFACE,
                                           &Logger->LoggerConOut);
  }
  if (EFI_ERROR(Status)) {
    FreeHistory(Logger);
    PoolFree(Logger);
    return Status;
  }
  gST->ConsoleOutHandle = Shell->ImageHandle;
  gST->ConOut = &Logger->LoggerConOut;
  UpdateSystemTableCrc();
  *ConsoleInfo = Logger;
  return EFI_SUCCESS;
}

EFI_STATUS LoggerUninstall(SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  ASSERT_NOT_NULL(ConsoleInfo);
  if (!LoggerRecordValid(ConsoleInfo)) {
    return EFI_INVALID_PARAMETER;
  }
  FreeHistory(ConsoleInfo);
  gST->ConsoleOutHandle = ConsoleInfo->ReplacedConsoleHandle;
  // gST->ConOut points into the record, so it has to be restored before the record is freed.
  gST->ConOut = ConsoleInfo->OldConOut;
  UpdateSystemTableCrc();
  EFI_STATUS Status = gBS->UninstallProtocolInterface(ConsoleInfo->Shell->ImageHandle, &gEfiSimpleTextOutProtocolGuid,
                                                      &ConsoleInfo->LoggerConOut);
  PoolFree(ConsoleInfo);
  return Status;
}

}  // extern "C"
