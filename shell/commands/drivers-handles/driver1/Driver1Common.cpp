// The Driver1 group's strings and manual file, and the pieces its commands share.
#include "shell/commands/drivers-handles/driver1/Driver1Common.h"

#include "Driver1Strings.h"
#include "Protocol/ComponentName.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/Shell.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/drivers-handles/driver1/Driver1Commands.h"
#include "shell/commands/drivers-handles/handle-parsing/ProtocolDumpers.h"
#include "shell/core/handle-parsing/HandleParsing.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" {

// Turns handle words, the -l option and driver handles into values the group's commands work with,
// and holds the string package handle behind their messages. The lookups ask gBS or the bound
// shell protocol and keep no state between calls. Failure shows as a null pointer, FALSE or an
// error status. A name, path text or language handed back is pool memory that the caller frees.
constinit EFI_HII_HANDLE gShellDriver1HiiHandle = nullptr;

const CHAR16 *EFIAPI GetDriver1ManFileName() { return u"Driver1Commands"; }

}  // extern "C"

namespace {
// dh and unload show the protocol dumps: naming the table links every dumper into the image.
[[gnu::used]] constinit const DUMP_PROTOCOL_INFO *const *const mLinkedDumpers = gProtocolDumpers;
}  // namespace

// Takes the address of the package handle, not its value: a constant initializer could only
// capture the null it starts with, while the address follows later changes.
constinit const SHELL_COMMAND_STRINGS gShellDriver1Strings = {Driver1Strings, &gShellDriver1HiiHandle, STR_GEN_PROBLEM,
                                                              STR_GEN_TOO_MANY, STR_GEN_TOO_FEW};

SHELL_STATUS Driver1ResultOf(EFI_STATUS Status) {
  if (!EFI_ERROR(Status)) {
    return SHELL_SUCCESS;
  }
  if (Status == EFI_SECURITY_VIOLATION) {
    return SHELL_SECURITY_VIOLATION;
  }
  if (Status == EFI_INVALID_PARAMETER) {
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_NOT_FOUND;
}

// Sets *Number to 0 before parsing, so the caller may read it whatever the outcome. A null result
// with a nonzero *Number means the number was read but names no live handle. The word 1A gives 26,
// which is then looked up as a handle index.
EFI_HANDLE Driver1HandleOfWord(const CHAR16 *Word, UINT64 *Number) {
  UINT64 Value = 0;
  if (Number != nullptr) {
    *Number = 0;
  }
  if (Word == nullptr || EFI_ERROR(ShellLibStrToUint64(Word, &Value, TRUE, FALSE))) {
    return nullptr;
  }
  if (Number != nullptr) {
    *Number = Value;
  }
  return HandleFromIndex((UINTN)Value);
}

BOOLEAN Driver1LanguageOption(const SHELL_ARG_PACKAGE *Package, const CHAR16 *CommandName, CHAR8 **Language) {
  *Language = nullptr;
  if (!ShellLibArgFlag(Package, u"-l")) {
    return TRUE;
  }
  const CHAR16 *Value = ShellLibArgValue(Package, u"-l");
  if (Value == nullptr) {
    CmdLibPrint(STR_GEN_NO_VALUE, CommandName, u"-l");
    return FALSE;
  }
  const UINTN Length = StrLen(Value);
  CHAR8 *Ascii = (CHAR8 *)PoolAllocate(Length + 1);
  // Running out of pool does not stop the command: it goes on with a null language, just as
  // without -l.
  if (Ascii == nullptr) {
    return TRUE;
  }
  // One character becomes exactly one byte, so Length + 1 bytes suffice: "en" takes 3. Characters
  // from 0x80 up have no ASCII form and turn into '?'.
  for (UINTN Index = 0; Index < Length; Index++) {
    Ascii[Index] = Value[Index] < 0x80 ? (CHAR8)Value[Index] : '?';
  }
  Ascii[Length] = '\0';
  *Language = Ascii;
  return TRUE;
}

CHAR16 *Driver1DeviceName(EFI_HANDLE Handle, UINT32 Flags, const CHAR8 *Language) {
  CHAR16 *Name = nullptr;
  if (BoundShellProtocol == nullptr ||
      EFI_ERROR(BoundShellProtocol->GetDeviceName(Handle, Flags, (CHAR8 *)Language, &Name))) {
    return nullptr;
  }
  return Name;
}

BOOLEAN Driver1HasProtocol(EFI_HANDLE Handle, const EFI_GUID *Guid) {
  return !EFI_ERROR(gBS->OpenProtocol(Handle, Guid, nullptr, gImageHandle, nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL));
}

EFI_STATUS GetDriverNameText(EFI_HANDLE Handle, const CHAR8 *Language, CHAR16 **Name) {
  *Name = nullptr;
  EFI_COMPONENT_NAME2_PROTOCOL *Names = nullptr;
  // Both component name protocols share one structure layout and differ in their language code
  // format, so one pointer type serves the first try and the fallback.
  EFI_STATUS Status = gBS->OpenProtocol(Handle, &gEfiComponentName2ProtocolGuid, (VOID **)&Names, gImageHandle, nullptr,
                                        EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status) || Names == nullptr) {
    Status = gBS->OpenProtocol(Handle, &gEfiComponentNameProtocolGuid, (VOID **)&Names, gImageHandle, nullptr,
                               EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  }
  if (EFI_ERROR(Status) || Names == nullptr) {
    return EFI_NOT_FOUND;
  }
  CHAR8 *Best = GetDriverBestLanguage(Names->SupportedLanguages, Language);
  CHAR16 *DriverName = nullptr;
  Status = Names->GetDriverName(Names, Best, &DriverName);
  // Best is freed before the status is looked at, so the error returns below need no cleanup.
  if (Best != nullptr) {
    PoolFree(Best);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (DriverName == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Name = (CHAR16 *)PoolAllocateCopy(StrSize(DriverName), DriverName);
  // The driver keeps its own string; the caller gets a copy to free.
  return *Name != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS GetDriverImagePathText(EFI_HANDLE Handle, CHAR16 **Name) {
  *Name = nullptr;
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // FilePath holds the file part alone, so the text does not show which device the image came
  // from.
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol(Handle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image, gImageHandle, nullptr,
                                        EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Name = DevicePathToTextAlloc(Image->FilePath, TRUE, TRUE);
  return *Name != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

UINTN Driver1CountHandles(const EFI_HANDLE *Handles) {
  UINTN Count = 0;
  while (Handles != nullptr && Handles[Count] != nullptr) {
    Count++;
  }
  return Count;
}
