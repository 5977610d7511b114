// PlatformProbe's entry: splits the load options into words and runs the named command.
#include "tests/images/platform-probe/PlatformProbe.h"

#include "Protocol/LoadedImage.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/runtime/ModuleEntry.h"
#include "library/string/StringLib.h"

namespace {

struct PROBE_ENTRY {
  const CHAR16 *Name;
  PROBE_COMMAND Run;
};

constexpr PROBE_ENTRY kCommands[] = {
    {u"smbios", ProbeSmbios},
    {u"acpi", ProbeAcpi},
    {u"handoff", ProbeHandoff},
    {u"memmap", ProbeMemmap},
    {u"status", ProbeStatus},
    {u"lock", ProbeLock},
    {u"decompress", ProbeDecompress},
    {u"pci", ProbePci},
    {u"pci-write", ProbePciWrite},
    {u"keys", ProbeKeys},
    {u"pointer", ProbePointer},
    {u"serial", ProbeSerial},
    {u"fv", ProbeFv},
};

// Counts characters without the terminator; longer load options are cut off here.
constexpr UINTN kMaxOptions = 255;

// Name and Arguments.Word point into Text, so a copy of this structure would still refer to the
// words of the first one.
struct WORDS {
  CHAR16 Text[kMaxOptions + 1];
  const CHAR16 *Name;
  PROBE_ARGUMENTS Arguments;
};

// The words after the image name, split at blanks (no quoting) into a private copy.
VOID SplitLoadOptions(const EFI_LOADED_IMAGE_PROTOCOL *Loaded, WORDS *Words) {
  // The zeroes matter later: they terminate Text after the copy, and leave Name null and Count 0
  // when words are missing.
  MemZero(Words, sizeof(*Words));
  const CHAR16 *Options = static_cast<const CHAR16 *>(Loaded->LoadOptions);
  if (Options != nullptr) {
    // LoadOptionsSize is in bytes. It bounds the scan, so options without a terminator are not
    // read past their end.
    const UINTN Available = Loaded->LoadOptionsSize / sizeof(CHAR16);
    const UINTN Length = StrnLenS(Options, Available < kMaxOptions ? Available : kMaxOptions);
    MemCopy(Words->Text, Options, Length * sizeof(CHAR16));
  }
  CHAR16 *Cursor = Words->Text;
  BOOLEAN ImageName = TRUE;
  while (*Cursor != 0) {
    // Each blank becomes a terminator, which ends the word before it in place.
    while (*Cursor == u' ') {
      *Cursor++ = 0;
    }
    // Blanks at the end of the options lead here; without this test an empty word would be
    // recorded.
    if (*Cursor == 0) {
      break;
    }
    // The first word is dropped, the second is the command, the next PROBE_MAX_WORDS are its
    // arguments and further ones are ignored. "PlatformProbe.efi pci-write 0000:00:0b.0 4 7" gives
    // Name "pci-write" and Count 3.
    if (ImageName) {
      ImageName = FALSE;
    } else if (Words->Name == nullptr) {
      Words->Name = Cursor;
    } else if (Words->Arguments.Count < PROBE_MAX_WORDS) {
      Words->Arguments.Word[Words->Arguments.Count++] = Cursor;
    }
    while (*Cursor != 0 && *Cursor != u' ') {
      Cursor++;
    }
  }
}

}  // namespace

// The command's status is also the image's exit status. A missing or unknown command name falls
// through the loop to the usage lines.
extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  EFI_STATUS Status =
      gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  static WORDS Words;
  SplitLoadOptions(Loaded, &Words);
  for (const PROBE_ENTRY &Command : kCommands) {
    // Name is null when the options hold no second word, so it is tested before the comparison.
    // The whole name must match: "pci-write" does not run "pci".
    if (Words.Name != nullptr && StrCompare(Words.Name, Command.Name) == 0) {
      Status = Command.Run(&Words.Arguments);
      if (EFI_ERROR(Status)) {
        ProbeSay(u"%s failed: %r\n", Command.Name, Status);
      }
      return Status;
    }
  }
  ProbeSay(u"usage: PlatformProbe.efi smbios FILE | acpi [-u] | status | lock NAME | decompress IN OUT\n");
  ProbeSay(u"usage: PlatformProbe.efi smbios FILE | acpi [-u] | pci | pci-write SSSS:BB:DD.F OFF VALUE\n");
  ProbeSay(u"usage: PlatformProbe.efi keys N [-plain] | pointer N | serial [SECONDS]\n");
  return EFI_INVALID_PARAMETER;
}
