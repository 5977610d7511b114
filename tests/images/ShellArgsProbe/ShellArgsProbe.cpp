// A UEFI application the shell runs in its end-to-end tests: it reads the shell-parameters
// protocol on its own image handle, prints "Argc=N" and then each argument on its own line,
// and returns the status given as its last argument when that is a decimal number. With the
// argument "-loadoptions" it also prints its loaded image's load options and their size in bytes.
#include "Protocol/LoadedImage.h"
#include "Protocol/ShellParameters.h"
#include "library/globals/UefiGlobals.h"
#include "library/print/PrintLib.h"
#include "library/runtime/ModuleEntry.h"
#include "library/string/StringLib.h"

namespace {
// The decimal value of Text, or FALSE when Text is empty or holds anything but digits.
BOOLEAN ReadStatusArgument(const CHAR16 *Text, UINTN *Value) {
  if (Text == nullptr || *Text < u'0' || *Text > u'9') {
    return FALSE;
  }
  CHAR16 *End = nullptr;
  return ParseDecimalStr(Text, &End, Value) == EFI_SUCCESS && End != nullptr && *End == 0;
}

BOOLEAN WantsLoadOptions(const EFI_SHELL_PARAMETERS_PROTOCOL *Parameters) {
  for (UINTN Index = 1; Index < Parameters->Argc && Parameters->Argv != nullptr; Index++) {
    if (Parameters->Argv[Index] != nullptr && StrCompare(Parameters->Argv[Index], u"-loadoptions") == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// The load options as text: only when they end with a terminator inside their size.
VOID PrintLoadOptions(EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
  if (EFI_ERROR(Status) || Loaded == nullptr) {
    ConsolePrint(u"LoadOptions: no loaded image (%r)\r\n", Status);
    return;
  }
  const CHAR16 *Options = (const CHAR16 *)Loaded->LoadOptions;
  UINTN Characters = Loaded->LoadOptionsSize / sizeof(CHAR16);
  BOOLEAN Terminated = FALSE;
  for (UINTN Index = 0; Options != nullptr && Index < Characters && !Terminated; Index++) {
    Terminated = Options[Index] == 0;
  }
  ConsolePrint(u"LoadOptions=%s\r\n", Terminated ? Options : u"(not a terminated text)");
  ConsolePrint(u"LoadOptionsSize=%d\r\n", (INT32)Loaded->LoadOptionsSize);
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
  if (WantsLoadOptions(Parameters)) {
    PrintLoadOptions(ImageHandle);
  }
  UINTN Value = 0;
  if (Parameters->Argc > 1 && Parameters->Argv != nullptr &&
      ReadStatusArgument(Parameters->Argv[Parameters->Argc - 1], &Value)) {
    return (EFI_STATUS)Value;
  }
  return EFI_SUCCESS;
}
