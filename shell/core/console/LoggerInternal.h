// Logger internals shared by its files: finding the record and addressing history cells.
#pragma once

#include "library/debug/DebugLib.h"
#include "shell/core/console/ConsoleLogger.h"

inline SHELL_CONSOLE_LOGGER *LoggerFromInterface(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  return CR(This, SHELL_CONSOLE_LOGGER, LoggerConOut, SHELL_CONSOLE_LOGGER_SIGNATURE);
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
