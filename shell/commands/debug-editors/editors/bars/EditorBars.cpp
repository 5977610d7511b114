// The title and status bars, row clearing and the bars' start and end.
#include "shell/commands/debug-editors/editors/bars/EditorBars.h"

#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/debug-editors/editors/bars/EditorBarsInternal.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" {
// A redraw request for the status bar. EditorBarsInit and EditorAskOneOf set it, and
// EditorStatusBarDraw clears it. When it is set and no new text has arrived, the next draw also
// blanks the old message.
BOOLEAN gEditorStatusBarNeedRefresh;
CHAR16 *gEditorStatusText;
}

namespace {
CHAR16 *mTitleText;
// Raised by each EditorStatusBarSetText and lowered after a draw, so that EditorStatusBarDraw can
// tell a fresh message from a plain repaint request.
BOOLEAN mStatusTextChanged;
}  // namespace

// 0x1E gives 0x61: background 1 moves to the low four bits, and foreground 0xE loses its bright
// bit to become 6 in bits 4-6.
UINTN EditorBarAttribute(UINTN Attribute) { return ((Attribute >> 4) & 0x0F) | ((Attribute & 7) << 4); }

// On an 80 by 25 screen row 25 has 79 cells and the others 80, because writing the bottom right
// cell can scroll the console. The zero test keeps LastColumn - 1 from wrapping.
UINTN EditorRowWidth(UINTN Row, UINTN LastColumn, UINTN LastRow) {
  if (LastColumn == 0) {
    return 0;
  }
  return Row == LastRow ? LastColumn - 1 : LastColumn;
}

VOID EditorPrintRow(UINTN Row, const CHAR16 *Text, UINTN Width) {
  // Every "%" is printed as "^%" so that the shell's colour codes never act on the text.
  CHAR16 Escaped[2 * kEditorMaxRow + 1];
  UINTN Out = 0;
  for (UINTN Index = 0; Index < Width && Index < kEditorMaxRow && Text[Index] != 0; Index++) {
    if (Text[Index] == u'%') {
      Escaped[Out++] = u'^';
    }
    Escaped[Out++] = Text[Index];
  }
  Escaped[Out] = 0;
  EditorReleaseOutput();
  // Row counts from 1 here and the print call from 0. The text goes in as an argument of "%s",
  // never as the format itself.
  ShellLibPrintAt(0, (INTN)(Row - 1), u"%s", Escaped);
}

// Text past Width is dropped but still counted in Cursor, so whatever is appended next is dropped
// too instead of landing in the wrong place. With Width 10 and Cursor 8, "abcd" stores "ab" and
// moves Cursor to 12.
VOID EditorRowBuffer::Put(UINTN Column, const CHAR16 *Text) {
  for (UINTN Index = 0; Text[Index] != 0; Index++) {
    if (Column + Index < Width) {
      Cells[Column + Index] = Text[Index];
    }
  }
  if (Column + StrLen(Text) > Cursor) {
    Cursor = Column + StrLen(Text);
  }
}

VOID EditorRowBuffer::Append(const CHAR16 *Text) { Put(Cursor, Text); }

EditorRowBuffer::EditorRowBuffer(UINTN Row, UINTN LastColumn, UINTN LastRow) {
  Width = EditorRowWidth(Row, LastColumn, LastRow);
  // The clamp keeps the terminator at Cells[Width] inside the array.
  if (Width > kEditorMaxRow) {
    Width = kEditorMaxRow;
  }
  // Starting from blanks makes a printed row overwrite everything that stood there before.
  for (UINTN Index = 0; Index < Width; Index++) {
    Cells[Index] = u' ';
  }
  Cells[Width] = 0;
  Cursor = 0;
}

VOID EditorClearLine(UINTN Row, UINTN LastColumn, UINTN LastRow) {
  if (Row == 0) {
    Row = 1;
  }
  EditorRowBuffer Blank(Row, LastColumn, LastRow);
  EditorPrintRow(Row, Blank.Cells, Blank.Width);
}

