// A framed, centred box of text lines on the console output, and the wait for a key below it.
#include "Protocol/SimpleTextOut.h"
#include "library/debug/DebugLib.h"
#include "library/dxe/DxeLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"

namespace {

// Measures text in console columns, draws a framed box around the lines it is given and can then
// wait for a key. ConsoleCreatePopup walks its argument list twice, first to find the widest line
// and then to draw, clipping the box to the screen in between. DrawBorder paints each whole row
// and DrawText writes over its inside. Widths are counted in columns here, while
// ConsoleStringDisplayWidth returns two bytes per column, hence the halving at its callers. Cursor
// and attribute are put back before the wait begins, and the box stays on screen.
constexpr CHAR16 kNarrowChar = 0xFFF0;
constexpr CHAR16 kWideChar = 0xFFF1;
constexpr CHAR16 kHorizontal = 0x2500, kVertical = 0x2502;
constexpr CHAR16 kDownRight = 0x250C, kDownLeft = 0x2510, kUpRight = 0x2514, kUpLeft = 0x2518;

// ReadKeyStroke failures other than "no key yet" tolerated in a row before the wait gives up,
// so a broken console ends the popup instead of spinning for ever.
constexpr UINTN kKeyErrorLimit = 8;

VOID WriteAt(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out, UINTN Column, UINTN Row, CHAR16 *Text) {
  Out->SetCursorPosition(Out, Column, Row);
  Out->OutputString(Out, Text);
}

// Line needs room for MaxLength + 3 characters: two edges, the filling and the terminator. With a
// blank Fill it also paints the empty inside of a text row.
VOID DrawBorder(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out, CHAR16 *Line, UINTN MaxLength, UINTN Column, UINTN Row,
                CHAR16 Left, CHAR16 Fill, CHAR16 Right) {
  Line[0] = Left;
  for (UINTN Index = 1; Index <= MaxLength; Index++) {
    Line[Index] = Fill;
  }
  Line[MaxLength + 1] = Right;
  Line[MaxLength + 2] = 0;
  WriteAt(Out, Column, Row, Line);
}

// One line of text inside the frame: centred when it fits, else cut with "..." at its end.
VOID DrawText(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out, const CHAR16 *Text, UINTN MaxLength, UINTN Column, UINTN Row) {
  UINTN Width = ConsoleStringDisplayWidth(Text, FALSE, 0, nullptr) / 2;
  if (Width <= MaxLength) {
    // The 1 skips the left edge. A 7-column text in a 20-column box starts (20 - 7) / 2 = 6
    // columns further in.
    WriteAt(Out, Column + 1 + (MaxLength - Width) / 2, Row, (CHAR16 *)Text);
    return;
  }
  UINTN Index = 0;
  // The text is known to be too wide, so the scan stops early and sets Index. Thirty narrow
  // characters in 20 columns give Index 20: 17 are kept and three dots follow.
  ConsoleStringDisplayWidth(Text, TRUE, MaxLength, &Index);
  // The characters before Index - 3 leave room for the three dots; with fewer than three
  // characters fitting, only as many dots as columns are written.
  UINTN Keep = Index >= 3 ? Index - 3 : 0;
  UINTN Dots = MaxLength < 3 ? MaxLength : 3;
  auto *Cut = (CHAR16 *)PoolAllocate((Keep + Dots + 1) * sizeof(CHAR16));
  // Without memory the row stays blank inside its frame.
  if (Cut == nullptr) {
    return;
  }
  MemCopy(Cut, Text, Keep * sizeof(CHAR16));
  for (UINTN Dot = 0; Dot < Dots; Dot++) {
    Cut[Keep + Dot] = u'.';
  }
  Cut[Keep + Dots] = 0;
  WriteAt(Out, Column + 1, Row, Cut);
  PoolFree(Cut);
}

EFI_STATUS WaitForKey(EFI_INPUT_KEY *Key) {
  UINTN Errors = 0;
  for (;;) {
    EFI_STATUS Status = gST->ConIn->ReadKeyStroke(gST->ConIn, Key);
    if (!EFI_ERROR(Status)) {
      return EFI_SUCCESS;
    }
    if (Status == EFI_NOT_READY) {
      Errors = 0;
      UINTN Index;
      Status = gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
      if (!EFI_ERROR(Status)) {
        continue;
      }
    }
    // Eight ReadKeyStroke errors in a row, none of them EFI_NOT_READY, end the wait; the last
    // error is returned with a zeroed key.
    if (++Errors >= kKeyErrorLimit) {
      MemZero(Key, sizeof(*Key));
      return Status;
    }
  }
}

}  // namespace

