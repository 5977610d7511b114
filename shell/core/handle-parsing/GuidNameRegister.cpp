// Names registered at run time: a new string of the handle-parsing package and a dynamic row.
#include "library/debug/DebugLib.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/handle-parsing/HandleParsing.h"

namespace {

constexpr CHAR8 PLATFORM_LANGUAGE_PREFIX[] = "x-UEFI";

BOOLEAN IsPlatformLanguage(const CHAR8 *Language, UINTN Length) {
  UINTN PrefixLength = sizeof(PLATFORM_LANGUAGE_PREFIX) - 1;
  return Length >= PrefixLength && AsciiStrnCompare(Language, PLATFORM_LANGUAGE_PREFIX, PrefixLength) == 0;
}

// Name as one string id in every language of the package (but the platform's "x-UEFI" ones):
// created in the first, set in the others. 0 when the string cannot be made.
EFI_STRING_ID NewNameString(const CHAR16 *Name) {
  if (mHandleParsingHiiHandle == nullptr || gHiiString == nullptr) {
    return 0;
  }
  CHAR8 *Languages = HiiLanguagesOfHandle(mHandleParsingHiiHandle);
  if (Languages == nullptr) {
    return 0;
  }
  EFI_STRING_ID Id = 0;
  BOOLEAN Failed = FALSE;
  CHAR8 *Language = Languages;
  while (*Language != 0 && !Failed) {
    CHAR8 *End = Language;
    while (*End != 0 && *End != ';') {
      End++;
    }
    BOOLEAN Last = *End == 0;
    *End = 0;
    if (!IsPlatformLanguage(Language, (UINTN)(End - Language))) {
      EFI_STATUS Status =
          Id == 0 ? gHiiString->NewString(gHiiString, mHandleParsingHiiHandle, &Id, Language, nullptr, (EFI_STRING)Name,
                                          nullptr)
                  : gHiiString->SetString(gHiiString, mHandleParsingHiiHandle, Id, Language, (EFI_STRING)Name, nullptr);
      Failed = EFI_ERROR(Status);
    }
    Language = Last ? End : End + 1;
  }
  PoolFree(Languages);
  return Failed ? 0 : Id;
}

}  // namespace

extern "C" {

constinit GUID_NAME_ENTRY *DynamicGuidNameList = nullptr;
constinit UINTN DynamicGuidNameCount = 0;

EFI_STATUS AddGuidName(const EFI_GUID *Guid, const CHAR16 *Name) {
  InitHandleParsingStrings();
  if (Guid == nullptr || Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (FindGuidNameEntry(Guid) != nullptr) {
    return EFI_ACCESS_DENIED;  // names of known GUIDs are never replaced
  }
  EFI_STRING_ID Id = NewNameString(Name);
  if (Id == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_GUID *OwnGuid = (EFI_GUID *)PoolAllocateCopy(sizeof(EFI_GUID), Guid);
  if (OwnGuid == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A failed reallocation keeps the rows registered so far.
  GUID_NAME_ENTRY *Grown =
      (GUID_NAME_ENTRY *)PoolReallocate(DynamicGuidNameCount * sizeof(GUID_NAME_ENTRY),
                                        (DynamicGuidNameCount + 1) * sizeof(GUID_NAME_ENTRY), DynamicGuidNameList);
  if (Grown == nullptr) {
    PoolFree(OwnGuid);
    return EFI_OUT_OF_RESOURCES;
  }
  DynamicGuidNameList = Grown;
  DynamicGuidNameList[DynamicGuidNameCount] = GUID_NAME_ENTRY{Id, OwnGuid, nullptr};
  DynamicGuidNameCount++;
  return EFI_SUCCESS;
}

}  // extern "C"
