// Text output helpers every drawing uses: positioned and padded printing with glyph-width markers,
// blank rectangles, display widths, line wrapping and the status-bar marks.
#include "DisplayStrings.h"
#include "FormPainterInternal.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"

// Turns strings with embedded glyph-width markers into console output and does the column
// arithmetic that goes with them. Printing goes through PrintStringAt, which limits text to the
// room left on the row, batches characters in a CHUNK_WRITER and pads with blanks taken from this
// shared buffer; while the buffer is null no padding is printed. Measuring, wrapping and cutting
// count the same way: a marker takes no column, a character one or two depending on the last
// marker.
CHAR16 *mSpaceBuffer = nullptr;

namespace {

constexpr UINTN kCurrent = (UINTN)-1;
constexpr UINTN kChunk = 128;

// The console's size, read at every layout; the last cell of the last row is never written (the
// console scrolls when it is).
UINTN ConsoleColumns() {
  UINTN Columns = 0, Rows = 0;
  if (EFI_ERROR(gST->ConOut->QueryMode(gST->ConOut, gST->ConOut->Mode->Mode, &Columns, &Rows))) {
    return 80;
  }
  return Columns;
}

UINTN ConsoleRows() {
  UINTN Columns = 0, Rows = 0;
  if (EFI_ERROR(gST->ConOut->QueryMode(gST->ConOut, gST->ConOut->Mode->Mode, &Columns, &Rows))) {
    return 25;
  }
  return Rows;
}

// Columns that may still be written on Row from Column.
UINTN RoomOnRow(UINTN Column, UINTN Row) {
  UINTN Columns = ConsoleColumns();
  if (Column >= Columns) {
    return 0;
  }
  UINTN Room = Columns - Column;
  // On an 80 by 25 console, column 70 leaves 10 cells on row 23 but 9 on row 24, where the final
  // cell is held back. Room is at least 1 here, so the subtraction cannot wrap.
  return Row + 1 >= ConsoleRows() ? Room - 1 : Room;
}

// Collects characters of one glyph width so that the console gets runs instead of single
// characters. BaseAttribute must be set before wide text is put, and the user must call Flush at
// the end or the last run is lost.
struct CHUNK_WRITER {
  // The extra element holds the terminator that Flush writes when the chunk is full.
  CHAR16 Buffer[kChunk + 1];
  UINTN Used = 0;
  BOOLEAN Wide = FALSE;
  UINTN BaseAttribute = 0;

  VOID Flush() {
    if (Used == 0) {
      return;
    }
    Buffer[Used] = 0;
    if (Wide) {
      gST->ConOut->SetAttribute(gST->ConOut, BaseAttribute | kAttrWide);
    }
    gST->ConOut->OutputString(gST->ConOut, Buffer);
    if (Wide) {
      gST->ConOut->SetAttribute(gST->ConOut, BaseAttribute);
    }
    Used = 0;
  }
  VOID Put(CHAR16 Character, BOOLEAN IsWide) {
    if (IsWide != Wide || Used == kChunk) {
      // The flush must come before Wide changes, because the buffered run still has to go out with
      // its old width.
      Flush();
      Wide = IsWide;
    }
    Buffer[Used++] = Character;
  }
};

UINTN PrintBlanks(UINTN Count) {
  if (Count > kSpaceBufferColumns) {
    Count = kSpaceBufferColumns;
  }
  if (Count == 0 || mSpaceBuffer == nullptr) {
    return 0;
  }
  // Starts Count characters before the end of the buffer, so the string printed is exactly the
  // tail of that length.
  gST->ConOut->OutputString(gST->ConOut, &mSpaceBuffer[kSpaceBufferColumns - Count]);
  return Count;
}

}  // namespace

VOID ConsoleSetAttribute(UINTN Attribute) { gST->ConOut->SetAttribute(gST->ConOut, Attribute); }
VOID ConsoleSetCursor(UINTN Column, UINTN Row) { gST->ConOut->SetCursorPosition(gST->ConOut, Column, Row); }
VOID ConsoleShowCursor(BOOLEAN Visible) { gST->ConOut->EnableCursor(gST->ConOut, Visible); }

