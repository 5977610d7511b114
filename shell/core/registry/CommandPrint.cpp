// Printing from the running command's group: its string package, through its HII handle slot.
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/registry/RegistryInternal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Prints messages of the running command's group: the three print calls start the argument list,
// and this helper fetches the text by Id, formats it and frees it again. A missing string ends in
// EFI_DEVICE_ERROR before anything is printed. The text is looked up through mRunningCommand on
// every call, so the same Id can give another message under a command of another group.
EFI_STATUS PrintGroupString(INTN Column, INTN Row, UINTN Id, PRINT_VA_LIST Arguments) {
  CHAR16 *Format = CmdLibGroupString(Id);
  if (Format == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  EFI_STATUS Status = ShellLibPrintWorker(Column, Row, Format, Arguments);
  PoolFree(Format);
  return Status;
}

}  // namespace

extern "C" {

EFI_HII_HANDLE CmdLibGroupHiiHandle() {
  if (mRunningCommand == nullptr || mRunningCommand->Strings == nullptr ||
      mRunningCommand->Strings->HiiHandle == nullptr) {
    return nullptr;
  }
  // The slot itself may still hold NULL, which is returned as it is, so callers test the result
  // and not the slot.
  return *mRunningCommand->Strings->HiiHandle;
}

CHAR16 *CmdLibGroupString(UINTN Id) {
  EFI_HII_HANDLE Handle = CmdLibGroupHiiHandle();
  return Handle != nullptr && Id != 0 ? HiiStringFetch(Handle, (EFI_STRING_ID)Id, nullptr) : nullptr;
}

EFIAPI EFI_STATUS CmdLibPrint(UINTN Id, ...) {
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Id);
  EFI_STATUS Status = PrintGroupString(-1, -1, Id, Marker);
  PRINT_VA_END(Marker);
  return Status;
}

EFIAPI EFI_STATUS CmdLibPrintToStdErr(UINTN Id, ...) {
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = BoundShellParameters;
  if (Parameters == nullptr || Parameters->StdErr == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // The print writes to standard output: standard error takes its place for this one message.
  SHELL_FILE_HANDLE StdOut = Parameters->StdOut;
  Parameters->StdOut = Parameters->StdErr;
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Id);
  EFI_STATUS Status = PrintGroupString(-1, -1, Id, Marker);
  PRINT_VA_END(Marker);
  // A failed print comes back as a status, so this line is reached either way and later output
  // goes to standard output again.
  Parameters->StdOut = StdOut;
  return Status;
}

EFIAPI EFI_STATUS CmdLibPrintAt(INTN Column, INTN Row, UINTN Id, ...) {
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Id);
  EFI_STATUS Status = PrintGroupString(Column, Row, Id, Marker);
  PRINT_VA_END(Marker);
  return Status;
}

}  // extern "C"
