// A driver's own name through its component name protocols, in the best language.
#include "Protocol/ComponentName.h"
#include "Uefi/GlobalVariable.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/handle-parsing/HandleParsing.h"

namespace {

// "PlatformLang" as a terminated string (variable data need not carry its terminator); NULL
// when it cannot be read.
CHAR8 *PlatformLanguage() {
  VOID *Value = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(VariableReadAlloc(u"PlatformLang", &gEfiGlobalVariableGuid, &Value, &Size))) {
    return nullptr;
  }
  // The extra byte makes room for a terminator: 5 bytes of en-US become a 6-byte buffer.
  CHAR8 *Terminated = (CHAR8 *)PoolReallocate(Size, Size + 1, Value);
  if (Terminated == nullptr) {
    // A failed reallocation leaves the old buffer allocated, so it is released here.
    PoolFree(Value);
  }
  return Terminated;
}

// Serves both component name protocols through the newer type, which works because the two share
// one member layout.
CHAR16 *NameThrough(EFI_HANDLE Handle, const EFI_GUID *Protocol, const CHAR8 *Language) {
  EFI_COMPONENT_NAME2_PROTOCOL *Names = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(Handle, Protocol, (VOID **)&Names, gImageHandle, nullptr,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      Names == nullptr) {
    return nullptr;
  }
  // Chosen from this driver's own list, since GetDriverName accepts only a language the driver
  // supports.
  CHAR8 *Best = GetDriverBestLanguage(Names->SupportedLanguages, Language);
  if (Best == nullptr) {
    return nullptr;
  }
  CHAR16 *Name = nullptr;
  EFI_STATUS Status = Names->GetDriverName(Names, Best, &Name);
  // Only the language string was allocated here; the name belongs to the driver and must not be
  // freed.
  PoolFree(Best);
  return EFI_ERROR(Status) ? nullptr : Name;
}

}  // namespace

extern "C" {

CHAR8 *GetDriverBestLanguage(const CHAR8 *SupportedLanguages, const CHAR8 *Language) {
  if (SupportedLanguages == nullptr) {
    return nullptr;
  }
  CHAR8 *Platform = PlatformLanguage();
  // Candidates go in order of preference: the caller's language, the platform's, then the driver's
  // own list. NULL ends the arguments, so a missing candidate is replaced rather than passed as
  // NULL, which would cut off those after it.
  CHAR8 *Best = PickBestLanguage(SupportedLanguages, FALSE, Language != nullptr ? Language : "",
                                 Platform != nullptr ? Platform : "", SupportedLanguages, nullptr);
  if (Platform != nullptr) {
    PoolFree(Platform);
  }
  return Best;
}

CHAR16 *DriverNameOfHandle(EFI_HANDLE Handle, const CHAR8 *Language) {
  CHAR16 *Name = NameThrough(Handle, &gEfiComponentName2ProtocolGuid, Language);
  // The older protocol is asked whenever the newer one gives no name, whether it is absent, has no
  // matching language or returns an error.
  return Name != nullptr ? Name : NameThrough(Handle, &gEfiComponentNameProtocolGuid, Language);
}

}  // extern "C"
