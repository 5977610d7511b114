// Printing with colour codes: the format's codes are doubled so they survive formatting, the
// text is formatted, then written piece by piece to standard output while the codes switch the
// console attribute.
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

constexpr const CHAR16 *mColourCodes[] = {u"%N", u"%E", u"%H", u"%B", u"%V"};
constexpr const CHAR16 *mDoubledCodes[] = {u"%%N", u"%%E", u"%%H", u"%%B", u"%%V"};

// Writes [Start, End) to standard output.
EFI_STATUS WritePiece(CHAR16 *Start, CHAR16 *End) {
  if (Start == End) {
    return EFI_SUCCESS;
  }
  CHAR16 Saved = *End;
  *End = 0;
  EFI_STATUS Status = ShellLibWriteToStdOut(Start);
  *End = Saved;
  return Status;
}

// The attribute a colour letter selects on the remembered background; FALSE for other letters.
BOOLEAN ColourAttribute(CHAR16 Letter, UINTN Remembered, UINTN *Attribute) {
  UINTN Background = Remembered & 0x70;
  switch (Letter) {
    case u'N': *Attribute = Remembered; return TRUE;
    case u'H': *Attribute = Background | EFI_WHITE; return TRUE;
    case u'E': *Attribute = Background | EFI_YELLOW; return TRUE;
    case u'B': *Attribute = Background | EFI_LIGHTBLUE; return TRUE;
    case u'V': *Attribute = Background | EFI_LIGHTGREEN; return TRUE;
    default: return FALSE;
  }
}

// Writes formatted Text, acting on the colour codes and "^%" it holds.
EFI_STATUS WriteWithColours(CHAR16 *Text, UINTN Remembered) {
  EFI_STATUS Status = EFI_SUCCESS;
  CHAR16 *Walk = Text;
  while (*Walk != 0) {
    CHAR16 *Percent = Walk;
    while (*Percent != 0 && *Percent != u'%') {
      Percent++;
    }
    if (*Percent == 0) {
      return WritePiece(Walk, Percent);
    }
    BOOLEAN AfterCaret = Percent != Text && Percent[-1] == u'^';
    // A caret before the percent sign stands for the percent sign: the caret itself is never
    // written, so the text reads the same on the screen and in a redirected file.
    CHAR16 *PieceEnd = AfterCaret && Percent - 1 >= Walk ? Percent - 1 : Percent;
    Status = WritePiece(Walk, PieceEnd);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    UINTN Attribute;
    if (!AfterCaret && ColourAttribute(Percent[1], Remembered, &Attribute)) {
      gST->ConOut->SetAttribute(gST->ConOut, Attribute);
      Walk = Percent + 2;
      continue;
    }
    Status = ShellLibWriteToStdOut(u"%");
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Walk = Percent + 1;
  }
  return Status;
}

}  // namespace

extern "C" {

EFI_STATUS ShellLibPrintWorker(INTN Column, INTN Row, const CHAR16 *Format, PRINT_VA_LIST Arguments) {
  CHAR16 *Doubled = (CHAR16 *)PoolAllocateZeroed(SHELL_LIB_PRINT_BUFFER_SIZE);
  CHAR16 *Other = (CHAR16 *)PoolAllocateZeroed(SHELL_LIB_PRINT_BUFFER_SIZE);
  if (Doubled == nullptr || Other == nullptr) {
    if (Doubled != nullptr) PoolFree(Doubled);
    if (Other != nullptr) PoolFree(Other);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Remembered = (UINTN)gST->ConOut->Mode->Attribute;

  // Double the colour codes, alternating the two buffers; an empty format stays empty.
  EFI_STATUS Status = StrCopySafe(Doubled, SHELL_LIB_PRINT_BUFFER_SIZE / sizeof(CHAR16), Format);
  for (UINTN Index = 0; Index < sizeof mColourCodes / sizeof mColourCodes[0] && *Doubled != 0; Index++) {
    Status = ShellLibReplaceText(Doubled, Other, SHELL_LIB_PRINT_BUFFER_SIZE, mColourCodes[Index],
                                 mDoubledCodes[Index], FALSE);
    ASSERT_EFI_ERROR(Status);
    CHAR16 *Swap = Doubled;
    Doubled = Other;
    Other = Swap;
  }
  MemZero(Other, SHELL_LIB_PRINT_BUFFER_SIZE);
  UnicodeBufferVPrint(Other, SHELL_LIB_PRINT_BUFFER_SIZE, Doubled, Arguments);

  if (Column != -1 && Row != -1) {
    gST->ConOut->SetCursorPosition(gST->ConOut, (UINTN)Column, (UINTN)Row);
  }
  Status = WriteWithColours(Other, Remembered);
  gST->ConOut->SetAttribute(gST->ConOut, Remembered);
  PoolFree(Doubled);
  PoolFree(Other);
  return Status;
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
