// HII string: strings of a package list by language, new strings, changed strings, languages.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/host/hii/HiiRecords.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost {

namespace {

// Without a semicolon, find gives npos and substr keeps the whole text; "de-DE;de-AT;de-CH" gives
// "de-DE".
std::string FirstLanguage(const std::string &Languages) { return Languages.substr(0, Languages.find(';')); }

// Case is ignored, so "EN-us" finds a package marked "en-US".
bool SameLanguage(const std::string &A, const char *B) {
  std::string Other(B);
  if (A.size() != Other.size()) return false;
  for (size_t I = 0; I < A.size(); I++) {
    // The cast keeps bytes above 0x7F from reaching tolower as negative values, for which its
    // behaviour is undefined.
    if (std::tolower(uint8_t(A[I])) != std::tolower(uint8_t(Other[I]))) return false;
  }
  return true;
}

// Looks at the primary language of each package: "fr-FR;fr" is found by "fr-FR" but not by "fr".
// The result points into L.Strings and is null when nothing matches.
StringPackage *FindLanguage(PackageList &L, const char *Language) {
  for (StringPackage &S : L.Strings) {
    if (SameLanguage(FirstLanguage(S.Language), Language)) return &S;
  }
  return nullptr;
}

// The new id is one above the highest LastId among all languages of the list. With LastId 3 in
// en-US and 1 in de-DE, a new German string gets 4. LanguageName matters only when Language has no
// package yet, and FontInfo is ignored.
EFI_STATUS EFIAPI NewString(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE Handle, EFI_STRING_ID *StringId,
                            const CHAR8 *Language, const CHAR16 *LanguageName, const EFI_STRING String,
                            const EFI_FONT_INFO *FontInfo) {
  if (!This || !StringId || !Language || !String) return EFI_INVALID_PARAMETER;
  PackageList *L = FindPackageList(Handle);
  if (!L) return EFI_NOT_FOUND;
  uint16_t Last = 0;
  for (const StringPackage &S : L->Strings) Last = std::max(Last, S.LastId);
  // Adding one to 0xFFFF would wrap to id 0, which GetString and SetString refuse.
  if (Last == 0xFFFF) return EFI_OUT_OF_RESOURCES;
  uint16_t Id = uint16_t(Last + 1);
  StringPackage *Target = FindLanguage(*L, Language);
  if (!Target) {
    L->Strings.emplace_back();
    Target = &L->Strings.back();
    Target->Language = Language;
    if (LanguageName) {
      // The language's own name takes the new id, the string the one after it.
      Target->Strings[Id] = std::u16string(devices::View16(LanguageName));
      Target->LanguageName = Id;
      if (Id == 0xFFFF) return EFI_OUT_OF_RESOURCES;
      Id++;
    }
  }
  Target->Strings[Id] = std::u16string(devices::View16(String));
  // The id is reserved in every language of the list.
  for (StringPackage &S : L->Strings) S.LastId = Id;
  *StringId = Id;
  return EFI_SUCCESS;
}

// StringSize counts bytes including the terminator, so "Hello" needs (5 + 1) * 2 = 12. A null
// String is accepted with size 0, which is how a caller learns the size. The language is checked
// before the id, and the two failures give different errors.
EFI_STATUS EFIAPI GetString(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language, EFI_HII_HANDLE Handle,
                            EFI_STRING_ID StringId, EFI_STRING String, UINTN *StringSize, EFI_FONT_INFO **FontInfo) {
  if (!This || !Language || !StringSize || StringId == 0 || (*StringSize && !String)) return EFI_INVALID_PARAMETER;
  PackageList *L = FindPackageList(Handle);
  if (!L) return EFI_NOT_FOUND;
  StringPackage *S = FindLanguage(*L, Language);
  if (!S) return EFI_INVALID_LANGUAGE;
  auto Found = S->Strings.find(StringId);
  if (Found == S->Strings.end()) return EFI_NOT_FOUND;
  UINTN Needed = (Found->second.size() + 1) * sizeof(CHAR16);
  if (*StringSize < Needed) {
    *StringSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(String, Found->second.c_str(), Needed);
  *StringSize = Needed;
  if (FontInfo) *FontInfo = nullptr;  // fonts are not kept
  return EFI_SUCCESS;
}

// Changes the text in one language and leaves the others as they are. A missing language gives
// EFI_NOT_FOUND here, where GetString gives EFI_INVALID_LANGUAGE.
EFI_STATUS EFIAPI SetString(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE Handle, EFI_STRING_ID StringId,
                            const CHAR8 *Language, const EFI_STRING String, const EFI_FONT_INFO *FontInfo) {
  if (!This || !Language || !String || StringId == 0) return EFI_INVALID_PARAMETER;
  PackageList *L = FindPackageList(Handle);
  if (!L) return EFI_NOT_FOUND;
  StringPackage *S = FindLanguage(*L, Language);
  // The bound is LastId, not presence in Strings, so an id that was skipped, or reserved by
  // NewString for another language, can be filled in here.
  if (!S || StringId > S->LastId) return EFI_NOT_FOUND;
  S->Strings[StringId] = std::u16string(devices::View16(String));
  return EFI_SUCCESS;
}

// The size test comes before the null test, so a null Buffer with size 0 gets the needed size
// back. Even an empty text needs one byte for its terminator.
EFI_STATUS GiveAscii(const std::string &Text, CHAR8 *Buffer, UINTN *Size) {
  if (*Size < Text.size() + 1) {
    *Size = Text.size() + 1;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!Buffer) return EFI_INVALID_PARAMETER;
  std::memcpy(Buffer, Text.c_str(), Text.size() + 1);
  *Size = Text.size() + 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetLanguages(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE Handle, CHAR8 *Languages,
                               UINTN *LanguagesSize) {
  if (!This || !LanguagesSize || (*LanguagesSize && !Languages)) return EFI_INVALID_PARAMETER;
  PackageList *L = FindPackageList(Handle);
  if (!L) return EFI_NOT_FOUND;
  std::string All;
  // Secondary languages are left out: packages "en-US" and "de-DE;de-AT" give "en-US;de-DE".
  for (const StringPackage &S : L->Strings) All += (All.empty() ? "" : ";") + FirstLanguage(S.Language);
  return GiveAscii(All, Languages, LanguagesSize);
}

EFI_STATUS EFIAPI GetSecondaryLanguages(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE Handle,
                                        const CHAR8 *Primary, CHAR8 *Secondary, UINTN *SecondarySize) {
  if (!This || !Primary || !SecondarySize || (*SecondarySize && !Secondary)) return EFI_INVALID_PARAMETER;
  PackageList *L = FindPackageList(Handle);
  if (!L) return EFI_NOT_FOUND;
  StringPackage *S = FindLanguage(*L, Primary);
  if (!S) return EFI_INVALID_LANGUAGE;
  size_t Split = S->Language.find(';');
  // A package without secondary languages is no error: it yields an empty string, which takes one
  // byte.
  return GiveAscii(Split == std::string::npos ? std::string() : S->Language.substr(Split + 1), Secondary,
                   SecondarySize);
}

// The initializer is positional, so the functions must stay in the member order of
// EFI_HII_STRING_PROTOCOL.
EFI_HII_STRING_PROTOCOL mString = {NewString, GetString, SetString, GetLanguages, GetSecondaryLanguages};

}  // namespace

EFI_HII_STRING_PROTOCOL *HiiStringInterface() { return &mString; }

}  // namespace kapuhost
