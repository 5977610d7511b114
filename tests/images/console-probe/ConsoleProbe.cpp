// ConsoleProbe's entry: the command line, the report lines and the command table.
#include "tests/images/console-probe/ConsoleProbe.h"

#include "Protocol/LoadedImage.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/runtime/ModuleEntry.h"
#include "library/string/StringLib.h"

namespace {

// Splits the load options (image name first) at blanks into a private copy.
VOID SplitLoadOptions(const EFI_LOADED_IMAGE_PROTOCOL *Loaded, PROBE_WORDS *Words) {
  Words->Count = 0;
  Words->Text[0] = 0;
  const CHAR16 *Options = static_cast<const CHAR16 *>(Loaded->LoadOptions);
  if (Options != nullptr) {
    // LoadOptionsSize counts bytes, so 12 bytes make 6 characters; the division drops an odd last
    // byte.
    const UINTN Available = Loaded->LoadOptionsSize / sizeof(CHAR16);
    // The cap of 127 leaves the last of Text's 128 elements for the terminator.
    UINTN Length = StrnLenS(Options, Available < 127 ? Available : 127);
    MemCopy(Words->Text, Options, Length * sizeof(CHAR16));
    Words->Text[Length] = 0;
  }
  CHAR16 *Cursor = Words->Text;
  while (*Cursor != 0 && Words->Count < PROBE_MAX_WORDS) {
    while (*Cursor == u' ') *Cursor++ = 0;
    if (*Cursor == 0) break;
    // The entries point into Text of the same struct, so a plain copy of PROBE_WORDS would still
    // refer to the original's text.
    Words->Word[Words->Count++] = Cursor;
    while (*Cursor != 0 && *Cursor != u' ') Cursor++;
  }
}

struct PROBE_COMMAND {
  const CHAR16 *Name;
  EFI_STATUS (*Run)(const PROBE_WORDS *Words);
};
// A new command needs a row here, a declaration in the header and a place in ModuleEntry's usage
// line.
constexpr PROBE_COMMAND kCommands[] = {
    {u"keys", RunKeys},
    {u"pointer", RunPointer},
    {u"serial", RunSerial},
};

}  // namespace

extern "C" {

EFIAPI VOID ProbeSay(const CHAR16 *Format, ...) {
  CHAR16 Line[160];
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  UnicodeBufferVPrint(Line, sizeof Line, Format, Marker);
  PRINT_VA_END(Marker);
  // The finished text goes out as the argument of %s, so a percent sign in it is not read as a
  // format again.
  ConsolePrint(u"%s\n", Line);
  DEBUG((DEBUG_INFO, "ConsoleProbe: %s\n", Line));
}

BOOLEAN ProbeNumber(const PROBE_WORDS *Words, UINTN Index, UINTN Default, UINTN *Value) {
  if (Index >= Words->Count) {
    *Value = Default;
    return TRUE;
  }
  CHAR16 *End = nullptr;
  // End must stand on the terminator, so "12x" is refused although it starts with digits. The null
  // test has to come before End is read.
  return !EFI_ERROR(ParseDecimalStr(Words->Word[Index], &End, Value)) && End != nullptr && *End == 0;
}

EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  EFI_STATUS Status =
      gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded));
  if (EFI_ERROR(Status)) return Status;
  PROBE_WORDS Words;
  SplitLoadOptions(Loaded, &Words);
  for (const PROBE_COMMAND &Command : kCommands) {
    // The count is tested first because Word[1] is not set when fewer than two words were found.
    if (Words.Count >= 2 && StrCompare(Words.Word[1], Command.Name) == 0) return Command.Run(&Words);
  }
  ProbeSay(u"usage: ConsoleProbe.efi keys N [-plain] | pointer N | serial [SECONDS]");
  return EFI_INVALID_PARAMETER;
}

}  // extern "C"
