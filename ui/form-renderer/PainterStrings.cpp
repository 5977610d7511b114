// The string cache of the two built-in packages and the string fetch with its fallbacks.
#include "PainterStrings.h"

#include "DisplayStrings.h"
#include "FormPainterInternal.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"

// Keeps the texts of two string packages in arrays indexed by string id, so that drawing code can
// borrow them without a fetch. The cache functions fill the slots with pool strings that the
// arrays own, and the release functions free them; the package handles must be set before the
// filling. Lookups give "!" for an empty slot or an id past the array.
EFI_HII_HANDLE gHiiHandle = nullptr;
EFI_HII_HANDLE mCDLStringPackHandle = nullptr;
CHAR16 *gDisplayStrings[kDisplayStringCount] = {};
CHAR16 *gPainterStrings[kPainterStringCount] = {};

namespace {

constexpr CHAR16 kMissingString[] = u"!";

CHAR16 *FetchOrNull(EFI_STRING_ID Token, EFI_HII_HANDLE HiiHandle) {
  if (Token == 0 || HiiHandle == nullptr) {
    return nullptr;
  }
  return HiiStringFetch(HiiHandle, Token, nullptr);
}

VOID ReleaseCache(CHAR16 **Cache, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    FreeIfSet(Cache[Index]);
    // Clearing the slot lets a release run twice and makes later lookups fall back to "!" instead
    // of reading freed memory.
    Cache[Index] = nullptr;
  }
}

}  // namespace

CHAR16 *LibGetToken(EFI_STRING_ID Token, EFI_HII_HANDLE HiiHandle) {
  CHAR16 *String = FetchOrNull(Token, HiiHandle);
  return String != nullptr ? String : PoolCopyString(kMissingString);
}

// Tries the requested string, then the unknown-string text of the painter's own package, then a
// copy of "!". The caller owns the result.
CHAR16 *GetToken(EFI_STRING_ID Token, EFI_HII_HANDLE HiiHandle) {
  CHAR16 *String = FetchOrNull(Token, HiiHandle);
  if (String == nullptr) {
    String = FetchOrNull(STR_UNKNOWN_STRING, gHiiHandle);
  }
  return String != nullptr ? String : PoolCopyString(kMissingString);
}

VOID DisplayStringsCache() {
  for (EFI_STRING_ID Id = STR_ENTER_SELECT_ENTRY; Id <= STR_SAVE_OR_DISCARD_AND_EXIT; Id++) {
    gDisplayStrings[Id] = LibGetToken(Id, mCDLStringPackHandle);
  }
}

VOID DisplayStringsRelease() { ReleaseCache(gDisplayStrings, kDisplayStringCount); }

VOID PainterStringsCache() {
  for (EFI_STRING_ID Id = STR_UNKNOWN_STRING; Id <= STR_POPUP_INFO; Id++) {
    // These two slots stay null, so PainterString answers "!" for both ids.
    if (Id == STR_MORE_DOWN || Id == STR_MORE_UP) {
      continue;  // fetched when a help text pages
    }
    gPainterStrings[Id] = GetToken(Id, gHiiHandle);
  }
}

VOID PainterStringsRelease() { ReleaseCache(gPainterStrings, kPainterStringCount); }

const CHAR16 *DisplayString(EFI_STRING_ID Id) {
  return Id < kDisplayStringCount && gDisplayStrings[Id] != nullptr ? gDisplayStrings[Id] : kMissingString;
}

const CHAR16 *PainterString(EFI_STRING_ID Id) {
  return Id < kPainterStringCount && gPainterStrings[Id] != nullptr ? gPainterStrings[Id] : kMissingString;
}
