// edit [file]: start-up, the key and pointer loop, the redraw of what changed, and the exit.
#include "Protocol/Shell.h"
#include "Protocol/SimplePointer.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/debug-editors/editors/text/EditCommandInternal.h"
#include "shell/commands/debug-editors/editors/text/EditStrings.h"
#include "shell/commands/debug-editors/editors/text/TextEditor.h"
#include "shell/core/shelllib/ShellLib.h"

// Runs an edit session from start to exit. RunEdit records the console state, sets up the bars and
// an empty document, loads the file and enters KeyLoop. Each pass of the loop takes a snapshot of
// FileBuffer, applies the pointer and at most one key to FileBuffer, and lets EditRefresh redraw
// what differs from the snapshot in FileBufferBackup. A command ends the session by setting
// gEditorQuit, which the loop reads after the redraw. The document, the screen size and the flags
// are globals shared with the menu commands and the buffer code, so they are set at each start and
// released at each end.
BOOLEAN gEditorQuit;

namespace {

// The ninth and tenth rows run the same command, so that F10 acts as F9 does. The closing row has
// no command.
constinit const EDITOR_MENU_ITEM mEditMenu[] = {
    {13, 17, EditCommandGoToLine},
    {9, 18, EditCommandSave},
    {10, 19, EditCommandExit},
    {14, 20, EditCommandSearch},
    {15, 21, EditCommandReplace},
    {11, 22, FileBufferCut},
    {12, 23, FileBufferPaste},
    {8, 24, EditCommandOpen},
    {16, 25, EditCommandFileType},
    {16, 27, EditCommandFileType},
    {0, 0, nullptr},
};

// Gives the control character of an upper-case letter, which is its place in the alphabet:
// Ctrl(u'E') is 0x45 - 0x41 + 1 = 5.
constexpr UINTN Ctrl(CHAR16 Letter) { return (UINTN)(Letter - u'A' + 1); }

constexpr EDITOR_CTRL_KEY_TABLE MakeCtrlKeys() {
  // The table starts zeroed, so a letter that gets no entry below has a null command.
  EDITOR_CTRL_KEY_TABLE Table = {};
  Table.Command[Ctrl(u'E')] = EditCommandHelp;
  Table.Command[Ctrl(u'F')] = EditCommandSearch;
  Table.Command[Ctrl(u'G')] = EditCommandGoToLine;
  Table.Command[Ctrl(u'K')] = FileBufferCut;
  Table.Command[Ctrl(u'O')] = EditCommandOpen;
  Table.Command[Ctrl(u'Q')] = EditCommandExit;
  Table.Command[Ctrl(u'R')] = EditCommandReplace;
  Table.Command[Ctrl(u'S')] = EditCommandSave;
  Table.Command[Ctrl(u'T')] = EditCommandFileType;
  Table.Command[Ctrl(u'U')] = FileBufferPaste;
  return Table;
}
// constinit makes the compiler reject the table if it cannot be built at compile time, so no
// start-up code has to run before it is used.
constinit const EDITOR_CTRL_KEY_TABLE mEditCtrlKeys = MakeCtrlKeys();

constexpr CHAR16 kReadOnlyText[] = u"Read Only File Can Not Be Modified";

// The pointer in use and its movement carried from pass to pass. A null Interface means that there
// is no pointer, and KeyLoop then skips ReadPointer.
struct MOUSE_STATE {
  EFI_SIMPLE_POINTER_PROTOCOL *Interface;
  INT64 AccumulatorX;
  INT64 AccumulatorY;
};
MOUSE_STATE mMouse;

// With no current directory, the first "path" entry's map name ("FS0:\") becomes it; a "path"
// without one leaves the shell as it is.
VOID SetDirectoryFromPath() {
  EFI_SHELL_PROTOCOL *Shell = BoundShellProtocol;
  // A directory that is already set is never replaced.
  if (Shell == nullptr || Shell->GetCurDir(nullptr) != nullptr) {
    return;
  }
  const CHAR16 *Path = ShellLibGetEnv(u"path");
  if (Path == nullptr) {
    return;
  }
  UINTN Colon = 0;
  // For "FS0:\efi;FS1:\" the scan stops at index 3. A first entry without a map name, such as
  // "\efi", stops at its backslash and fails the check for a colon below.
  while (Path[Colon] != 0 && Path[Colon] != u';' && Path[Colon] != u':' && Path[Colon] != u'\\') {
    Colon++;
  }
  // The limit of 32 keeps the writes inside Directory: the colon is at index 32 at most, the
  // backslash at 33 and the terminator at 34 of 36 places.
  if (Path[Colon] != u':' || Colon == 0 || Colon > 32) {
    return;
  }
  CHAR16 Directory[36];
  MemCopy(Directory, Path, (Colon + 1) * sizeof(CHAR16));
  Directory[Colon + 1] = u'\\';
  Directory[Colon + 2] = 0;
  Shell->SetCurDir(nullptr, Directory);
}

// Prefers the pointer on the console's own input handle, then takes the first one that any handle
// offers. Returns null when there is none.
EFI_SIMPLE_POINTER_PROTOCOL *FindPointer() {
  EFI_SIMPLE_POINTER_PROTOCOL *Pointer = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &gEfiSimplePointerProtocolGuid, (VOID **)&Pointer)) &&
      Pointer != nullptr) {
    return Pointer;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  Pointer = nullptr;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiSimplePointerProtocolGuid, nullptr, &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count && Pointer == nullptr; Index++) {
      if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiSimplePointerProtocolGuid, (VOID **)&Pointer))) {
        // A failed lookup must leave null here, because the loop condition takes anything else for
        // a pointer that was found.
        Pointer = nullptr;
      }
    }
    // LocateHandleBuffer allocates the array from pool and leaves it to the caller to free.
    FreeIfSet(Handles);
  }
  return Pointer;
}

