// The state one run of HostPlatformCheck carries through its checks: the mode and token from the
// load options, and the first failure (status and text), which ends the run.
//
//   if (EFI_ERROR (Status)) return CheckFail (Run, Status, u"cannot open %s: %r", Name, Status);
//   CheckSay (u"files: %s written\n", Name);      // screen and debug log
#pragma once

#include "Uefi/Uefi.h"

#define CHECK_TEXT_SIZE 160

enum CHECK_MODE : UINT8 {
  CheckModeFirst,   // writes the files and the variable
  CheckModeSecond,  // finds what the first run left, appends, deletes the variable
};

struct CHECK_RUN {
  CHECK_MODE Mode;
  const CHAR16 *Token;  // one word from the command line, written by the first run, expected by the second
  EFI_STATUS Status;
  CHAR16 Failure[CHECK_TEXT_SIZE];
};

extern "C" {
// Records the failure (text formatted as UnicodeBufferPrint does) and returns Status.
EFIAPI EFI_STATUS CheckFail(CHECK_RUN *Run, EFI_STATUS Status, const CHAR16 *Format, ...);
// Writes a line to the console and the same text to the debug log.
EFIAPI VOID CheckSay(const CHAR16 *Format, ...);

EFI_STATUS CheckConsole(CHECK_RUN *Run);
EFI_STATUS CheckProtocols(CHECK_RUN *Run);
EFI_STATUS CheckVariables(CHECK_RUN *Run);
EFI_STATUS CheckFiles(CHECK_RUN *Run);
}
