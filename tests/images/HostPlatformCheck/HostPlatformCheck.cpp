// An end-to-end test application for kapu-host: "HostPlatformCheck.efi first TOKEN" checks the
// console, the protocol database, variables and files and leaves TOKEN in a non-volatile variable
// and in \HostPlatformCheck\note.txt on the first file system; "second TOKEN" (same variable store
// and folder) expects both, appends to the note and deletes the variable. Each step is reported
// on the console and the debug log; the first failed check ends the image with its status and a
// line of exit data naming it.
#include "Protocol/LoadedImage.h"
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/runtime/ModuleEntry.h"
#include "library/string/StringLib.h"
#include "tests/images/HostPlatformCheck/CheckRun.h"

namespace {

constexpr UINTN kMaxWords = 4;
constexpr UINTN kMaxTokenLength = 40;

struct WORDS {
  CHAR16 Text[128];
  const CHAR16 *Word[kMaxWords];
  UINTN Count;
};

// Splits the load options (image name first) at blanks into a private copy. Arguments with
// blanks in them are not needed here: quotes are not interpreted.
VOID SplitLoadOptions(const EFI_LOADED_IMAGE_PROTOCOL *Loaded, WORDS *Words) {
  Words->Count = 0;
  Words->Text[0] = 0;
  const CHAR16 *Options = static_cast<const CHAR16 *>(Loaded->LoadOptions);
  if (Options != nullptr) {
    const UINTN Available = Loaded->LoadOptionsSize / sizeof(CHAR16);
    UINTN Length = StrnLenS(Options, Available < 127 ? Available : 127);
    MemCopy(Words->Text, Options, Length * sizeof(CHAR16));
    Words->Text[Length] = 0;
  }
  CHAR16 *Cursor = Words->Text;
  while (*Cursor != 0 && Words->Count < kMaxWords) {
    while (*Cursor == u' ') {
      *Cursor++ = 0;
    }
    if (*Cursor == 0) {
      break;
    }
    Words->Word[Words->Count++] = Cursor;
    while (*Cursor != 0 && *Cursor != u' ') {
      Cursor++;
    }
  }
}

// Mode and token from the words after the image name.
EFI_STATUS ParseArguments(const WORDS *Words, CHECK_RUN *Run) {
  if (Words->Count != 3) {
    return CheckFail(Run, EFI_INVALID_PARAMETER, u"usage: HostPlatformCheck.efi first|second TOKEN");
  }
  if (StrCompare(Words->Word[1], u"first") == 0) {
    Run->Mode = CheckModeFirst;
  } else if (StrCompare(Words->Word[1], u"second") == 0) {
    Run->Mode = CheckModeSecond;
  } else {
    return CheckFail(Run, EFI_INVALID_PARAMETER, u"unknown mode %s", Words->Word[1]);
  }
  if (StrLen(Words->Word[2]) > kMaxTokenLength) {
    return CheckFail(Run, EFI_INVALID_PARAMETER, u"the token is longer than %lu characters", kMaxTokenLength);
  }
  Run->Token = Words->Word[2];
  return EFI_SUCCESS;
}

// Ends the image with the failure as exit data, which kapu-host shows after the status.
[[noreturn]] VOID ExitWithFailure(EFI_HANDLE ImageHandle, CHECK_RUN *Run) {
  ConsolePrint(u"FAILED: %s\n", Run->Failure);
  DEBUG((DEBUG_ERROR, "HostPlatformCheck: FAILED: %s (%r)\n", Run->Failure, Run->Status));
  const UINTN Size = StrSize(Run->Failure);
  VOID *ExitData = PoolAllocateCopy(Size, Run->Failure);
  gBS->Exit(ImageHandle, Run->Status, ExitData != nullptr ? Size : 0, static_cast<CHAR16 *>(ExitData));
  CpuDeadLoop();  // Exit does not return for a started image
}

}  // namespace

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  CHECK_RUN Run{};
  Run.Status = EFI_SUCCESS;
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  EFI_STATUS Status =
      gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded));
  if (EFI_ERROR(Status)) {
    CheckFail(&Run, Status, u"no loaded-image protocol on the image handle: %r", Status);
    ExitWithFailure(ImageHandle, &Run);
  }
  WORDS Words;
  SplitLoadOptions(Loaded, &Words);
  if (EFI_ERROR(ParseArguments(&Words, &Run))) {
    ExitWithFailure(ImageHandle, &Run);
  }
  const CHAR16 *ModeName = Run.Mode == CheckModeFirst ? u"first" : u"second";
  CheckSay(u"HostPlatformCheck %s run, token %s\n", ModeName, Run.Token);
  EFI_STATUS (*const Checks[])(CHECK_RUN *) = {CheckConsole, CheckProtocols, CheckVariables, CheckFiles};
  for (EFI_STATUS (*Check)(CHECK_RUN *) : Checks) {
    if (EFI_ERROR(Check(&Run))) {
      ExitWithFailure(ImageHandle, &Run);
    }
  }
  CheckSay(u"HostPlatformCheck %s run passed\n", ModeName);
  return EFI_SUCCESS;
}
