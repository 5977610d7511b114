// A UEFI application the shell runs in its end-to-end tests, standing in for a long-running
// command:
//
//   ShellOutputProbe.efi COUNT [-stdout] [-stall MICROSECONDS] [-b]
//
// prints "line 1" ... "line COUNT" through the console output, or with -stdout through the
// standard output of its shell parameters, stalling between lines when asked. Before each line
// (and once after the last) it checks the shell protocol's ExecutionBreak event; when Ctrl-C or
// a 'Q' at a page break has signalled it, it prints "break seen" and returns SHELL_ABORTED (21),
// which the shell keeps as lasterror 0x15. The options are read with the shell's own argument
// parser, as a command's are, so "-b" switches page break on. Every event of note also goes to
// the debug log, because after a 'Q' the console refuses all output.
#include "Protocol/Shell.h"
#include "Protocol/ShellParameters.h"
#include "Protocol/SimpleTextOut.h"
#include "Shell/ShellStatus.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/runtime/ModuleEntry.h"
#include "library/string/StringLib.h"
#include "shell/core/arguments/ShellArguments.h"

namespace {

constinit SHELL_OPTION_ITEM mOptions[] = {{u"-stdout", OptionFlag}, {u"-stall", OptionValue}, {nullptr, OptionEnd}};

// What the argument parser reads (it keeps pointers to these).
constinit EFI_SHELL_PARAMETERS_PROTOCOL *mParameters = nullptr;
constinit EFI_SHELL_PROTOCOL *mShell = nullptr;
constinit SHELL_ARGUMENT_SOURCES mSources = {&mParameters, &mShell, nullptr};

BOOLEAN BreakSignalled() {
  return mShell != nullptr && mShell->ExecutionBreak != nullptr &&
         gBS->CheckEvent(mShell->ExecutionBreak) == EFI_SUCCESS;
}

// Writes Text through the console or the shell's standard output.
EFI_STATUS Say(const CHAR16 *Text, BOOLEAN ToStdOut) {
  if (ToStdOut) {
    UINTN Size = StrLen(Text) * sizeof(CHAR16);
    return mParameters->StdOut->Write(mParameters->StdOut, &Size, (VOID *)Text);
  }
  return gST->ConOut->OutputString(gST->ConOut, (CHAR16 *)Text);
}

struct PROBE_SETTINGS {
  UINTN Count;
  UINTN StallMicroseconds;
  BOOLEAN ToStdOut;
};

// Reads the command line; SHELL_SUCCESS or the status to end with.
SHELL_STATUS ReadSettings(PROBE_SETTINGS *Settings) {
  SHELL_ARG_PACKAGE *Package = nullptr;
  CHAR16 *Problem = nullptr;
  EFI_STATUS Status = ShellLibParseCommandArgs(mOptions, &Package, &Problem, FALSE);
  if (EFI_ERROR(Status)) {
    ConsolePrint(u"ShellOutputProbe: bad option '%s' (%r)\r\n", Problem != nullptr ? Problem : u"", Status);
    if (Problem != nullptr) PoolFree(Problem);
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  const CHAR16 *Count = ShellLibArgPositional(Package, 1);
  const CHAR16 *Stall = ShellLibArgValue(Package, u"-stall");
  Settings->Count = Count != nullptr ? ShellLibStrToUintn(Count) : (UINTN)-1;
  Settings->StallMicroseconds = Stall != nullptr ? ShellLibStrToUintn(Stall) : 0;
  Settings->ToStdOut = ShellLibArgFlag(Package, u"-stdout");
  if (Settings->Count == (UINTN)-1 || Settings->StallMicroseconds == (UINTN)-1 ||
      (ShellLibArgFlag(Package, u"-stall") && Stall == nullptr)) {
    ConsolePrint(u"usage: ShellOutputProbe.efi COUNT [-stdout] [-stall MICROSECONDS] [-b]\r\n");
    Result = SHELL_INVALID_PARAMETER;
  } else if (Settings->ToStdOut && (mParameters->StdOut == nullptr || mParameters->StdOut->Write == nullptr)) {
    ConsolePrint(u"ShellOutputProbe: no standard output\r\n");
    Result = SHELL_UNSUPPORTED;
  }
  ShellLibFreeArgs(Package);
  return Result;
}

SHELL_STATUS PrintLines(const PROBE_SETTINGS &Settings) {
  BOOLEAN Refused = FALSE;
  for (UINTN Line = 1;; Line++) {
    if (BreakSignalled()) {
      DEBUG((DEBUG_INFO, "ShellOutputProbe: break seen before line %d\n", (INT32)Line));
      Say(u"break seen\r\n", Settings.ToStdOut);
      return SHELL_ABORTED;
    }
    if (Line > Settings.Count) {
      break;
    }
    CHAR16 Text[40];
    UnicodeBufferPrint(Text, sizeof(Text), u"line %d\r\n", (INT32)Line);
    EFI_STATUS Status = Say(Text, Settings.ToStdOut);
    if (EFI_ERROR(Status) && !Refused) {
      Refused = TRUE;
      DEBUG((DEBUG_INFO, "ShellOutputProbe: line %d refused: %r\n", (INT32)Line, Status));
    }
    if (Settings.StallMicroseconds != 0) {
      gBS->Stall(Settings.StallMicroseconds);
    }
  }
  DEBUG((DEBUG_INFO, "ShellOutputProbe: %d lines, no break\n", (INT32)Settings.Count));
  return SHELL_SUCCESS;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  if (SystemTable->ConOut == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  if (EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiShellParametersProtocolGuid, (VOID **)&mParameters)) ||
      mParameters == nullptr || EFI_ERROR(gBS->LocateProtocol(&gEfiShellProtocolGuid, nullptr, (VOID **)&mShell))) {
    ConsolePrint(u"ShellOutputProbe: not started by the shell\r\n");
    return EFI_NOT_FOUND;
  }
  ShellLibBindArgumentSources(&mSources);
  PROBE_SETTINGS Settings = {};
  SHELL_STATUS Result = ReadSettings(&Settings);
  if (Result == SHELL_SUCCESS) {
    Result = PrintLines(Settings);
  }
  ShellLibBindArgumentSources(nullptr);
  // A command's SHELL_STATUS is handed on as the image's exit status, as the shell's own
  // commands report it.
  return (EFI_STATUS)Result;
}