extern "C" {

UINTN ConsoleStringDisplayWidth(const CHAR16 *String, BOOLEAN LimitLength, UINTN MaxWidth, UINTN *Offset) {
  ASSERT_NOT_NULL(String);
  UINTN Count = 0;
  UINTN CharWidth = 1;
  for (UINTN Index = 0; String[Index] != 0; Index++) {
    if (String[Index] == kNarrowChar) {
      CharWidth = 1;
      continue;
    }
    if (String[Index] == kWideChar) {
      CharWidth = 2;
      continue;
    }
    // Offset is written only when the text is cut, so callers preset it. With MaxWidth 5, a wide
    // marker and three characters, the third would make 6 columns: Offset becomes 3, counting the
    // marker, and the result is 8 bytes.
    if (LimitLength && Count + CharWidth > MaxWidth) {
      if (Offset != nullptr) {
        *Offset = Index;
      }
      break;
    }
    Count += CharWidth;
  }
  return Count * 2;
}

EFIAPI EFI_STATUS ConsoleCreatePopup(UINTN Attribute, EFI_INPUT_KEY *Key, ...) {
  UINTN NumberOfLines = 0;
  UINTN MaxLength = 0;
  PRINT_VA_LIST Args;
  PRINT_VA_START(Args, Key);
  for (const CHAR16 *Line = PRINT_VA_ARG(Args, const CHAR16 *); Line != nullptr;
       Line = PRINT_VA_ARG(Args, const CHAR16 *)) {
    NumberOfLines++;
    UINTN Width = ConsoleStringDisplayWidth(Line, FALSE, 0, nullptr) / 2;
    MaxLength = Width > MaxLength ? Width : MaxLength;
  }
  PRINT_VA_END(Args);
  ASSERT(NumberOfLines != 0 && MaxLength != 0);

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  // A copy is needed because Mode points at live state, which the calls below change.
  EFI_SIMPLE_TEXT_OUTPUT_MODE Saved = *Out->Mode;
  UINTN Columns = 80, Rows = 25;
  Out->QueryMode(Out, (UINTN)Saved.Mode, &Columns, &Rows);
  Out->EnableCursor(Out, FALSE);
  Out->SetAttribute(Out, Attribute);

  // Two rows go to the frame and one stays free: 25 rows allow 22 lines. The guard keeps the
  // unsigned subtraction from wrapping.
  if (Rows > 3 && NumberOfLines > Rows - 3) {
    NumberOfLines = Rows - 3;
  }
  if (Columns > 2 && MaxLength > Columns - 2) {
    MaxLength = Columns - 2;
  }
  // With 25 rows and 3 lines this is (25 - 6) / 2 = 9, so the text takes rows 10 to 12 and the
  // bottom edge row 13.
  UINTN Row = Rows > NumberOfLines + 3 ? (Rows - (NumberOfLines + 3)) / 2 : 0;
  UINTN Column = Columns > MaxLength + 2 ? (Columns - (MaxLength + 2)) / 2 : 0;

  auto *Line = (CHAR16 *)PoolAllocate((MaxLength + 3) * sizeof(CHAR16));
  // If the allocation fails no box appears, but the console state is still restored and the key
  // still awaited.
  if (Line != nullptr) {
    DrawBorder(Out, Line, MaxLength, Column, Row, kDownRight, kHorizontal, kDownLeft);
    // The first pass used up the list, so it is started afresh; lines beyond the clipped count are
    // never fetched.
    PRINT_VA_START(Args, Key);
    for (UINTN Index = 0; Index < NumberOfLines; Index++) {
      const CHAR16 *Text = PRINT_VA_ARG(Args, const CHAR16 *);
      Row++;
      DrawBorder(Out, Line, MaxLength, Column, Row, kVertical, u' ', kVertical);
      DrawText(Out, Text, MaxLength, Column, Row);
    }
    PRINT_VA_END(Args);
    DrawBorder(Out, Line, MaxLength, Column, Row + 1, kUpRight, kHorizontal, kUpLeft);
    PoolFree(Line);
  }

  Out->EnableCursor(Out, Saved.CursorVisible);
  Out->SetCursorPosition(Out, (UINTN)Saved.CursorColumn, (UINTN)Saved.CursorRow);
  Out->SetAttribute(Out, (UINTN)Saved.Attribute);
  return Key == nullptr ? EFI_SUCCESS : WaitForKey(Key);
}

}  // extern "C"