VOID ReadPointer() {
  EFI_SIMPLE_POINTER_STATE State = {};
  // GetState also reports an error when nothing has changed since the last call, so this return is
  // the usual path while the pointer is idle.
  if (EFI_ERROR(mMouse.Interface->GetState(mMouse.Interface, &State))) {
    return;
  }
  const UINTN Rows = gTextEditor.ScreenSize.Row;
  const UINTN Columns = gTextEditor.ScreenSize.Column;
  BOOLEAN Acted = FALSE;
  if (State.RelativeMovementX != 0 || State.RelativeMovementY != 0) {
    const INT64 X =
        EditorPointerCells(&mMouse.AccumulatorX, State.RelativeMovementX, Columns, mMouse.Interface->Mode->ResolutionX);
    const INT64 Y =
        EditorPointerCells(&mMouse.AccumulatorY, State.RelativeMovementY, Rows, mMouse.Interface->Mode->ResolutionY);
    INT64 Column = (INT64)FileBuffer.MousePosition.Column + X;
    INT64 Row = (INT64)FileBuffer.MousePosition.Row + Y;
    // The pointer stays off the first and the last screen row, which hold the bars. RunEdit
    // refuses screens of fewer than three rows, so the range 2 to Rows - 1 is never empty.
    Column = Column < 1 ? 1 : (Column > (INT64)Columns ? (INT64)Columns : Column);
    Row = Row < 2 ? 2 : (Row > (INT64)Rows - 1 ? (INT64)Rows - 1 : Row);
    FileBuffer.MousePosition = {(UINTN)Row, (UINTN)Column};
    Acted = TRUE;
  }
  if (State.LeftButton) {
    // The text cursor links screen and file: it is at DisplayPosition on the screen and at
    // FilePosition in the file. With the cursor in file row 40 on screen row 10, a click on screen
    // row 13 means file row 40 + 13 - 10 = 43.
    INT64 Row = (INT64)FileBuffer.FilePosition.Row + (INT64)FileBuffer.MousePosition.Row -
                (INT64)FileBuffer.DisplayPosition.Row;
    if (Row < 1) {
      Row = 1;
    }
    if (Row > (INT64)FileBuffer.LineCount) {
      Row = (INT64)FileBuffer.LineCount;
    }
    // FileBufferLineAt takes a distance from the current line, which is negative for a click above
    // the cursor.
    const TEXT_EDITOR_LINE *Line = FileBufferLineAt(Row - (INT64)FileBuffer.FilePosition.Row);
    INT64 Column = (INT64)FileBuffer.FilePosition.Column + (INT64)FileBuffer.MousePosition.Column -
                   (INT64)FileBuffer.DisplayPosition.Column;
    if (Column < 1) {
      Column = 1;
    }
    // The column may be one past the last character, where typing appends to the line. A click
    // further right ends up there too.
    if (Line != nullptr && Column > (INT64)Line->Size + 1) {
      Column = (INT64)Line->Size + 1;
    }
    FileBufferGoTo((UINTN)Row, (UINTN)Column);
    // The click may have been pulled back to the end of a line or of the file, so the pointer is
    // put where the text cursor now is.
    FileBuffer.MousePosition = FileBuffer.DisplayPosition;
    Acted = TRUE;
  }
  if (Acted) {
    EditorMouseAction = TRUE;
    MouseNeedRefresh = TRUE;
  }
}

