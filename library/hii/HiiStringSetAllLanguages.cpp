// Setting one string in every language of a package list.
#include "library/debug/DebugLib.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"

namespace {

constexpr CHAR8 kPlatformPrefix[] = "x-UEFI";

BOOLEAN IsPlatformLanguage(const CHAR8 *Language) {
  // Compares the 6 characters without the NUL, so "x-UEFI-ns" and every other tag with this prefix
  // match.
  return AsciiStrnCompare(Language, kPlatformPrefix, sizeof(kPlatformPrefix) - 1) == 0;
}

}  // namespace

extern "C" EFI_STRING_ID HiiStringSetAllLanguages(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId,
                                                  const CHAR16 *String) {
  ASSERT_NOT_NULL(HiiHandle);
  ASSERT_NOT_NULL(String);
  if (HiiHandle == nullptr || String == nullptr || gHiiString == nullptr) {
    return 0;
  }
  CHAR8 *Languages = HiiLanguagesOfHandle(HiiHandle);
  if (Languages == nullptr) {
    return 0;
  }
  EFI_STATUS Status = EFI_NOT_FOUND;  // no language tried
  CHAR8 *Next = Languages;
  while (*Next != 0) {
    CHAR8 *Language = Next;
    while (*Next != 0 && *Next != ';') {
      Next++;
    }
    // The list is cut up in place, which the helper may do because the copy is its own.
    if (*Next == ';') {
      *Next++ = 0;
    }
    if (*Language == 0 || IsPlatformLanguage(Language)) {
      continue;
    }
    // NewString stores the new id in StringId, so the languages after the first take the SetString
    // branch and share that id.
    if (StringId == 0) {
      Status = gHiiString->NewString(gHiiString, HiiHandle, &StringId, Language, nullptr, (EFI_STRING)String, nullptr);
    } else {
      Status = gHiiString->SetString(gHiiString, HiiHandle, StringId, Language, (EFI_STRING)String, nullptr);
    }
    // Languages done before the failure keep the new text, though the caller gets 0.
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  PoolFree(Languages);
  return EFI_ERROR(Status) ? 0 : StringId;
}
