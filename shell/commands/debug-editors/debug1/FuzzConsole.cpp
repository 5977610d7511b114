// The fuzzers' fake tables and dropping console.
#include "shell/commands/debug-editors/debug1/FuzzConsole.h"

#include "Protocol/SimpleTextOut.h"
#include "library/globals/UefiGlobals.h"

namespace debug1fuzz {
namespace {

// Backs the console that Firmware() installs: the mode record and the three output calls, which
// ignore their arguments and report success.
EFI_SIMPLE_TEXT_OUTPUT_MODE mMode = {1, 0, 80, 0, 0, TRUE};

EFI_STATUS EFIAPI Accept(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI AcceptAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI AcceptPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN, UINTN) { return EFI_SUCCESS; }

}  // namespace

uefifake::FakeFirmware &Firmware() {
  static uefifake::FakeFirmware Fake;
  // Calls not assigned below stay null, so code under fuzzing may use just these three. Further
  // calls of Firmware() reassign the same static objects.
  static EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Console = {};
  Console.OutputString = Accept;
  Console.SetAttribute = AcceptAttribute;
  Console.SetCursorPosition = AcceptPosition;
  Console.Mode = &mMode;
  gST->ConOut = &Console;
  return Fake;
}

}  // namespace debug1fuzz
