// The document's line records and their list; the split of loaded text into lines and the
// serialization of the lines that the store writes.
#include <stddef.h>

#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/debug-editors/editors/text/TextBuffer.h"

// Holds the edited document as a circular list of line records hanging on FileBuffer.Lines, whose
// head node belongs to no record and must be linked to itself before text is loaded. On loading,
// TextDecodeFile turns raw bytes into 16-bit characters and FileBufferSplitLines cuts these into
// records that remember their own terminator. The line helpers then edit single records, and
// TextSerialize walks the list to turn it back into bytes for a sink. Size and TotalSize count
// characters without the closing zero, so a buffer has room for TotalSize + 1.
TEXT_FILE_BUFFER FileBuffer;
TEXT_FILE_BUFFER FileBufferBackup;
TEXT_EDITOR_STATE gTextEditor;
BOOLEAN FileBufferNeedRefresh;
BOOLEAN FileBufferOnlyLineNeedRefresh;
BOOLEAN MouseNeedRefresh;
BOOLEAN EditorMouseAction;

// The document's list is walked without the list library's whole-list check on every step:
// files of a million lines are edited here, and each key touches only its neighbours.
TEXT_EDITOR_LINE *TextLineFromLink(LIST_NODE *Link) {
  // Link is embedded in the record, so stepping back by its offset gives the record. The list head
  // has no record around it; callers must stop before passing it.
  TEXT_EDITOR_LINE *Line = (TEXT_EDITOR_LINE *)((UINT8 *)Link - offsetof(TEXT_EDITOR_LINE, Link));
  if (Line->Signature != kTextLineSignature) {
    DEBUG((DEBUG_ERROR, "CR has Bad Signature\n"));
    ASSERT(FALSE);
  }
  return Line;
}

VOID TextLinkAfter(LIST_NODE *Node, LIST_NODE *Entry) {
  Entry->ForwardLink = Node->ForwardLink;
  Entry->BackLink = Node;
  // The old successor is reached through Node->ForwardLink, so this must come before that link is
  // overwritten. Passing the head's BackLink as Node appends at the end.
  Node->ForwardLink->BackLink = Entry;
  Node->ForwardLink = Entry;
}

VOID TextUnlink(LIST_NODE *Entry) {
  Entry->BackLink->ForwardLink = Entry->ForwardLink;
  Entry->ForwardLink->BackLink = Entry->BackLink;
  // Entry is left linked to itself, so unlinking it again would not touch its former neighbours.
  Entry->ForwardLink = Entry->BackLink = Entry;
}

TEXT_EDITOR_LINE *TextLineCreate(const CHAR16 *Text, UINTN Count, TEXT_LINE_END LineEnd) {
  TEXT_EDITOR_LINE *Line = (TEXT_EDITOR_LINE *)PoolAllocateZeroed(sizeof(TEXT_EDITOR_LINE));
  if (Line == nullptr) {
    return nullptr;
  }
  Line->Buffer = (CHAR16 *)PoolAllocate((Count + 1) * sizeof(CHAR16));
  if (Line->Buffer == nullptr) {
    PoolFree(Line);
    return nullptr;
  }
  // Text may be null when Count is 0; the buffer then holds only the closing zero.
  if (Count > 0) {
    MemCopy(Line->Buffer, Text, Count * sizeof(CHAR16));
  }
  Line->Buffer[Count] = 0;
  Line->Signature = kTextLineSignature;
  Line->Size = Count;
  Line->TotalSize = Count;
  Line->LineEnd = LineEnd;
  Line->Link.ForwardLink = Line->Link.BackLink = &Line->Link;
  return Line;
}

VOID TextLineFree(TEXT_EDITOR_LINE *Line) {
  if (Line != nullptr) {
    FreeIfSet(Line->Buffer);
    PoolFree(Line);
  }
}

