// ConsolePrint: formats UTF-16 text and writes it to the system table's console output.
//
// The text is measured first and formatted whole, then handed to the console in pieces of at
// most CONSOLE_PRINT_MAX_CHARACTERS characters, so a long text is never cut short.
#include "Protocol/SimpleTextOut.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"

namespace {

#define CONSOLE_PRINT_FLAGS (PRINT_WIDE_FORMAT | PRINT_WIDE_OUTPUT)

// Writes Length characters of Text in pieces; FALSE when the console rejects one.
BOOLEAN WriteInPieces(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console, CHAR16 *Text, UINTN Length) {
  for (UINTN Start = 0; Start < Length; Start += CONSOLE_PRINT_MAX_CHARACTERS) {
    UINTN End = Start + CONSOLE_PRINT_MAX_CHARACTERS < Length ? Start + CONSOLE_PRINT_MAX_CHARACTERS : Length;
    CHAR16 Saved = Text[End];
    Text[End] = 0;
    EFI_STATUS Status = Console->OutputString(Console, Text + Start);
    Text[End] = Saved;
    if (EFI_ERROR(Status)) {
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace

extern "C" {

EFIAPI UINTN ConsolePrint(const CHAR16 *Format, ...) {
  ASSERT_TEXT(Format != nullptr, "Format != ((void *) 0)");
  ASSERT_TEXT(((UINTN)Format & 0x00000001) == 0, "((UINTN) Format & 0x00000001) == 0");
  if (Format == nullptr) {
    return 0;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console = gST != nullptr ? gST->ConOut : nullptr;
  ASSERT_TEXT(Console != nullptr, "Console != ((void *) 0)");

  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  PRINT_VA_LIST Measure;
  PRINT_VA_COPY(Measure, Marker);
  UINTN Length = PrintEngine(nullptr, 0, CONSOLE_PRINT_FLAGS | PRINT_COUNT_ONLY, Format, Measure);
  PRINT_VA_END(Measure);
  if (Length >= _gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength) {
    // Longer than any string may be: write what fits in the largest buffer the engine takes.
    ASSERT_TEXT(FALSE, "(Length < (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))");
    Length = _gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength - 1;
  }

  UINTN Written = 0;
  CHAR16 *Text = (CHAR16 *)PoolAllocate((Length + 1) * sizeof(CHAR16));
  ASSERT_TEXT(Text != nullptr, "Buffer != ((void *) 0)");
  if (Text != nullptr) {
    Written = PrintEngine(Text, Length + 1, CONSOLE_PRINT_FLAGS, Format, Marker);
    if (Console != nullptr && !WriteInPieces(Console, Text, Written)) {
      Written = 0;
    }
    PoolFree(Text);
  }
  PRINT_VA_END(Marker);
  return Written;
}

}  // extern "C"