// Prints Text and pads it with blanks to Width, returning the columns used. Width is a minimum,
// not a limit: longer text runs on to the end of the row. Passing kCurrent for either coordinate
// continues at the cursor, which is how callers chain pieces of a line.
UINTN PrintStringAt(UINTN Width, UINTN Column, UINTN Row, const CHAR16 *Text) {
  if (Column != kCurrent && Row != kCurrent) {
    // Outside the console nothing is printed (the cursor would stay where it was).
    if (Row >= ConsoleRows() || Column >= ConsoleColumns()) {
      return 0;
    }
    ConsoleSetCursor(Column, Row);
  }
  UINTN Here = gST->ConOut->Mode->CursorColumn >= 0 ? (UINTN)gST->ConOut->Mode->CursorColumn : 0;
  UINTN HereRow = gST->ConOut->Mode->CursorRow >= 0 ? (UINTN)gST->ConOut->Mode->CursorRow : 0;
  UINTN Room = RoomOnRow(Here, HereRow);
  if (Width > kSpaceBufferColumns) {
    Width = kSpaceBufferColumns;
  }
  CHUNK_WRITER Writer;
  Writer.BaseAttribute = (UINTN)gST->ConOut->Mode->Attribute;
  UINTN Used = 0;
  BOOLEAN Wide = FALSE;
  for (const CHAR16 *Next = Text != nullptr ? Text : u""; *Next != 0; Next++) {
    if (*Next == kNarrowGlyph || *Next == kWideGlyph) {
      Wide = *Next == kWideGlyph;
      continue;
    }
    if (*Next == u'\r' || *Next == u'\n') {
      continue;
    }
    UINTN Cells = Wide ? 2 : 1;
    // A wide character with one cell left ends the output rather than spilling onto the next row.
    if (Used + Cells > Room) {
      break;
    }
    Writer.Put(*Next, Wide);
    Used += Cells;
  }
  Writer.Flush();
  if (Width > Used) {
    // Used is below Width and at most Room, so the difference cannot wrap. With Width 10, Room 6
    // and 4 columns printed, 2 blanks follow.
    Used += PrintBlanks((Width < Room ? Width : Room) - Used);
  }
  return Used;
}

UINTN PrintCharAt(UINTN Column, UINTN Row, CHAR16 Character) {
  CHAR16 Text[2] = {Character, 0};
  return PrintStringAt(0, Column, Row, Text);
}

// RightColumn is exclusive but BottomRow is inclusive: columns 2 to 10 and rows 3 to 5 blank 8
// cells on each of 3 rows. Attribute stays set afterwards.
VOID BlankArea(UINTN LeftColumn, UINTN RightColumn, UINTN TopRow, UINTN BottomRow, UINTN Attribute) {
  if (RightColumn <= LeftColumn) {
    return;
  }
  ConsoleSetAttribute(Attribute);
  for (UINTN Row = TopRow; Row <= BottomRow; Row++) {
    PrintStringAt(RightColumn - LeftColumn, LeftColumn, Row, u"");
  }
}

UINTN DisplayColumns(const CHAR16 *String) {
  UINTN Columns = 0;
  BOOLEAN Wide = FALSE;
  for (; String != nullptr && *String != 0; String++) {
    if (*String == kNarrowGlyph || *String == kWideGlyph) {
      Wide = *String == kWideGlyph;
    } else {
      Columns += Wide ? 2 : 1;
    }
  }
  return Columns;
}

// Three narrow characters give (3 + 1) * 2 = 8, the bytes of the text with its terminator; wide
// characters count double.
UINTN GetStringWidth(const CHAR16 *String) { return (DisplayColumns(String) + 1) * 2; }

// Returns the next wrapped line as a pool string the caller frees, and moves Index and GlyphWidth
// on for the following call. Null means the end of the text, or a failed allocation, in which case
// both stay as they were.
CHAR16 *NextLineOfWidth(const CHAR16 *String, UINTN Width, CHAR16 *GlyphWidth, UINTN *Index) {
  if (String == nullptr || String[*Index] == 0) {
    return nullptr;
  }
  if (Width == 0) {
    Width = 1;
  }
  UINTN Start = *Index;
  UINTN Scan = Start;
  UINTN Columns = 0;
  UINTN LastBlank = 0;
  BOOLEAN HaveBlank = FALSE;
  CHAR16 Mode = *GlyphWidth == kWideGlyph ? kWideGlyph : kNarrowGlyph;
  CHAR16 ModeAtBlank = Mode;
  UINTN End = 0;   // the line is String[Start, End)
  UINTN Next = 0;  // where the next line starts
  CHAR16 EndMode = Mode;
  for (;;) {
    CHAR16 C = String[Scan];
    if (C == 0) {
      End = Next = Scan;
      EndMode = Mode;
      break;
    }
    if (C == u'\r' || C == u'\n') {
      End = Scan;
      Next = Scan + 1;
      CHAR16 Pair = C == u'\r' ? u'\n' : u'\r';
      // CRLF and LFCR count as one break, while two equal characters are two breaks and yield an
      // empty line between them.
      if (String[Next] == Pair) {
        Next++;
      }
      EndMode = Mode;
      break;
    }
    if (C == kNarrowGlyph || C == kWideGlyph) {
      Mode = C;
      Scan++;
      continue;
    }
    UINTN Cells = Mode == kWideGlyph ? 2 : 1;
    // Scan > Start lets the first character through even when it is wider than the line; otherwise
    // Index would never move and the caller would loop forever.
    if (Columns + Cells > Width && Scan > Start) {
      if (HaveBlank) {
        // The blank itself is dropped. "one two three" at width 8 overflows at index 8, so the
        // line ends at blank 7 and the next starts at 8.
        End = LastBlank;
        Next = LastBlank + 1;
        // Text after the blank is scanned again by the next call, so the glyph width in force at
        // the blank is carried on, not the one reached by the scan.
        EndMode = ModeAtBlank;
      } else {
        End = Next = Scan;
        EndMode = Mode;
      }
      break;
    }
    if (C == u' ') {
      HaveBlank = TRUE;
      LastBlank = Scan;
      ModeAtBlank = Mode;
    }
    Columns += Cells;
    Scan++;
  }
  UINTN Length = End - Start;
  CHAR16 *Line = (CHAR16 *)PoolAllocate((Length + 2) * sizeof(CHAR16));
  if (Line == nullptr) {
    return nullptr;
  }
  // Each line opens with its starting glyph width, so it prints and measures correctly on its own.
  // This marker and the terminator are the 2 extra characters allocated.
  Line[0] = *GlyphWidth == kWideGlyph ? kWideGlyph : kNarrowGlyph;
  MemCopy(&Line[1], &String[Start], Length * sizeof(CHAR16));
  Line[Length + 1] = 0;
  *GlyphWidth = EndMode;
  *Index = Next;
  return Line;
}

