// The shell's interactive line editor: reads one line from the console with in-place editing
// (insert or overwrite, cursor keys, Home, End, Delete, Backspace, Esc), a history of the last
// 32 lines (Up, Down, F7 lists them), file-name completion with Tab through the shell protocol's
// FindFiles, and Page Up / Page Down through the console logger's scroll-back.
//
// The shell core owns the SHELL_LINE_EDITOR_STATE (insert mode and history survive between
// reads) and binds it for the standard-input file:
//
//   static SHELL_LINE_EDITOR_STATE Editor;
//   LineEditorInit (&Editor, Logger, ShellHiiHandle);
//   LineEditorBind (&Editor);
//   ShellFilesBindStdInReader (StdInLineEditorRead);
//   ...
//   LineEditorFreeHistory (&Editor);
#pragma once

#include "Protocol/Hii.h"
#include "Uefi/Uefi.h"
#include "shell/core/shelllib/BufferList.h"

struct SHELL_CONSOLE_LOGGER;

#define LINE_EDITOR_HISTORY_MAX 32
// String of the shell core's package shown when the F7 list fills the screen.
#define LINE_EDITOR_HISTORY_PAUSE_STRING 6

struct SHELL_LINE_EDITOR_STATE {
  BOOLEAN InsertMode;     // TRUE inserts, FALSE overwrites
  LIST_NODE HistoryList;  // BUFFER_LIST_ENTRY nodes holding CHAR16 lines, oldest first
  UINTN HistoryCount;
  SHELL_CONSOLE_LOGGER *ConsoleInfo;  // scroll-back for Page Up / Page Down; may be NULL
  EFI_HII_HANDLE HiiHandle;           // the shell core's package (the F7 pause prompt)
};

extern "C" {

VOID LineEditorInit(SHELL_LINE_EDITOR_STATE *State, SHELL_CONSOLE_LOGGER *ConsoleInfo, EFI_HII_HANDLE HiiHandle);
VOID LineEditorFreeHistory(SHELL_LINE_EDITOR_STATE *State);

// Reads one line into Buffer (BufferSize in bytes in; out: 2 x the line length, no terminator
// counted). EFI_BUFFER_TOO_SMALL with *BufferSize = 4 below 4 bytes; a key-reading error empties
// the line and is returned: EFI_DEVICE_ERROR once a console input that stands in for a file
// (redirected input, "-noconsolein") has no more keys, the end of the input for the caller.
EFI_STATUS LineEditorRead(SHELL_LINE_EDITOR_STATE *State, UINTN *BufferSize, VOID *Buffer);

// The reader of the standard-input file, on the bound state (EFI_NOT_READY when none is bound).
VOID LineEditorBind(SHELL_LINE_EDITOR_STATE *State);
EFIAPI EFI_STATUS StdInLineEditorRead(UINTN *BufferSize, VOID *Buffer);

}  // extern "C"
