// The text editor's document (FileBuffer): its lines, name, kind, cursor and window, and the
// operations on them that keys and menu commands cause. Private to the text editor.
#pragma once

#include "Protocol/SimpleTextIn.h"
#include "Uefi/Uefi.h"
#include "shell/commands/debug-editors/editors/bars/EditorBars.h"

enum TEXT_LINE_END : UINT32 {
  LineEndNone = 0,
  LineEndLf = 1,
  LineEndCr = 2,
  LineEndCrLf = 3,
  LineEndLfCr = 4,
};

enum TEXT_FILE_KIND : UINT32 {
  TextFileAscii = 1,
  TextFileUcs2 = 2,
};

inline constexpr UINTN kTextLineSignature = 0x6C6C6565;  // 'eell'

struct TEXT_EDITOR_LINE {
  UINTN Signature;
  CHAR16 *Buffer;  // Size characters and a terminator; may hold NUL characters of its own
  UINTN Size;
  UINTN TotalSize;
  TEXT_LINE_END LineEnd;
  LIST_NODE Link;
};

struct TEXT_FILE_BUFFER {
  CHAR16 *FileName;
  TEXT_FILE_KIND FileKind;
  LIST_NODE *Lines;
  TEXT_EDITOR_LINE *FirstLine;
  UINTN LineCount;
  EDITOR_POSITION DisplayPosition;
  EDITOR_POSITION FilePosition;
  EDITOR_POSITION MousePosition;
  EDITOR_POSITION LowVisibleRange;
  BOOLEAN Modified;
  BOOLEAN InsertMode;
  BOOLEAN ReadOnly;
  TEXT_EDITOR_LINE *CurrentLine;
};

// The editor's state that the document reads (screen size, colours, clipboard, flags).
struct TEXT_EDITOR_STATE {
  EDITOR_POSITION ScreenSize;  // Row: Rows, Column: Columns
  UINT8 ColorAttributes;
  TEXT_EDITOR_LINE *CutLine;
  BOOLEAN MouseSupported;
  BOOLEAN FullRefresh;
};

extern TEXT_FILE_BUFFER FileBuffer;
extern TEXT_FILE_BUFFER FileBufferBackup;
extern TEXT_EDITOR_STATE gTextEditor;
extern BOOLEAN FileBufferNeedRefresh;
extern BOOLEAN FileBufferOnlyLineNeedRefresh;
extern BOOLEAN MouseNeedRefresh;
extern BOOLEAN EditorMouseAction;

// ---- lines (TextLines.cpp)
TEXT_EDITOR_LINE *TextLineFromLink(LIST_NODE *Link);
// A new line with Count characters of Text (none: empty), not linked; NULL without memory.
TEXT_EDITOR_LINE *TextLineCreate(const CHAR16 *Text, UINTN Count, TEXT_LINE_END LineEnd);
VOID TextLineFree(TEXT_EDITOR_LINE *Line);
VOID TextLinkAfter(LIST_NODE *Node, LIST_NODE *Entry);
VOID TextUnlink(LIST_NODE *Entry);
// Grows the buffer to hold at least Needed characters (and a terminator).
EFI_STATUS TextLineReserve(TEXT_EDITOR_LINE *Line, UINTN Needed);
VOID TextLineDeleteChar(TEXT_EDITOR_LINE *Line, UINTN Position);
// Destination's text followed by Source's, by their lengths; both lines unchanged on failure.
EFI_STATUS TextLineJoin(TEXT_EDITOR_LINE *Destination, TEXT_EDITOR_LINE *Source);

TEXT_EDITOR_LINE *FileBufferAppendLine();
EFI_STATUS FileBufferDropLines();
TEXT_EDITOR_LINE *FileBufferLineAt(INTN Count);
EFI_STATUS FileBufferSetName(const CHAR16 *Name);

// Splits Count characters into lines appended to the document (each line's own end kept).
EFI_STATUS FileBufferSplitLines(const CHAR16 *Characters, UINTN Count);
// Converts file bytes into characters: *Kind, a new pool array *Characters of *Count. EFI_LOAD_ERROR for
// an odd-length UCS-2 file.
EFI_STATUS TextDecodeFile(const UINT8 *Bytes, UINTN Size, TEXT_FILE_KIND *Kind, CHAR16 **Characters, UINTN *Count);

// The document's bytes as the store writes them, handed to Emit in pieces of at most CacheSize
// bytes (a line longer than that in several). *LineCountOut: lines written.
typedef EFI_STATUS (*TEXT_BYTE_SINK)(const UINT8 *Bytes, UINTN Size, VOID *Context);
EFI_STATUS TextSerialize(UINTN CacheSize, TEXT_BYTE_SINK Emit, VOID *Context, UINTN *LineCountOut);

// ---- load and store (TextFile.cpp)
EFI_STATUS FileBufferLoad(const CHAR16 *Name, BOOLEAN Recover);
EFI_STATUS FileBufferStore(const CHAR16 *Name);

// ---- cursor (TextCursor.cpp)
VOID FileBufferGoTo(UINTN Row, UINTN Column);
EFI_STATUS FileBufferStepRight();
EFI_STATUS FileBufferStepLeft();
VOID FileBufferKeyMove(UINT16 ScanCode);

// ---- edits (TextEdits.cpp)
EFI_STATUS FileBufferTypeChar(CHAR16 Char);
EFI_STATUS FileBufferEnter();
EFI_STATUS FileBufferBackspace();
EFI_STATUS FileBufferDelete();
EFI_STATUS FileBufferCut();
EFI_STATUS FileBufferPaste();
EFI_STATUS FileBufferFind(const CHAR16 *Text, UINTN Offset);
EFI_STATUS FileBufferReplaceHere(const CHAR16 *Search, const CHAR16 *Replace);
EFI_STATUS FileBufferReplaceEverywhere(const CHAR16 *Search, const CHAR16 *Replace);
// Switches UCS-2 to ASCII (refused while a character is above 0xFF) and anything else to UCS-2.
EFI_STATUS FileBufferSwitchKind();

// ---- drawing (TextDraw.cpp)
EFI_STATUS FileBufferSnapshot();
EFI_STATUS FileBufferDraw();
VOID FileBufferDrawLine(const TEXT_EDITOR_LINE *Line, UINTN Row);
VOID FileBufferDrawMouse();
VOID FileBufferPlaceCursor();