// One key: a command, a cursor move or an edit. The pass's status.
EFI_STATUS HandleKey(const EFI_KEY_DATA &Key) {
  MouseNeedRefresh = TRUE;
  gEditorStatusBarNeedRefresh = TRUE;
  // Success means that a Ctrl-key command took the key, so it must not reach the typing code
  // below.
  if (EditorMenuCtrlKeyDispatch(Key) == EFI_SUCCESS) {
    return EFI_SUCCESS;
  }
  const UINT32 Shift = Key.KeyState.KeyShiftState;
  const UINT16 Scan = Key.Key.ScanCode;
  const CHAR16 Char = Key.Key.UnicodeChar;
  // The valid bit is the top bit of the state, so zero or that bit alone passes. Any modifier
  // reported along with it makes the value larger, and the key is refused.
  if (Shift > EFI_SHIFT_STATE_VALID) {
    EditorStatusBarSetText(u"Unknown Command");
    MouseNeedRefresh = FALSE;
    return EFI_SUCCESS;
  }
  if (Scan >= SCAN_F1 && Scan <= SCAN_F12) {
    return EditorMenuFunctionKeyDispatch(Key.Key);
  }
  // These scan codes are contiguous and include Insert and Delete. Delete is the one that changes
  // text, so it alone needs the read-only check; the others go to FileBufferKeyMove.
  if (Scan >= SCAN_UP && Scan <= SCAN_PAGE_DOWN) {
    if (Scan == SCAN_DELETE) {
      if (FileBuffer.ReadOnly) {
        EditorStatusBarSetText(kReadOnlyText);
        return EFI_SUCCESS;
      }
      return FileBufferDelete();
    }
    FileBufferKeyMove(Scan);
    return EFI_SUCCESS;
  }
  if (Scan != 0) {
    EditorStatusBarSetText(u"Unknown Command");
    return EFI_SUCCESS;
  }
  // From here on the keys are for editing, so one check covers typing, Enter and Backspace.
  if (FileBuffer.ReadOnly) {
    EditorStatusBarSetText(kReadOnlyText);
    return EFI_SUCCESS;
  }
  if (Char == 0 || Char == CHAR_TAB) {
    return EFI_SUCCESS;
  }
  if (Char == CHAR_BACKSPACE) {
    return FileBufferBackspace();
  }
  if (Char == CHAR_LINEFEED || Char == CHAR_CARRIAGE_RETURN) {
    return FileBufferEnter();
  }
  if (Char >= 0x20 && Char <= 0x7F) {
    return FileBufferTypeChar(Char);
  }
  EditorStatusBarSetText(u"Unknown Command");
  return EFI_SUCCESS;
}

VOID KeyLoop() {
  for (;;) {
    EditorMouseAction = FALSE;
    // The snapshot has to come before any input is applied, or EditRefresh would find no
    // difference and draw nothing.
    FileBufferSnapshot();
    if (mMouse.Interface != nullptr) {
      ReadPointer();
    }
    EFI_STATUS Status = EFI_SUCCESS;
    EFI_KEY_DATA Key = {};
    // Without a key the pass still goes on to the refresh, which shows pointer movement.
    if (EditorPollKey(&Key)) {
      Status = HandleKey(Key);
    }
    if (Status == EFI_OUT_OF_RESOURCES) {
      // The document stays open, so that the user can still save it.
      EditorStatusBarSetText(u"Not enough memory: the last change was not made");
    } else if (EFI_ERROR(Status) && EditorStatusBarEmpty()) {
      EditorStatusBarSetText(u"Disk Error. Try Again");
    }
    EditRefresh();
    if (gEditorQuit) {
      return;
    }
  }
}