// Makes room for Needed characters and leaves Size as it is. When memory runs out, the record's
// fields stay unchanged.
EFI_STATUS TextLineReserve(TEXT_EDITOR_LINE *Line, UINTN Needed) {
  if (Needed <= Line->TotalSize) {
    return EFI_SUCCESS;
  }
  CHAR16 *Grown =
      (CHAR16 *)PoolReallocate((Line->TotalSize + 1) * sizeof(CHAR16), (Needed + 1) * sizeof(CHAR16), Line->Buffer);
  if (Grown == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Line->Buffer = Grown;
  Line->TotalSize = Needed;
  return EFI_SUCCESS;
}

// Removes the character before Position, which counts from 1. With "abc" and Position 2, two units
// ("c" and the closing zero) move down one place and leave "ac". Position 0 or one past Size
// changes nothing.
VOID TextLineDeleteChar(TEXT_EDITOR_LINE *Line, UINTN Position) {
  if (Position == 0 || Position > Line->Size) {
    return;
  }
  MemCopy(Line->Buffer + Position - 1, Line->Buffer + Position, (Line->Size - Position + 1) * sizeof(CHAR16));
  Line->Size--;
}

// Allocates the joined text first, so a failure leaves both lines as they were. On success Source
// stays in the list without a buffer; unlinking and freeing it, and adjusting LineCount, are left
// to the caller.
EFI_STATUS TextLineJoin(TEXT_EDITOR_LINE *Destination, TEXT_EDITOR_LINE *Source) {
  const UINTN Total = Destination->Size + Source->Size;
  CHAR16 *Joined = (CHAR16 *)PoolAllocate((Total + 1) * sizeof(CHAR16));
  if (Joined == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  MemCopy(Joined, Destination->Buffer, Destination->Size * sizeof(CHAR16));
  MemCopy(Joined + Destination->Size, Source->Buffer, Source->Size * sizeof(CHAR16));
  Joined[Total] = 0;
  PoolFree(Destination->Buffer);
  PoolFree(Source->Buffer);
  Source->Buffer = nullptr;
  Source->Size = Source->TotalSize = 0;
  Destination->Buffer = Joined;
  Destination->Size = Destination->TotalSize = Total;
  return EFI_SUCCESS;
}

TEXT_EDITOR_LINE *FileBufferAppendLine() {
  TEXT_EDITOR_LINE *Line = TextLineCreate(nullptr, 0, LineEndNone);
  if (Line == nullptr) {
    return nullptr;
  }
  TextLinkAfter(FileBuffer.Lines->BackLink, &Line->Link);
  FileBuffer.LineCount++;
  if (FileBuffer.FirstLine == nullptr) {
    FileBuffer.FirstLine = Line;
  }
  return Line;
}

// Takes the first line off until the head points to itself; the head stays usable for the next
// load. The line pointers are cleared because their records are gone.
EFI_STATUS FileBufferDropLines() {
  LIST_NODE *Head = FileBuffer.Lines;
  while (Head != nullptr && Head->ForwardLink != Head) {
    TEXT_EDITOR_LINE *Line = TextLineFromLink(Head->ForwardLink);
    TextUnlink(&Line->Link);
    TextLineFree(Line);
  }
  FileBuffer.FirstLine = nullptr;
  FileBuffer.CurrentLine = nullptr;
  FileBuffer.LineCount = 0;
  return EFI_SUCCESS;
}

// Finds the line Count steps after CurrentLine, or before it when negative, without moving
// CurrentLine. From the third of five lines, 2 gives the fifth and 3 gives nullptr, because the
// walk meets the head.
TEXT_EDITOR_LINE *FileBufferLineAt(INTN Count) {
  LIST_NODE *Head = FileBuffer.Lines;
  if (FileBuffer.CurrentLine == nullptr) {
    return nullptr;
  }
  LIST_NODE *Walk = &FileBuffer.CurrentLine->Link;
  for (; Count > 0; Count--) {
    Walk = Walk->ForwardLink;
    if (Walk == Head) {
      return nullptr;
    }
  }
  for (; Count < 0; Count++) {
    Walk = Walk->BackLink;
    if (Walk == Head) {
      return nullptr;
    }
  }
  return TextLineFromLink(Walk);
}

EFI_STATUS FileBufferSetName(const CHAR16 *Name) {
  if (!EditorIsValidFileName(Name)) {
    return EFI_INVALID_PARAMETER;
  }
  // Copying before the old name is freed keeps that name when memory runs out, and lets Name be
  // FileBuffer.FileName itself.
  CHAR16 *Copy = PoolCopyString(Name);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  FreeIfSet(FileBuffer.FileName);
  FileBuffer.FileName = Copy;
  return EFI_SUCCESS;
}

EFI_STATUS TextDecodeFile(const UINT8 *Bytes, UINTN Size, TEXT_FILE_KIND *Kind, CHAR16 **Characters, UINTN *Count) {
  *Characters = nullptr;
  *Count = 0;
  if (Size >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xFE) {
    // After the two marker bytes each character takes two bytes, so an odd size would leave half a
    // character.
    if ((Size & 1) != 0) {
      return EFI_LOAD_ERROR;
    }
    *Kind = TextFileUcs2;
    *Count = (Size - 2) / 2;
    *Characters = (CHAR16 *)PoolAllocate(*Count * sizeof(CHAR16) + sizeof(CHAR16));
    if (*Characters == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    MemCopy(*Characters, Bytes + 2, *Count * sizeof(CHAR16));
    return EFI_SUCCESS;
  }
  *Kind = TextFileAscii;
  *Count = Size;
  *Characters = (CHAR16 *)PoolAllocate(Size * sizeof(CHAR16) + sizeof(CHAR16));
  if (*Characters == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Each byte becomes one character of the same value, so writing the low byte later restores it.
  for (UINTN Index = 0; Index < Size; Index++) {
    (*Characters)[Index] = Bytes[Index];
  }
  return EFI_SUCCESS;
}

// Adds lines behind those already in the list; empty input adds none. After a failure the lines
// made so far remain, for FileBufferDropLines to remove.
EFI_STATUS FileBufferSplitLines(const CHAR16 *Characters, UINTN Count) {
  UINTN Start = 0;
  while (Start < Count) {
    UINTN End = Start;
    while (End < Count && Characters[End] != u'\r' && Characters[End] != u'\n') {
      End++;
    }
    TEXT_LINE_END LineEnd = LineEndNone;
    UINTN Skip = 0;
    if (End < Count) {
      const CHAR16 Next = End + 1 < Count ? Characters[End + 1] : 0;
      if (Characters[End] == u'\r') {
        LineEnd = End + 1 < Count && Next == u'\n' ? LineEndCrLf : LineEndCr;
      } else {
        LineEnd = End + 1 < Count && Next == u'\r' ? LineEndLfCr : LineEndLf;
      }
      Skip = LineEnd == LineEndCrLf || LineEnd == LineEndLfCr ? 2 : 1;
    }
    TEXT_EDITOR_LINE *Line = TextLineCreate(Characters + Start, End - Start, LineEnd);
    if (Line == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    TextLinkAfter(FileBuffer.Lines->BackLink, &Line->Link);
    FileBuffer.LineCount++;
    if (FileBuffer.FirstLine == nullptr) {
      FileBuffer.FirstLine = Line;
    }
    Start = End + Skip;
    // Text that ends in a terminator gets an empty last line: "a\n" becomes "a" and "".
    // TextSerialize writes terminators only between lines, so without it the final one would be
    // lost.
    if (Skip > 0 && Start == Count && FileBufferAppendLine() == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

namespace {
struct SERIALIZER {
  UINT8 *Cache;
  UINTN CacheSize;
  UINTN Held;
  TEXT_BYTE_SINK Emit;
  VOID *Context;
  EFI_STATUS Status;

  VOID Flush() {
    // After the sink fails, later bytes are discarded and the first error is kept.
    if (Held > 0 && !EFI_ERROR(Status)) {
      Status = Emit(Cache, Held, Context);
    }
    Held = 0;
  }
  VOID Put(CHAR16 Unit, BOOLEAN Wide) {
    if (Held + 2 > CacheSize) {
      Flush();
    }
    Cache[Held++] = (UINT8)Unit;
    if (Wide) {
      Cache[Held++] = (UINT8)(Unit >> 8);
    }
  }
};
}  // namespace

EFI_STATUS TextSerialize(UINTN CacheSize, TEXT_BYTE_SINK Emit, VOID *Context, UINTN *LineCountOut) {
  *LineCountOut = 0;
  if (CacheSize < 4) {
    return EFI_INVALID_PARAMETER;
  }
  SERIALIZER Out = {(UINT8 *)PoolAllocate(CacheSize), CacheSize, 0, Emit, Context, EFI_SUCCESS};
  if (Out.Cache == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const BOOLEAN Wide = FileBuffer.FileKind == TextFileUcs2;
  if (Wide) {
    // The low byte goes out first, giving FF FE, the marker TextDecodeFile looks for.
    Out.Put(0xFEFF, TRUE);
  }
  // A line without its own terminator takes the last one seen before it, or CR LF if there was
  // none.
  TEXT_LINE_END InForce = LineEndCrLf;
  LIST_NODE *Head = FileBuffer.Lines;
  for (LIST_NODE *Link = Head->ForwardLink; Link != Head && !EFI_ERROR(Out.Status); Link = Link->ForwardLink) {
    const TEXT_EDITOR_LINE *Line = TextLineFromLink(Link);
    if (Line->LineEnd != LineEndNone) {
      InForce = Line->LineEnd;
    }
    // A line starts in a fresh cache when it does not fit into what is left (the cache is
    // written in as few pieces as the lines allow).
    const UINTN Bytes = Line->Size * (Wide ? 2 : 1);
    // The 4 covers a two-character terminator at two bytes each. A line larger than the whole
    // cache still works, because Put flushes whenever the cache fills.
    if (Out.Held + Bytes + 4 > CacheSize) {
      Out.Flush();
    }
    for (UINTN Index = 0; Index < Line->Size; Index++) {
      Out.Put(Line->Buffer[Index], Wide);
    }
    (*LineCountOut)++;
    if (Link->ForwardLink != Head) {
      if (InForce == LineEndCr || InForce == LineEndCrLf) {
        Out.Put(u'\r', Wide);
      }
      if (InForce != LineEndCr) {
        Out.Put(u'\n', Wide);
      }
      if (InForce == LineEndLfCr) {
        Out.Put(u'\r', Wide);
      }
    }
  }
  Out.Flush();
  PoolFree(Out.Cache);
  return Out.Status;
}
