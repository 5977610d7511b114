// Reading a package list's languages and one of its strings in the best language.
#include "Uefi/GlobalVariable.h"
#include "library/debug/DebugLib.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

namespace {

// The protocol answers a size query, then fills a buffer of that size. Terminator bytes
// beyond the reported size are added, so a reply that fills the buffer completely is still a
// terminated string.
constexpr UINTN TERMINATOR_ROOM = sizeof(CHAR16);

BOOLEAN HiiStringReady() {
  ASSERT_NOT_NULL(gHiiString);  // UefiLibConstructor() not called or it found nothing
  return gHiiString != nullptr;
}

// "PlatformLang" as a terminated ASCII string; NULL when it cannot be read.
CHAR8 *PlatformLanguage() {
  VOID *Value = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(VariableReadAlloc(u"PlatformLang", &gEfiGlobalVariableGuid, &Value, &Size))) {
    return nullptr;
  }
  if (Size == 0 || ((CHAR8 *)Value)[Size - 1] != 0) {
    // Variable data is not trusted to carry its terminator.
    VOID *Terminated = PoolReallocate(Size, Size + 1, Value);
    if (Terminated == nullptr) {
      PoolFree(Value);
    }
    Value = Terminated;
  }
  return (CHAR8 *)Value;
}

}  // namespace

extern "C" {

CHAR8 *HiiLanguagesOfHandle(EFI_HII_HANDLE HiiHandle) {
  ASSERT_NOT_NULL(HiiHandle);
  if (HiiHandle == nullptr || !HiiStringReady()) {
    return nullptr;
  }
  UINTN Size = 0;
  EFI_STATUS Status = gHiiString->GetLanguages(gHiiString, HiiHandle, nullptr, &Size);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  CHAR8 *Languages = (CHAR8 *)PoolAllocateZeroed(Size + TERMINATOR_ROOM);
  if (Languages == nullptr) {
    return nullptr;
  }
  Status = gHiiString->GetLanguages(gHiiString, HiiHandle, Languages, &Size);
  if (EFI_ERROR(Status)) {
    PoolFree(Languages);
    return nullptr;
  }
  return Languages;
}

CHAR16 *HiiStringFetch(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language) {
  ASSERT_NOT_NULL(HiiHandle);
  ASSERT(StringId != 0);
  if (HiiHandle == nullptr || StringId == 0) {
    return nullptr;
  }
  CHAR8 *Supported = HiiLanguagesOfHandle(HiiHandle);
  if (Supported == nullptr) {
    return nullptr;
  }
  CHAR8 *PlatformLang = PlatformLanguage();
  // The caller's language, then the platform's, then the package list's first.
  CHAR8 *Best = PickBestLanguage(Supported, FALSE, Language != nullptr ? Language : "",
                                 PlatformLang != nullptr ? PlatformLang : "", Supported, nullptr);
  CHAR16 *String = nullptr;
  if (Best != nullptr) {
    UINTN Size = 0;
    EFI_STATUS Status = gHiiString->GetString(gHiiString, Best, HiiHandle, StringId, nullptr, &Size, nullptr);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      String = (CHAR16 *)PoolAllocateZeroed(ALIGN_VALUE(Size, sizeof(CHAR16)) + TERMINATOR_ROOM);
      if (String != nullptr) {
        Status = gHiiString->GetString(gHiiString, Best, HiiHandle, StringId, String, &Size, nullptr);
        if (EFI_ERROR(Status)) {
          PoolFree(String);
          String = nullptr;
        }
      }
    }
  }
  PoolFree(Supported);
  if (PlatformLang != nullptr) {
    PoolFree(PlatformLang);
  }
  if (Best != nullptr) {
    PoolFree(Best);
  }
  return String;
}

}  // extern "C"