UINTN WrappedLineCount(const CHAR16 *String, UINTN Width) {
  UINTN Count = 0;
  UINTN Index = 0;
  CHAR16 Glyph = kNarrowGlyph;
  CHAR16 *Line = nullptr;
  while ((Line = NextLineOfWidth(String, Width, &Glyph, &Index)) != nullptr) {
    // Lines without a visible column, such as empty ones, are left out of the count.
    if (DisplayColumns(Line) != 0) {
      Count++;
    }
    PoolFree(Line);
  }
  return Count;
}

CHAR16 *CutWithEllipsis(const CHAR16 *Text, UINTN Width) {
  if (DisplayColumns(Text) <= Width) {
    return PoolCopyString(Text);
  }
  UINTN Keep = Width > 3 ? Width - 3 : 0;
  UINTN Length = StrLen(Text);
  // The cut drops at least one character, so Length - 1 copied, a closing marker, three dots and
  // the terminator fit in Length + 4.
  CHAR16 *Cut = (CHAR16 *)PoolAllocateZeroed((Length + 4) * sizeof(CHAR16));
  if (Cut == nullptr) {
    return nullptr;
  }
  UINTN Columns = 0, Out = 0;
  BOOLEAN Wide = FALSE;
  for (UINTN In = 0; In < Length; In++) {
    CHAR16 C = Text[In];
    if (C == kNarrowGlyph || C == kWideGlyph) {
      Wide = C == kWideGlyph;
      Cut[Out++] = C;
      continue;
    }
    UINTN Cells = Wide ? 2 : 1;
    if (Columns + Cells > Keep) {
      break;
    }
    Cut[Out++] = C;
    Columns += Cells;
  }
  if (Wide) {
    Cut[Out++] = kNarrowGlyph;
  }
  // Below width 3 there are only as many dots as columns. At width 10, 7 columns of text and 3
  // dots remain.
  UINTN Dots = Width < 3 ? Width : 3;
  for (UINTN Dot = 0; Dot < Dots; Dot++) {
    Cut[Out++] = u'.';
  }
  Cut[Out] = 0;
  return Cut;
}

VOID SetStatusMark(UINTN Area, BOOLEAN State) {
  const EFI_SCREEN_DESCRIPTOR &Screen = gLayout.Screen;
  UINTN Width = Screen.RightColumn - Screen.LeftColumn;
  UINTN Row = Screen.BottomRow - 1;
  const CHAR16 *Text =
      Area == kMarkInputError ? DisplayString(STR_INPUT_ERROR_MARK) : DisplayString(STR_CONFIGURATION_CHANGED);
  // The marks start at one and two thirds of the screen: columns 26 and 52 when it spans 0 to 80.
  UINTN Column = Area == kMarkInputError ? Screen.LeftColumn + Width / 3 : Screen.LeftColumn + 2 * (Width / 3);
  UINTN Saved = (UINTN)gST->ConOut->Mode->Attribute;
  if (State) {
    ConsoleSetAttribute(Area == kMarkInputError ? kAttrErrorMark : kAttrChangedMark);
    PrintStringAt(0, Column, Row, Text);
  } else {
    ConsoleSetAttribute(0x00);
    // Clearing measures the same text that was shown, so just the cells of that mark are blanked.
    PrintStringAt(DisplayColumns(Text), Column, Row, u"");
  }
  ConsoleSetAttribute(Saved);
}
