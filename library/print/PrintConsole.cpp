// ConsolePrint: formats UTF-16 text and writes it to the system table's console output.
//
// The text goes out through a sink on the stack, in pieces of at most
// PRINT_SINK_BUFFER_CHARACTERS (well within CONSOLE_PRINT_MAX_CHARACTERS), so a long text is
// never cut short and nothing is allocated: a print reaches the console when the pool is empty.
#include "Protocol/SimpleTextOut.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/print/PrintLib.h"

namespace {

static_assert(PRINT_SINK_BUFFER_CHARACTERS <= CONSOLE_PRINT_MAX_CHARACTERS, "console pieces stay within the limit");

struct CONSOLE_SINK {
  PRINT_SINK Sink;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console;
  BOOLEAN Rejected;
  CHAR16 Buffer[PRINT_SINK_BUFFER_CHARACTERS + 1];
};

// One piece to the console; a rejected piece ends the output. Without a console the text is
// only formatted.
BOOLEAN WritePiece(PRINT_SINK *Sink, UINTN Count) {
  CONSOLE_SINK *Out = BASE_CR(Sink, CONSOLE_SINK, Sink);
  if (Count == 0 || Out->Console == nullptr) {
    return TRUE;
  }
  if (EFI_ERROR(Out->Console->OutputString(Out->Console, Out->Buffer))) {
    Out->Rejected = TRUE;
    return FALSE;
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
  CONSOLE_SINK Out;
  Out.Console = gST != nullptr ? gST->ConOut : nullptr;
  ASSERT_TEXT(Out.Console != nullptr, "Console != ((void *) 0)");
  Out.Rejected = FALSE;
  // Text longer than any string may be is cut at what the largest string holds.
  Out.Sink = {Out.Buffer, PRINT_SINK_BUFFER_CHARACTERS, MAX_STRING_LENGTH - 1, WritePiece, nullptr, FALSE};

  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  UINTN Written = PrintEngineToSink(&Out.Sink, PRINT_WIDE_FORMAT | PRINT_WIDE_OUTPUT, Format, Marker);
  PRINT_VA_END(Marker);
  if (Out.Sink.Cut) {
    ASSERT_TEXT(FALSE, "(Length < (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))");
  }
  return Out.Rejected ? 0 : Written;
}

}  // extern "C"
