// Logger internals shared by its files: finding the record and addressing history cells.
#pragma once

#include "library/debug/DebugLib.h"
#include "shell/core/console/ConsoleLogger.h"

// The record behind a member's interface pointer, or NULL when This is NULL or the record's
// signature is wrong (asserted as well). Members refuse such calls with EFI_INVALID_PARAMETER
// rather than work on memory that is not a logger.
inline SHELL_CONSOLE_LOGGER *LoggerFromInterface(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  if (This == nullptr) {
    return nullptr;
  }
  SHELL_CONSOLE_LOGGER *ConsoleInfo = CR(This, SHELL_CONSOLE_LOGGER, LoggerConOut, SHELL_CONSOLE_LOGGER_SIGNATURE);
  return ConsoleInfo->Signature == SHELL_CONSOLE_LOGGER_SIGNATURE ? ConsoleInfo : nullptr;
}
// The same check for the functions that take the record itself.
inline BOOLEAN LoggerRecordValid(const SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  if (ConsoleInfo == nullptr) {
    return FALSE;
  }
  if (ConsoleInfo->Signature != SHELL_CONSOLE_LOGGER_SIGNATURE) {
    ASSERT_TEXT(FALSE, "CR has Bad Signature");
    return FALSE;
  }
  return TRUE;
}
inline UINTN LoggerHistoryRows(const SHELL_CONSOLE_LOGGER *ConsoleInfo) {
  return ConsoleInfo->RowsPerScreen * ConsoleInfo->ScreenCount;
}
inline CHAR16 *LoggerTextRow(SHELL_CONSOLE_LOGGER *ConsoleInfo, UINTN Row) {
  return ConsoleInfo->TextHistory + Row * (ConsoleInfo->ColumnsPerScreen + 2);
}
inline INT32 *LoggerAttributeRow(SHELL_CONSOLE_LOGGER *ConsoleInfo, UINTN Row) {
  return ConsoleInfo->AttributeHistory + Row * ConsoleInfo->ColumnsPerScreen;
}
