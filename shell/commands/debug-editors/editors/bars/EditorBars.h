// The screen furniture both full-screen editors share: the title bar (row 1), the status bar and
// the input bar (the bottom row), the menu dispatch of function keys and Ctrl-letters, the help
// screen, row clearing, file-name routines and the file replacement that keeps the old file until
// the new one is complete. One editor runs at a time, so the state is module-wide.
//
//   EditorBarsInit (u"UEFI EDIT", mMenu, &mCtrlKeys, TextInEx);
//   EditorTitleBarDraw (Name, 2, FALSE, Modified, Columns, Rows, 0, 0);
//   EditorStatusBarSetText (u"3 Lines Read");
//   EditorInputBarSetPrompt (u"Go To Line: "); EditorInputBarSetSize (6);
//   if (EditorInputBarPrompt (Rows, Columns) == EFI_SUCCESS) { ... gEditorInputAnswer ... }
//   EditorBarsCleanup ();
//
// Every bar is clipped to its row: the top row up to its last cell, the bottom row up to the cell
// before its last, so no width of screen makes a bar wrap or scroll.
#pragma once

#include "Protocol/SimpleTextIn.h"
#include "Uefi/Uefi.h"
#include "shell/core/files/ShellFiles.h"

struct EDITOR_POSITION {
  UINTN Row;
  UINTN Column;
};

typedef EFI_STATUS (*EDITOR_MENU_FUNCTION)();

struct EDITOR_MENU_ITEM {
  UINT16 NameToken;
  UINT16 FunctionKeyToken;
  EDITOR_MENU_FUNCTION Function;
};

// Entry 0 is no key; 1-26 are Ctrl-A to Ctrl-Z.
struct EDITOR_CTRL_KEY_TABLE {
  EDITOR_MENU_FUNCTION Command[27];
};

// Title-bar kinds.
inline constexpr UINT32 kEditorKindNone = 0;
inline constexpr UINT32 kEditorKindAscii = 1;
inline constexpr UINT32 kEditorKindUnicode = 2;
inline constexpr UINT32 kEditorKindDisk = 3;
inline constexpr UINT32 kEditorKindMemory = 4;

extern "C" {
extern BOOLEAN gEditorStatusBarNeedRefresh;
extern CHAR16 *gEditorStatusText;
extern CHAR16 *gEditorInputAnswer;
}

// Start and end of one editor's bars (the order the editors need: title, menu, status, input).
// EFI_OUT_OF_RESOURCES leaves *FailedStep at 1 (title), 2 (menu) or 3 (status bar).
EFI_STATUS EditorBarsInit(const CHAR16 *Title, const EDITOR_MENU_ITEM *Menu, const EDITOR_CTRL_KEY_TABLE *CtrlKeys,
                          EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Keys, UINTN *FailedStep);
VOID EditorBarsCleanup();

// The bar attribute of console attribute A: its colours swapped (foreground's low three bits).
UINTN EditorBarAttribute(UINTN Attribute);

VOID EditorClearLine(UINTN Row, UINTN LastColumn, UINTN LastRow);

EFI_STATUS EditorTitleBarDraw(const CHAR16 *FileName, UINT32 Kind, BOOLEAN ReadOnly, BOOLEAN Modified, UINTN LastColumn,
                              UINTN LastRow, UINTN Offset, UINTN Size);

EFI_STATUS EditorStatusBarSetText(const CHAR16 *Text);
// FileRow and FileColumn (UINTN)-1: no position.
EFI_STATUS EditorStatusBarDraw(UINTN LastRow, UINTN LastColumn, UINTN FileRow, UINTN FileColumn, BOOLEAN InsertMode);
// The status text is empty (or unset).
BOOLEAN EditorStatusBarEmpty();

EFI_STATUS EditorInputBarSetPrompt(const CHAR16 *Text);
EFI_STATUS EditorInputBarSetSize(UINTN Size);
// EFI_SUCCESS on Enter (or the one key of a "Yes/No" question), EFI_NOT_READY on Escape.
EFI_STATUS EditorInputBarPrompt(UINTN LastRow, UINTN LastColumn);
// A one-character question asked until the answer is one of Accepted (any case given there);
// returns that character, or 0 for Escape (or when the question cannot be set up).
CHAR16 EditorAskOneOf(const CHAR16 *Question, const CHAR16 *Accepted, UINTN LastRow, UINTN LastColumn);

EFI_STATUS EditorMenuFunctionKeyDispatch(const EFI_INPUT_KEY &Key);
// EFI_SUCCESS when a command ran, EFI_NOT_FOUND when the key selects none.
EFI_STATUS EditorMenuCtrlKeyDispatch(const EFI_KEY_DATA &KeyData);
// The key is Ctrl with this letter (either form the console sends).
BOOLEAN EditorIsCtrlLetter(const EFI_KEY_DATA &KeyData, CHAR16 Letter);

// Prints the help lines (Count Debug1 string ids) on rows 2 on, and waits for Ctrl-W.
EFI_STATUS EditorShowHelp(const UINT16 *Lines, UINTN Count, UINTN LastColumn, UINTN LastRow);

// Reads a key from the editor's input, waiting. Clears the shell's Ctrl-S halt, which the editors
// take as Save. EFI_SUCCESS or the read's error.
EFI_STATUS EditorReadKey(EFI_KEY_DATA *KeyData);
// A key is ready (not waiting); *KeyData is read when it is.
BOOLEAN EditorPollKey(EFI_KEY_DATA *KeyData);
// Clears the shell's output halt (Ctrl-S), so the editors' drawing never waits on it.
VOID EditorReleaseOutput();
// While an editor runs, Ctrl-S is its Save and never halts the shell's output: Take removes the
// shell's Ctrl-S notifications from Keys, Return puts them back.
VOID EditorTakeCtrlS(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Keys);
VOID EditorReturnCtrlS(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Keys);

// Pointer movement in text cells: Resolution x 50 counts (a resolution of 0 taken as 1) make
// one screen of Cells; what is left over stays in *Accumulator. Computed in 64 bits.
INT64 EditorPointerCells(INT64 *Accumulator, INT32 Movement, UINTN Cells, UINT64 Resolution);

CHAR16 *EditorDefaultFileName(const CHAR16 *Extension);
BOOLEAN EditorIsValidFileName(const CHAR16 *Name);

// Writes a file by replacing it only once the new content is complete: Write is called with a
// handle on a temporary file in the same directory; when it succeeds, the old file (if any) is
// deleted and the temporary file takes its name. On any failure the temporary file goes and the
// old file stays. Attributes: those of the new file. EFI_ACCESS_DENIED when the old file cannot be
// deleted or the temporary one renamed.
typedef EFI_STATUS (*EDITOR_FILE_WRITER)(SHELL_FILE_HANDLE File, VOID *Context);
EFI_STATUS EditorReplaceFile(const CHAR16 *Name, UINT64 Attributes, EDITOR_FILE_WRITER Write, VOID *Context);
