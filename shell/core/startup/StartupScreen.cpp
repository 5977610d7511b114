// What the start-up and the prompt loop print: banner, countdown, prompt.
#include "library/globals/UefiGlobals.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/startup/StartupInternal.h"

namespace {

constexpr UINTN kOneSecond = 1000000;  // microseconds

INTN CursorRow() { return gST->ConOut->Mode->CursorRow; }

}  // namespace

extern "C" {

// Prints three lines and stops at the first failure, whose status is returned. The first starts at
// column 0 of the current row; the others pass -1 to carry on from the cursor. Without a protocol
// the shell version shows as 0.0.
EFI_STATUS ShellPrintBanner(EFI_HII_HANDLE HiiHandle, const EFI_SHELL_PROTOCOL *Shell) {
  UINT32 Major = Shell != nullptr ? Shell->MajorVersion : 0;
  UINT32 Minor = Shell != nullptr ? Shell->MinorVersion : 0;
  EFI_STATUS Status = ShellLibPrintHiiAt(0, CursorRow(), nullptr, STR_VER_OUTPUT_MAIN_SHELL, HiiHandle, u"Interactive",
                                         static_cast<UINTN>(Major), static_cast<UINTN>(Minor));
  if (!EFI_ERROR(Status)) {
    Status = ShellLibPrintHiiAt(-1, -1, nullptr, STR_VER_OUTPUT_MAIN_SUPPLIER, HiiHandle, u"BRAVA");
  }
  if (!EFI_ERROR(Status)) {
    // The major version is in the high 16 bits and the minor in the low 16: 0x00020046 gives 2 and
    // 70.
    UINT32 Revision = gST->Hdr.Revision;
    const CHAR16 *Vendor = gST->FirmwareVendor != nullptr ? gST->FirmwareVendor : u"";
    Status =
        ShellLibPrintHiiAt(-1, -1, nullptr, STR_VER_OUTPUT_MAIN_UEFI, HiiHandle, static_cast<UINTN>(Revision >> 16),
                           static_cast<UINTN>(Revision & 0xFFFF), Vendor, static_cast<UINTN>(gST->FirmwareRevision));
  }
  return Status;
}

BOOLEAN ShellStartupCountdown(EFI_HII_HANDLE HiiHandle, UINTN Delay, BOOLEAN ReadKeys) {
  gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  EFI_INPUT_KEY Key = {0, 0};
  BOOLEAN KeyRead = FALSE;
  for (UINTN Seconds = Delay; Seconds > 0 && !KeyRead; --Seconds) {
    // Printing at column 0 of the same row overwrites the previous count.
    ShellLibPrintHiiAt(0, CursorRow(), nullptr, STR_SHELL_STARTUP_QUESTION, HiiHandle, Seconds);
    // Keys are polled only after each full second, so a key press can take up to a second to end
    // the count.
    gBS->Stall(kOneSecond);
    if (ReadKeys) {
      KeyRead = !EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key));
    }
  }
  ShellLibPrintHiiAt(-1, -1, nullptr, STR_SHELL_CRLF, HiiHandle);
  gST->ConOut->EnableCursor(gST->ConOut, TRUE);
  // Esc arrives as a scan code with no character; any other key ends the wait but gives FALSE.
  return KeyRead && Key.ScanCode == SCAN_ESC && Key.UnicodeChar == 0;
}

EFI_STATUS ShellPrintPrompt(EFI_HII_HANDLE HiiHandle, const CHAR16 *Cwd) {
  gST->ConOut->SetCursorPosition(gST->ConOut, 0, gST->ConOut->Mode->CursorRow);
  // The second character is read only if the first is not the terminator.
  if (Cwd != nullptr && Cwd[0] != 0 && Cwd[1] != 0) {
    return ShellLibPrintHiiAt(-1, -1, nullptr, STR_SHELL_CURDIR_PROMPT, HiiHandle, Cwd);
  }
  return ShellLibPrintHiiAt(-1, -1, nullptr, STR_SHELL_SHELL, HiiHandle);
}

}  // extern "C"