// The console as it was, after the editor.
VOID RestoreConsole(INT32 StartMode, UINTN StartColors) {
  // The mode is compared first because SetMode clears the screen. The colours are set before
  // ClearScreen, which fills the screen with the current background.
  if (gST->ConOut->Mode->Mode != StartMode) {
    gST->ConOut->SetMode(gST->ConOut, (UINTN)StartMode);
  }
  gST->ConOut->SetAttribute(gST->ConOut, StartColors);
  gST->ConOut->ClearScreen(gST->ConOut);
  gST->ConOut->EnableCursor(gST->ConOut, TRUE);
}

// Also runs after a failed start, when the name or the list head may be null. The lines go before
// the head that links them. The pointers are nulled because the globals outlive the command: a
// later run that fails before it resets FileBuffer comes here again and would free them twice.
VOID ReleaseDocument() {
  FreeIfSet(FileBuffer.FileName);
  FileBuffer.FileName = nullptr;
  FileBufferDropLines();
  FreeIfSet(FileBuffer.Lines);
  FileBuffer.Lines = nullptr;
  FreeIfSet(FileBufferBackup.FileName);
  FileBufferBackup.FileName = nullptr;
  TextLineFree(gTextEditor.CutLine);
  gTextEditor.CutLine = nullptr;
}

}  // namespace

// Draws the title bar, the status bar and the text in turn, the bars only if something they show
// differs from the snapshot. Drawing a bar moves the console cursor, so each is followed by
// FileBufferPlaceCursor.
EFI_STATUS EditRefresh() {
  // Stall counts in microseconds; this short wait is the only pause in KeyLoop's polling that is
  // made here.
  gBS->Stall(50);
  const UINTN Rows = gTextEditor.ScreenSize.Row;
  const UINTN Columns = gTextEditor.ScreenSize.Column;
  // Either just one of the names is null, or both are set and differ. The null checks come first
  // because StrCompare needs two strings.
  const BOOLEAN NameChanged = (FileBuffer.FileName == nullptr) != (FileBufferBackup.FileName == nullptr) ||
                              (FileBuffer.FileName != nullptr && FileBufferBackup.FileName != nullptr &&
                               StrCompare(FileBuffer.FileName, FileBufferBackup.FileName) != 0);
  if (gTextEditor.FullRefresh || NameChanged || FileBuffer.FileKind != FileBufferBackup.FileKind ||
      FileBuffer.Modified != FileBufferBackup.Modified || FileBuffer.ReadOnly != FileBufferBackup.ReadOnly) {
    EditorTitleBarDraw(FileBuffer.FileName, FileBuffer.FileKind, FileBuffer.ReadOnly, FileBuffer.Modified, Columns,
                       Rows, 0, 0);
    FileBufferPlaceCursor();
  }
  if (gTextEditor.FullRefresh || gEditorStatusBarNeedRefresh ||
      FileBuffer.FilePosition.Row != FileBufferBackup.FilePosition.Row ||
      FileBuffer.FilePosition.Column != FileBufferBackup.FilePosition.Column ||
      FileBuffer.InsertMode != FileBufferBackup.InsertMode) {
    // A cursor moved by the pointer shows its new position too, not only one moved by a key.
    gEditorStatusBarNeedRefresh = TRUE;
    EditorStatusBarDraw(Rows, Columns, FileBuffer.FilePosition.Row, FileBuffer.FilePosition.Column,
                        FileBuffer.InsertMode);
    FileBufferPlaceCursor();
  }
  FileBufferDraw();
  // Cleared last, so that the title, the status bar and the text all see the same request.
  gTextEditor.FullRefresh = FALSE;
  return EFI_SUCCESS;
}

