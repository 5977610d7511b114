// A UEFI application the shell runs in its end-to-end tests: it reads the shell-parameters
// protocol on its own image handle, prints "Argc=N" and then each argument on its own line,
// and returns the status given as its last argument when that is a decimal number.
#include "library/globals/UefiGlobals.h"
#include "library/print/PrintLib.h"
#include "library/runtime/ModuleEntry.h"
#include "library/string/StringLib.h"
#include "Protocol/ShellParameters.h"

namespace {
// The decimal value of Text, or FALSE when Text is empty or holds anything but digits.
BOOLEAN ReadStatusArgument(const CHAR16 *Text, UINTN *Value) {
  if (Text == nullptr || *Text < u'0' || *Text > u'9') {
    return FALSE;
  }
  CHAR16 *End = nullptr;
  return ParseDecimalStr(Text, &End, Value) == EFI_SUCCESS && End != nullptr && *End == 0;
}
}  // namespace

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  if (SystemTable->ConOut == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(ImageHandle, &gEfiShellParametersProtocolGuid, (VOID **)&Parameters);
  if (EFI_ERROR(Status) || Parameters == nullptr) {
    ConsolePrint(u"ShellArgsProbe: no shell parameters (%r)\r\n", Status);
    return EFI_NOT_FOUND;
  }
  ConsolePrint(u"Argc=%d\r\n", (INT32)Parameters->Argc);
  for (UINTN Index = 0; Index < Parameters->Argc; Index++) {
    const CHAR16 *Argument = Parameters->Argv != nullptr ? Parameters->Argv[Index] : nullptr;
    ConsolePrint(u"Argv[%d]=%s\r\n", (INT32)Index, Argument != nullptr ? Argument : u"(null)");
  }
  UINTN Value = 0;
  if (Parameters->Argc > 1 && Parameters->Argv != nullptr && ReadStatusArgument(Parameters->Argv[Parameters->Argc - 1], &Value)) {
    return (EFI_STATUS)Value;
  }
  return EFI_SUCCESS;
}