// A failing step returns at once and frees nothing that the earlier steps allocated;
// EditorBarsCleanup releases it.
EFI_STATUS EditorBarsInit(const CHAR16 *Title, const EDITOR_MENU_ITEM *Menu, const EDITOR_CTRL_KEY_TABLE *CtrlKeys,
                          EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Keys, UINTN *FailedStep) {
  *FailedStep = 1;
  mTitleText = PoolCopyString(Title);
  if (mTitleText == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *FailedStep = 2;
  if (EFI_ERROR(EditorMenuInit(Menu, CtrlKeys))) {
    return EFI_OUT_OF_RESOURCES;
  }
  *FailedStep = 3;
  gEditorStatusBarNeedRefresh = TRUE;
  // EditorStatusBarSetText frees the previous text, so the pointer has to be null or a live pool
  // string before that call.
  gEditorStatusText = nullptr;
  mStatusTextChanged = FALSE;
  if (EFI_ERROR(EditorStatusBarSetText(u""))) {
    return EFI_OUT_OF_RESOURCES;
  }
  *FailedStep = 0;
  EditorInputBarInit(Keys);
  return EFI_SUCCESS;
}

VOID EditorBarsCleanup() {
  FreeIfSet(mTitleText);
  mTitleText = nullptr;
  FreeIfSet(gEditorStatusText);
  gEditorStatusText = nullptr;
  EditorInputBarCleanup();
  EditorMenuCleanup();
}

EFI_STATUS EditorTitleBarDraw(const CHAR16 *FileName, UINT32 Kind, BOOLEAN ReadOnly, BOOLEAN Modified, UINTN LastColumn,
                              UINTN LastRow, UINTN Offset, UINTN Size) {
  const UINTN Saved = (UINTN)gST->ConOut->Mode->Attribute;
  gST->ConOut->SetAttribute(gST->ConOut, EditorBarAttribute(Saved));
  EditorRowBuffer Bar(1, LastColumn, LastRow);
  if (mTitleText != nullptr) {
    Bar.Append(mTitleText);
    Bar.Append(u" ");
  }
  if (FileName != nullptr) {
    // Only a backslash starts a new leaf: "fs0:\dir\a.txt" shows as "a.txt", but "fs0:a.txt" shows
    // whole.
    const CHAR16 *Leaf = FileName;
    for (const CHAR16 *Walk = FileName; *Walk != 0; Walk++) {
      if (*Walk == u'\\') {
        Leaf = Walk + 1;
      }
    }
    const UINTN Length = StrLen(Leaf);
    CHAR16 Field[24];
    // The name field is 23 cells either way, so what follows keeps its column. Up to 20 characters
    // are padded with blanks; from 21 on, the first 17 are followed by three dots and three
    // blanks.
    if (Length <= 20) {
      for (UINTN Index = 0; Index < 23; Index++) {
        Field[Index] = Index < Length ? Leaf[Index] : u' ';
      }
    } else {
      for (UINTN Index = 0; Index < 17; Index++) {
        Field[Index] = Leaf[Index];
      }
      MemCopy(Field + 17, u"...   ", 6 * sizeof(CHAR16));
    }
    Field[23] = 0;
    Bar.Append(Field);
    if (Kind == kEditorKindAscii || Kind == kEditorKindUnicode) {
      Bar.Append(Kind == kEditorKindAscii ? u"     ASCII     " : u"     UNICODE   ");
      Bar.Append(ReadOnly ? u"ReadOnly   " : u"           ");
    } else if (Kind == kEditorKindDisk || Kind == kEditorKindMemory) {
      CHAR16 Range[64];
      UnicodeBufferPrint(Range, sizeof(Range), u"Offset %X | Size %X", Offset, Size);
      Bar.Append(Range);
    }
    if (Modified) {
      Bar.Append(u"Modified");
    }
  }
  EditorPrintRow(1, Bar.Cells, Bar.Width);
  gST->ConOut->SetAttribute(gST->ConOut, Saved);
  return EFI_SUCCESS;
}

// The old text is freed before the copy is made, so Text must not point into gEditorStatusText. If
// the copy fails the pointer is null, which the other status functions treat as empty.
EFI_STATUS EditorStatusBarSetText(const CHAR16 *Text) {
  mStatusTextChanged = TRUE;
  FreeIfSet(gEditorStatusText);
  gEditorStatusText = PoolCopyString(Text);
  return gEditorStatusText == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

BOOLEAN EditorStatusBarEmpty() { return gEditorStatusText == nullptr || gEditorStatusText[0] == 0; }

EFI_STATUS EditorStatusBarDraw(UINTN LastRow, UINTN LastColumn, UINTN FileRow, UINTN FileColumn, BOOLEAN InsertMode) {
  // A message thus lasts until the first repaint request that brings no new text.
  if (!mStatusTextChanged && gEditorStatusBarNeedRefresh) {
    EditorStatusBarSetText(u"");
  }
  if (!mStatusTextChanged && !gEditorStatusBarNeedRefresh) {
    return EFI_SUCCESS;
  }
  const UINTN Saved = (UINTN)gST->ConOut->Mode->Attribute;
  gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  gST->ConOut->SetAttribute(gST->ConOut, EditorBarAttribute(Saved) & 0x7F);
  EditorRowBuffer Bar(LastRow, LastColumn, LastRow);
  const CHAR16 *Text = gEditorStatusText != nullptr ? gEditorStatusText : u"";
  CHAR16 Left[kEditorMaxRow + 1];
  if (FileRow != (UINTN)-1 && FileColumn != (UINTN)-1) {
    UnicodeBufferPrint(Left, sizeof(Left), u" %d,%d       %s", FileRow, FileColumn, Text);
  } else {
    UnicodeBufferPrint(Left, sizeof(Left), u"  %s", Text);
  }
  Bar.Put(0, Left);
  // Put after the message, so it overwrites the end of a long one. The label has 20 characters: at
  // 80 columns it fills cells 59 to 78, the last one usable on the bottom row.
  Bar.Put(LastColumn > 21 ? LastColumn - 21 : 0, InsertMode ? u"|INS|   Help: Ctrl-E" : u"|OVR|   Help: Ctrl-E");
  EditorPrintRow(LastRow, Bar.Cells, Bar.Width);
  gST->ConOut->SetAttribute(gST->ConOut, Saved);
  gST->ConOut->EnableCursor(gST->ConOut, TRUE);
  mStatusTextChanged = FALSE;
  gEditorStatusBarNeedRefresh = FALSE;
  return EFI_SUCCESS;
}
