// The console logger: a text-output interface that the shell puts in place of the system
// console. It forwards all drawing, keeps a scroll-back history of several screens (text and
// attribute of every cell), pages through it for the line editor, holds output while Ctrl-S
// has halted it, and with page break on stops after each screenful with a prompt.
//
// The shell core owns a SHELL_CONSOLE_SHELL_STATE (its page-break switch, the Ctrl-S flag, the
// "-noconsoleout" option, the break event and its HII package), the only copy of that state,
// and hands it to LoggerInstall, which keeps a pointer to it:
//
//   static SHELL_CONSOLE_SHELL_STATE Console = {.ImageHandle = ImageHandle, .HiiHandle = Hii};
//   SHELL_CONSOLE_LOGGER *Logger;
//   if (!EFI_ERROR (LoggerInstall (SHELL_LOGGER_SCREEN_COUNT, &Console, &Logger))) { ...
//     LoggerScrollHistory (FALSE, Logger);   // Page Up
//     LoggerUninstall (Logger);
//   }
#pragma once

#include "Protocol/Hii.h"
#include "Protocol/SimpleTextOut.h"
#include "Uefi/Uefi.h"

#define SHELL_CONSOLE_LOGGER_SIGNATURE SIGNATURE_32('c', 'o', 'P', 'D')
static_assert(SHELL_CONSOLE_LOGGER_SIGNATURE == 0x44506F63, "logger signature");

// Screens of history the shell keeps.
#define SHELL_LOGGER_SCREEN_COUNT 3
// String of the shell core's package shown at a page break (quit/continue prompt).
#define SHELL_LOGGER_PAGE_BREAK_STRING 7

// Shell state the logger reads and writes; owned by the shell core.
struct SHELL_CONSOLE_SHELL_STATE {
  EFI_HANDLE ImageHandle;         // the shell's image: the logger's interface is installed there
  BOOLEAN PageBreakEnabled;       // switched by the shell protocol's page-break members and "-b"
  volatile BOOLEAN OutputHalted;  // set by the Ctrl-S key notification
  BOOLEAN NoConsoleOut;           // the "-noconsoleout" start-up option
  EFI_EVENT ExecutionBreak;       // the shell protocol's break event, signalled on quit at a page break
  EFI_HII_HANDLE HiiHandle;       // the shell core's string package
};

struct SHELL_CONSOLE_LOGGER {
  UINTN Signature;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL LoggerConOut;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *OldConOut;
  EFI_HANDLE ReplacedConsoleHandle;
  UINTN ScreenCount;
  CHAR16 *TextHistory;  // RowsPerScreen x ScreenCount rows of ColumnsPerScreen + 2 characters
  UINTN BufferSize;
  UINTN OriginalStartRow;  // history row at the top of the live screen
  UINTN CurrentStartRow;   // history row at the top of the screen now (smaller while scrolled back)
  UINTN RowsPerScreen;
  UINTN ColumnsPerScreen;
  INT32 *AttributeHistory;  // ColumnsPerScreen cells per history row
  UINTN AttribSize;
  EFI_SIMPLE_TEXT_OUTPUT_MODE HistoryMode;  // cursor row counts history rows
  BOOLEAN OutputEnabled;                    // FALSE once the user quit at a page break
  UINTN RowsSincePause;
  // Page break's own column count. The console's mode record belongs to the console driver and
  // is only read: when its cursor column is still where the last page-break write left it,
  // counting carries on from PageBreakColumn (which wraps one column early); otherwise something
  // else moved the cursor and counting restarts from the console's column.
  UINTN PageBreakColumn;
  INT32 PageBreakConsoleColumn;  // -1 before the first page-break write
  SHELL_CONSOLE_SHELL_STATE *Shell;
};

extern "C" {

// Every function and member checks the record's signature and refuses a NULL or foreign record
// with EFI_INVALID_PARAMETER.
//
// Installs the logger as the system console output (and on the shell's image handle).
// *ConsoleInfo is the new record, or NULL on failure.
EFI_STATUS LoggerInstall(UINTN ScreenCount, SHELL_CONSOLE_SHELL_STATE *Shell, SHELL_CONSOLE_LOGGER **ConsoleInfo);
// Puts the replaced console back and frees the record.
EFI_STATUS LoggerUninstall(SHELL_CONSOLE_LOGGER *ConsoleInfo);
// Reallocates the history for the console's current mode (contents are lost).
EFI_STATUS LoggerResizeHistory(SHELL_CONSOLE_LOGGER *ConsoleInfo);
// Half a screen back (Forward FALSE) or towards live output (TRUE); nothing at either end.
EFI_STATUS LoggerScrollHistory(BOOLEAN Forward, SHELL_CONSOLE_LOGGER *ConsoleInfo);
// Back to the live screen when scrolled back.
EFI_STATUS LoggerStopHistory(SHELL_CONSOLE_LOGGER *ConsoleInfo);
EFI_STATUS LoggerRedrawFromHistory(SHELL_CONSOLE_LOGGER *ConsoleInfo);
// Writes String to the replaced console and records it in the history. The console's failure
// is returned, and so is a history that cannot take the text (EFI_BAD_BUFFER_SIZE, after the
// text was shown).
EFI_STATUS LoggerWriteThrough(const CHAR16 *String, SHELL_CONSOLE_LOGGER *ConsoleInfo);
// Records String at the history cursor. EFI_BAD_BUFFER_SIZE (and nothing more is recorded) when
// the cursor or the rows to move lie outside the history arrays; EFI_INVALID_PARAMETER for a
// record that is not a logger.
EFI_STATUS LoggerAppendToHistory(const CHAR16 *String, SHELL_CONSOLE_LOGGER *ConsoleInfo);

// The members of LoggerConOut.
EFIAPI EFI_STATUS LoggerReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification);
EFIAPI EFI_STATUS LoggerOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String);
EFIAPI EFI_STATUS LoggerTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String);
EFIAPI EFI_STATUS LoggerQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns, UINTN *Rows);
EFIAPI EFI_STATUS LoggerSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber);
EFIAPI EFI_STATUS LoggerSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute);
EFIAPI EFI_STATUS LoggerClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
EFIAPI EFI_STATUS LoggerSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row);
EFIAPI EFI_STATUS LoggerEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible);

}  // extern "C"
