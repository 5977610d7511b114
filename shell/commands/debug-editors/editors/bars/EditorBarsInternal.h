// What the bars' own files share: one row composed in a buffer and printed clipped, and the
// parts of start-up and clean-up each file keeps.
#pragma once

#include "shell/commands/debug-editors/editors/bars/EditorBars.h"

inline constexpr UINTN kEditorMaxRow = 512;

// One screen row composed before it is printed: blanks, then texts put at columns; whatever lies
// beyond the row's usable width is dropped.
struct EditorRowBuffer {
  CHAR16 Cells[kEditorMaxRow + 1];
  UINTN Width;
  UINTN Cursor;  // just after the last text put
  EditorRowBuffer(UINTN Row, UINTN LastColumn, UINTN LastRow);
  VOID Put(UINTN Column, const CHAR16 *Text);
  VOID Append(const CHAR16 *Text);
};

// Cells usable on a row: all of them, but the bottom row's last cell is never written.
UINTN EditorRowWidth(UINTN Row, UINTN LastColumn, UINTN LastRow);
// Prints at most Width cells of Text at column 0 of Row (1-based), literally.
VOID EditorPrintRow(UINTN Row, const CHAR16 *Text, UINTN Width);

EFI_STATUS EditorMenuInit(const EDITOR_MENU_ITEM *Menu, const EDITOR_CTRL_KEY_TABLE *CtrlKeys);
VOID EditorMenuCleanup();
VOID EditorInputBarInit(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Keys);
VOID EditorInputBarCleanup();
EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *EditorInputKeys();
