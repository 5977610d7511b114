// The edits keys and commands make: typing, Enter, Backspace, Delete, line cut and paste,
// find and replace, and the switch between ASCII and UCS-2.
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/debug-editors/editors/text/TextBuffer.h"

namespace {
// Changes the document at the cursor and records what has to be redrawn. The edits work on
// FileBuffer.CurrentLine at FilePosition.Column - 1, adjust the line list, LineCount and FirstLine
// where lines come or go, and move the cursor through the TextCursor functions. MarkChanged sets
// Modified and a refresh flag; most edits leave the drawing to a later FileBufferDraw, while find
// and replace call it themselves. Text is handled by length, because a line may hold NUL
// characters. Memory is obtained before a line is altered, so a failed allocation leaves that line
// intact.
constexpr CHAR16 kReadOnlyText[] = u"Read Only File Can Not Be Modified";

// WholeArea is for edits that shift other rows, such as a split or join; a change inside the
// current line needs only that line redrawn.
VOID MarkChanged(BOOLEAN WholeArea) {
  FileBuffer.Modified = TRUE;
  if (WholeArea) {
    FileBufferNeedRefresh = TRUE;
  } else {
    FileBufferOnlyLineNeedRefresh = TRUE;
  }
}

// Joins the line after the current one onto it; the cursor stays.
EFI_STATUS JoinNextLine() {
  TEXT_EDITOR_LINE *Line = FileBuffer.CurrentLine;
  TEXT_EDITOR_LINE *Next = FileBufferLineAt(1);
  if (Next == nullptr) {
    return EFI_SUCCESS;
  }
  // The join comes first because it can fail; Next is unlinked and freed only once its text is
  // part of Line.
  if (EFI_ERROR(TextLineJoin(Line, Next))) {
    return EFI_OUT_OF_RESOURCES;
  }
  TextUnlink(&Next->Link);
  TextLineFree(Next);
  FileBuffer.LineCount--;
  MarkChanged(TRUE);
  return EFI_SUCCESS;
}

// First index at or after From where Text starts in Line (by lengths, NULs included), or -1.
INTN FindIn(const TEXT_EDITOR_LINE *Line, UINTN From, const CHAR16 *Text) {
  const UINTN Length = StrLen(Text);
  // An empty Text would match at every index, and FileBufferReplaceEverywhere would then insert
  // without end.
  if (Length == 0) {
    return -1;
  }
  // Written as a sum because Size - Length would wrap around when Text is longer than the line.
  for (UINTN Index = From; Index + Length <= Line->Size; Index++) {
    if (MemCompare(Line->Buffer + Index, Text, Length * sizeof(CHAR16)) == 0) {
      return (INTN)Index;
    }
  }
  return -1;
}

// Replaces SearchLength characters at Index of Line by Replace. The line is unchanged on failure.
EFI_STATUS ReplaceAt(TEXT_EDITOR_LINE *Line, UINTN Index, UINTN SearchLength, const CHAR16 *Replace) {
  const UINTN ReplaceLength = StrLen(Replace);
  if (ReplaceLength > SearchLength && EFI_ERROR(TextLineReserve(Line, Line->Size + ReplaceLength - SearchLength))) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The tail has to move before the replacement is written, or a longer one would overwrite it.
  // Replacing "XY" at index 3 of "abcXYd" by "Q": Tail is 6 - 3 - 2 + 1 = 2, "d" and the
  // terminator, which move from 5 to 4, and Size becomes 5. Index + SearchLength must not exceed
  // Size, or Tail wraps.
  const UINTN Tail = Line->Size - Index - SearchLength + 1;  // terminator included
  MemCopy(Line->Buffer + Index + ReplaceLength, Line->Buffer + Index + SearchLength, Tail * sizeof(CHAR16));
  MemCopy(Line->Buffer + Index, Replace, ReplaceLength * sizeof(CHAR16));
  Line->Size = Line->Size + ReplaceLength - SearchLength;
  return EFI_SUCCESS;
}
}  // namespace

EFI_STATUS FileBufferTypeChar(CHAR16 Char) {
  TEXT_EDITOR_LINE *Line = FileBuffer.CurrentLine;
  const UINTN Position = FileBuffer.FilePosition.Column - 1;
  // At the end of the line there is nothing to overwrite, so overwrite mode inserts there too.
  if (FileBuffer.InsertMode || Position >= Line->Size) {
    if (Line->TotalSize <= Line->Size && EFI_ERROR(TextLineReserve(Line, Line->TotalSize + 8))) {
      // No room: the character is dropped, the cursor still steps on.
      FileBufferStepRight();
      return EFI_OUT_OF_RESOURCES;
    }
    // Opens a gap of one and takes the terminator along: in "abc" at Position 1, three characters
    // move, "b", "c" and the terminator.
    MemCopy(Line->Buffer + Position + 1, Line->Buffer + Position, (Line->Size - Position + 1) * sizeof(CHAR16));
    Line->Buffer[Position] = Char;
    Line->Size++;
  } else {
    Line->Buffer[Position] = Char;
  }
  MarkChanged(FALSE);
  return FileBufferStepRight();
}

