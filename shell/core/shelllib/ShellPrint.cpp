// Printing with colour codes. The engine formats the text into a sink on the stack and keeps
// the format's bare colour codes as they stand; the sink's converter reads the text it is handed,
// codes from arguments included, writes the plain runs to standard output and turns each code
// into an attribute change. Nothing is allocated, so a print reaches the console when the pool
// is empty.
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

constexpr CHAR8 mColourLetters[] = "NEHBV";  // the letters ColourAttribute knows
// Formatted text, codes included, is cut after the 7,999 characters the print buffers once held.
constexpr UINTN mPrintLimit = SHELL_LIB_PRINT_BUFFER_SIZE / sizeof(CHAR16) - 1;

// A '%' or '^' at the end of what has been read, whose meaning depends on the next character.
enum SHELL_PRINT_HELD : UINT8 {
  HeldNothing,
  HeldPercent,
  HeldCaret
};

struct SHELL_PRINT_SINK {
  PRINT_SINK Sink;
  UINTN Remembered;  // the attribute when the print began
  EFI_STATUS Status;
  SHELL_PRINT_HELD Held;
  CHAR16 Buffer[PRINT_SINK_BUFFER_CHARACTERS + 1];
};

// The attribute a colour letter selects on the remembered background; FALSE for other letters.
BOOLEAN ColourAttribute(CHAR16 Letter, UINTN Remembered, UINTN *Attribute) {
  UINTN Background = Remembered & 0x70;
  switch (Letter) {
    case u'N':
      *Attribute = Remembered;
      return TRUE;
    case u'H':
      *Attribute = Background | EFI_WHITE;
      return TRUE;
    case u'E':
      *Attribute = Background | EFI_YELLOW;
      return TRUE;
    case u'B':
      *Attribute = Background | EFI_LIGHTBLUE;
      return TRUE;
    case u'V':
      *Attribute = Background | EFI_LIGHTGREEN;
      return TRUE;
    default:
      return FALSE;
  }
}

// Writes Length characters of Text (Text[Length] is free for the terminator).
BOOLEAN WriteRun(SHELL_PRINT_SINK *Out, CHAR16 *Text, UINTN Length) {
  if (Length == 0) {
    return TRUE;
  }
  Text[Length] = 0;
  Out->Status = ShellLibWriteToStdOut(Text);
  return !EFI_ERROR(Out->Status);
}

// A held character from an earlier piece turned out to be plain text.
BOOLEAN WriteHeld(SHELL_PRINT_SINK *Out, SHELL_PRINT_HELD Held) {
  Out->Status = ShellLibWriteToStdOut(Held == HeldPercent ? u"%" : u"^");
  return !EFI_ERROR(Out->Status);
}

// The converter, given each piece of formatted text. "%X" with X a colour letter switches the
// attribute; a caret right before a percent sign makes it a plain percent sign and is itself not
// written, so the text reads the same on the screen and in a redirected file; every other
// character is text. Text moves down over what is dropped and goes out in runs that end at each
// code; a '%' or '^' that ends a piece waits for the first character of the next.
BOOLEAN WriteWithColours(PRINT_SINK *Sink, UINTN Count) {
  SHELL_PRINT_SINK *Out = BASE_CR(Sink, SHELL_PRINT_SINK, Sink);
  CHAR16 *Text = Out->Buffer;
  SHELL_PRINT_HELD Held = Out->Held;
  UINTN Kept = 0;
  UINTN Index = 0;
  UINTN Attribute;
  if (Held != HeldNothing && Count > 0) {
    if (Held == HeldPercent && ColourAttribute(Text[0], Out->Remembered, &Attribute)) {
      gST->ConOut->SetAttribute(gST->ConOut, Attribute);
      Index = 1;
    } else if (Held == HeldCaret && Text[0] == u'%') {
      Kept = Index = 1;  // the percent sign, as text
    } else if (!WriteHeld(Out, Held)) {
      return FALSE;
    }
    Held = HeldNothing;
  }
  while (Index < Count) {
    // Plain text before anything was dropped stays where it is.
    if (Held == HeldNothing && Kept == Index) {
      while (Index < Count && Text[Index] != u'%' && Text[Index] != u'^') {
        Index++;
      }
      Kept = Index;
      if (Index == Count) {
        break;
      }
    }
    CHAR16 Character = Text[Index++];
    // A held character is the last one kept.
    if (Held == HeldPercent && ColourAttribute(Character, Out->Remembered, &Attribute)) {
      if (!WriteRun(Out, Text, Kept - 1)) {
        return FALSE;
      }
      gST->ConOut->SetAttribute(gST->ConOut, Attribute);
      Kept = 0;
      Held = HeldNothing;
      continue;
    }
    if (Held == HeldCaret && Character == u'%') {
      Text[Kept - 1] = u'%';
      Held = HeldNothing;
      continue;
    }
    Text[Kept++] = Character;
    Held = Character == u'%' ? HeldPercent : Character == u'^' ? HeldCaret : HeldNothing;
  }
  Out->Held = Held;
  return WriteRun(Out, Text, Held != HeldNothing ? Kept - 1 : Kept);
}

}  // namespace

extern "C" {

EFI_STATUS ShellLibPrintWorker(INTN Column, INTN Row, const CHAR16 *Format, PRINT_VA_LIST Arguments) {
  SHELL_PRINT_SINK Out;
  Out.Remembered = (UINTN)gST->ConOut->Mode->Attribute;
  Out.Status = EFI_SUCCESS;
  Out.Held = HeldNothing;
  Out.Sink = {Out.Buffer, PRINT_SINK_BUFFER_CHARACTERS, mPrintLimit, WriteWithColours, mColourLetters, FALSE};
  if (Column != -1 && Row != -1) {
    gST->ConOut->SetCursorPosition(gST->ConOut, (UINTN)Column, (UINTN)Row);
  }
  PrintEngineToSink(&Out.Sink, PRINT_WIDE_FORMAT | PRINT_WIDE_OUTPUT, Format, Arguments);
  // A percent sign or caret that ends the text is text.
  if (!EFI_ERROR(Out.Status) && Out.Held != HeldNothing) {
    WriteHeld(&Out, Out.Held);
  }
  gST->ConOut->SetAttribute(gST->ConOut, Out.Remembered);
  return Out.Status;
}

EFIAPI EFI_STATUS ShellLibPrintAt(INTN Column, INTN Row, const CHAR16 *Format, ...) {
  if (Format == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  EFI_STATUS Status = ShellLibPrintWorker(Column, Row, Format, Marker);
  PRINT_VA_END(Marker);
  return Status;
}

EFIAPI EFI_STATUS ShellLibPrintHiiAt(INTN Column, INTN Row, const CHAR8 *Language, EFI_STRING_ID StringId,
                                     EFI_HII_HANDLE HiiHandle, ...) {
  CHAR16 *Format = HiiStringFetch(HiiHandle, StringId, Language);
  if (Format == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, HiiHandle);
  EFI_STATUS Status = ShellLibPrintWorker(Column, Row, Format, Marker);
  PRINT_VA_END(Marker);
  PoolFree(Format);
  return Status;
}

}  // extern "C"