// Both a failed start and a failed load print a message and still return SHELL_SUCCESS.
SHELL_STATUS RunEdit(const SHELL_COMMAND_CALL *Call) {
  SetDirectoryFromPath();
  EditorReleaseOutput();
  // Colours and mode are read before the editor draws anything, since RestoreConsole needs the
  // values from before it.
  const UINTN StartColors = (UINTN)gST->ConOut->Mode->Attribute;
  const INT32 StartMode = gST->ConOut->Mode->Mode;
  gTextEditor = {};
  gTextEditor.ColorAttributes = (UINT8)StartColors;
  UINTN Columns = 80, Rows = 25;
  gST->ConOut->QueryMode(gST->ConOut, (UINTN)StartMode, &Columns, &Rows);
  gTextEditor.ScreenSize = {Rows, Columns};
  gEditorQuit = FALSE;
  mMouse = {};

  UINT16 FailedMessage = 0;
  BOOLEAN Started = FALSE;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx = nullptr;
  // Ctrl keys need the extended input protocol, and three rows are the least that leave a text row
  // between the bars. If this check fails, FailedMessage stays 0 and only the general message is
  // printed.
  if (gST->ConsoleInHandle != nullptr &&
      !EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid, (VOID **)&TextInEx)) &&
      TextInEx != nullptr && Rows >= 3 && Columns >= 2) {
    mMouse.Interface = FindPointer();
    gTextEditor.MouseSupported = mMouse.Interface != nullptr;
    UINTN FailedStep = 0;
    if (EFI_ERROR(EditorBarsInit(u"UEFI EDIT", mEditMenu, &mEditCtrlKeys, TextInEx, &FailedStep))) {
      FailedMessage = FailedStep == 1   ? kEditStringTitleInitFailed
                      : FailedStep == 2 ? kEditStringMenuInitFailed
                                        : kEditStringStatusInitFailed;
    } else {
      FileBuffer = {};
      FileBufferBackup = {};
      // A document that no load has changed is UCS-2, so a new file is stored in that form.
      FileBuffer.FileKind = TextFileUcs2;
      FileBuffer.InsertMode = TRUE;
      // Row 2, column 1 is the first text cell, just below the title bar.
      FileBuffer.DisplayPosition = {2, 1};
      FileBuffer.LowVisibleRange = {2, 1};
      FileBuffer.FileName = EditorDefaultFileName(u"txt");
      FileBuffer.Lines = (LIST_NODE *)PoolAllocate(sizeof(LIST_NODE));
      if (FileBuffer.FileName == nullptr || FileBuffer.Lines == nullptr) {
        FailedMessage = kEditStringBufferInitFailed;
      } else {
        // An empty list is a head linked to itself in both directions.
        FileBuffer.Lines->ForwardLink = FileBuffer.Lines->BackLink = FileBuffer.Lines;
        Started = TRUE;
      }
    }
  }
  if (!Started) {
    if (FailedMessage != 0) {
      CmdLibPrint(FailedMessage);
    }
    EditorBarsCleanup();
    ReleaseDocument();
    gST->ConOut->ClearScreen(gST->ConOut);
    gST->ConOut->EnableCursor(gST->ConOut, TRUE);
    CmdLibPrint(kEditStringInitFailed);
    return SHELL_SUCCESS;
  }

  // Must be paired with EditorReturnCtrlS on the way out. The failed start above returns before
  // this point and so has nothing to give back.
  EditorTakeCtrlS(TextInEx);
  gST->ConOut->ClearScreen(gST->ConOut);
  gST->ConOut->EnableCursor(gST->ConOut, TRUE);
  // Makes the first EditRefresh draw everything, since the snapshot taken below equals the
  // document.
  gTextEditor.FullRefresh = TRUE;
  EditorMouseAction = FALSE;
  FileBufferSnapshot();

  const CHAR16 *Word = ShellLibArgPositional(Call->Package, 1);
  if (Word != nullptr) {
    FileBufferSetName(Word);  // an invalid name is ignored: the default name stays
  }
  EFI_STATUS Status = FileBufferLoad(FileBuffer.FileName, FALSE);
  if (!EFI_ERROR(Status)) {
    EditRefresh();
    KeyLoop();
  }

  // The message is copied before the bars are cleaned up, because it is printed after the console
  // has been restored. The out-of-memory case has a text of its own and needs no copy.
  CHAR16 *Kept =
      Status != EFI_OUT_OF_RESOURCES && gEditorStatusText != nullptr ? PoolCopyString(gEditorStatusText) : nullptr;
  EditorBarsCleanup();
  ReleaseDocument();
  RestoreConsole(StartMode, StartColors);
  EditorReturnCtrlS(TextInEx);
  if (Status == EFI_OUT_OF_RESOURCES) {
    CmdLibPrint(kEditStringOutOfMemory, u"edit");
  } else if (EFI_ERROR(Status)) {
    if (Kept != nullptr && Kept[0] != 0) {
      CmdLibPrint(kEditStringExitWithText, Kept);
    } else {
      CmdLibPrint(kEditStringUnknownError);
    }
  }
  FreeIfSet(Kept);
  return SHELL_SUCCESS;
}