EFI_STATUS FileBufferEnter() {
  TEXT_EDITOR_LINE *Line = FileBuffer.CurrentLine;
  const UINTN Position = FileBuffer.FilePosition.Column - 1;
  // Copied before the line is cut, so running out of memory loses nothing. With the cursor on
  // column 3 of "hello", Rest gets "llo" and the line keeps "he".
  TEXT_EDITOR_LINE *Rest = TextLineCreate(Line->Buffer + Position, Line->Size - Position, LineEndNone);
  if (Rest == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  TextLinkAfter(&Line->Link, &Rest->Link);
  Line->Buffer[Position] = 0;
  Line->Size = Position;
  FileBuffer.LineCount++;
  MarkChanged(TRUE);
  // Rest must be linked by now, since FileBufferGoTo walks the list one line on to make it the
  // current line.
  FileBufferGoTo(FileBuffer.FilePosition.Row + 1, 1);
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferBackspace() {
  if (FileBuffer.FilePosition.Column == 1) {
    if (FileBuffer.FilePosition.Row == 1) {
      return EFI_SUCCESS;
    }
    // Stepping left makes the line above current with the cursor at its end; JoinNextLine then
    // appends the line just left, and the cursor remains at the seam.
    FileBufferStepLeft();
    return JoinNextLine();
  }
  // Positions here count from 1: on column 4 of "abcd" this deletes character 3, "c", and the
  // cursor follows to column 3.
  TextLineDeleteChar(FileBuffer.CurrentLine, FileBuffer.FilePosition.Column - 1);
  FileBufferStepLeft();
  MarkChanged(FALSE);
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferDelete() {
  TEXT_EDITOR_LINE *Line = FileBuffer.CurrentLine;
  if (FileBuffer.FilePosition.Column <= Line->Size) {
    TextLineDeleteChar(Line, FileBuffer.FilePosition.Column);
    MarkChanged(FALSE);
    return EFI_SUCCESS;
  }
  return JoinNextLine();
}

EFI_STATUS FileBufferCut() {
  if (FileBuffer.ReadOnly) {
    EditorStatusBarSetText(kReadOnlyText);
    return EFI_SUCCESS;
  }
  TEXT_EDITOR_LINE *Line = FileBuffer.CurrentLine;
  const BOOLEAN Last = FileBufferLineAt(1) == nullptr;
  if (Last && Line->Size == 0) {
    EditorStatusBarSetText(u"Nothing to Cut");
    return EFI_SUCCESS;
  }
  // Cutting the last line first adds an empty one, so that the document keeps a line and
  // CurrentLine has somewhere to go.
  if (Last && FileBufferAppendLine() == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  TEXT_EDITOR_LINE *Next = FileBufferLineAt(1);
  if (FileBuffer.FirstLine == Line) {
    FileBuffer.FirstLine = Next;
  }
  TextUnlink(&Line->Link);
  FileBuffer.LineCount--;
  FileBuffer.CurrentLine = Next;
  FileBuffer.FilePosition.Column = 1;
  FileBufferGoTo(FileBuffer.FilePosition.Row, 1);
  TextLineFree(gTextEditor.CutLine);
  // The unlinked line itself becomes the clipboard, which now owns it; the line cut earlier has
  // been freed.
  gTextEditor.CutLine = Line;
  MarkChanged(TRUE);
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferPaste() {
  TEXT_EDITOR_LINE *Cut = gTextEditor.CutLine;
  if (Cut == nullptr) {
    EditorStatusBarSetText(u"No Line to Paste");
    return EFI_SUCCESS;
  }
  if (FileBuffer.ReadOnly) {
    EditorStatusBarSetText(kReadOnlyText);
    return EFI_SUCCESS;
  }
  // Inserts a copy, so the same cut line can be pasted again.
  TEXT_EDITOR_LINE *Copy = TextLineCreate(Cut->Buffer, Cut->Size, Cut->LineEnd);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  TEXT_EDITOR_LINE *Line = FileBuffer.CurrentLine;
  // Linking after the predecessor puts the copy above the current line. For the first line the
  // predecessor is the list head, and FirstLine must then be updated.
  TextLinkAfter(Line->Link.BackLink, &Copy->Link);
  if (FileBuffer.FirstLine == Line) {
    FileBuffer.FirstLine = Copy;
  }
  FileBuffer.LineCount++;
  FileBuffer.CurrentLine = Copy;
  FileBufferGoTo(FileBuffer.FilePosition.Row, 1);
  MarkChanged(TRUE);
  return EFI_SUCCESS;
}

// Searches from the cursor to the document's end without wrapping round, each line by itself, so a
// match cannot span two lines. Offset skips characters from the cursor on; 1 passes over a hit the
// cursor already stands on. The cursor stays where it is when nothing is found.
EFI_STATUS FileBufferFind(const CHAR16 *Text, UINTN Offset) {
  TEXT_EDITOR_LINE *Line = FileBuffer.CurrentLine;
  UINTN From = FileBuffer.FilePosition.Column - 1 + Offset;
  if (From > Line->Size) {
    From = Line->Size;
  }
  UINTN Row = FileBuffer.FilePosition.Row;
  for (LIST_NODE *Link = &Line->Link; Link != FileBuffer.Lines; Link = Link->ForwardLink, Row++, From = 0) {
    const INTN Hit = FindIn(TextLineFromLink(Link), From, Text);
    if (Hit >= 0) {
      FileBufferGoTo(Row, (UINTN)Hit + 1);
      FileBufferDraw();
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS FileBufferReplaceHere(const CHAR16 *Search, const CHAR16 *Replace) {
  TEXT_EDITOR_LINE *Line = FileBuffer.CurrentLine;
  const UINTN Index = FileBuffer.FilePosition.Column - 1;
  const UINTN SearchLength = StrLen(Search);
  // Only the length of Search counts here: the text under the cursor is not compared, so the
  // caller must have placed the cursor on a match, as FileBufferFind does.
  if (Index + SearchLength > Line->Size) {
    return EFI_NOT_FOUND;
  }
  if (EFI_ERROR(ReplaceAt(Line, Index, SearchLength, Replace))) {
    return EFI_OUT_OF_RESOURCES;
  }
  MarkChanged(FALSE);
  EditorTitleBarDraw(FileBuffer.FileName, FileBuffer.FileKind, FileBuffer.ReadOnly, TRUE, gTextEditor.ScreenSize.Column,
                     gTextEditor.ScreenSize.Row, 0, 0);
  FileBufferPlaceCursor();
  FileBufferDraw();
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferReplaceEverywhere(const CHAR16 *Search, const CHAR16 *Replace) {
  const UINTN SearchLength = StrLen(Search);
  const UINTN ReplaceLength = StrLen(Replace);
  TEXT_EDITOR_LINE *Line = FileBuffer.CurrentLine;
  UINTN From = FileBuffer.FilePosition.Column - 1;
  if (From > Line->Size) {
    From = Line->Size;
  }
  for (LIST_NODE *Link = &Line->Link; Link != FileBuffer.Lines; Link = Link->ForwardLink, From = 0) {
    TEXT_EDITOR_LINE *Walk = TextLineFromLink(Link);
    // The search resumes behind the inserted text, so a replacement containing Search is not
    // matched again. For "a" to "aa" in "aba": the hit at 0 gives "aaba", the search from 2 hits 3
    // and gives "aabaa", and the search from 5 ends. Lines above the cursor are not touched.
    for (INTN Hit = FindIn(Walk, From, Search); Hit >= 0; Hit = FindIn(Walk, (UINTN)Hit + ReplaceLength, Search)) {
      if (EFI_ERROR(ReplaceAt(Walk, (UINTN)Hit, SearchLength, Replace))) {
        return EFI_OUT_OF_RESOURCES;
      }
    }
  }
  MarkChanged(TRUE);
  FileBufferDraw();
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferSwitchKind() {
  if (FileBuffer.ReadOnly) {
    EditorStatusBarSetText(kReadOnlyText);
    return EFI_SUCCESS;
  }
  if (FileBuffer.FileKind == TextFileUcs2) {
    // ASCII keeps one byte a character: a document with a character above 0xFF stays UCS-2
    // rather than be stored mangled.
    for (LIST_NODE *Link = FileBuffer.Lines->ForwardLink; Link != FileBuffer.Lines; Link = Link->ForwardLink) {
      const TEXT_EDITOR_LINE *Line = TextLineFromLink(Link);
      for (UINTN Index = 0; Index < Line->Size; Index++) {
        if (Line->Buffer[Index] > 0xFF) {
          EditorStatusBarSetText(u"Characters above 0xFF: file stays UNICODE");
          return EFI_SUCCESS;
        }
      }
    }
    FileBuffer.FileKind = TextFileAscii;
  } else {
    FileBuffer.FileKind = TextFileUcs2;
  }
  // The characters are the same but the stored bytes differ; without this mark FileBufferStore
  // would skip writing under the current name.
  FileBuffer.Modified = TRUE;
  return EFI_SUCCESS;
}
