// Name tables: their checks, the SupportedLanguages strings built from them, and the lookup of one
// language.
#include "library/driver-model/DriverModelInternal.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"

namespace {

// Checks language tables, joins their codes into one string and finds the name that belongs to a
// code. A table ends at the entry whose Name is NULL, and an entry may carry a three-letter code,
// an RFC 4646 code or both. The Iso639 flag selects which of the two a call works with, and
// entries lacking that code are passed over. NameTableLanguages expects a table that
// NameTableValid would accept, as it tests neither the pointer nor the codes.
constexpr UINTN ISO639_CODE_LENGTH = 3;

const CHAR8 *CodeOf(const EFI_NAME_TABLE_ENTRY *Entry, BOOLEAN Iso639) {
  return Iso639 ? Entry->Iso639Language : Entry->Rfc4646Language;
}

BOOLEAN RfcCodeValid(const CHAR8 *Code) {
  if (*Code == 0) {
    return FALSE;
  }
  for (; *Code != 0; Code++) {
    // A semicolon separates the codes of the joined list, so a code containing one would read as
    // two.
    if (*Code == ';') {
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace

extern "C" {

BOOLEAN NameTableValid(const EFI_NAME_TABLE_ENTRY *Table) {
  if (Table == nullptr || Table->Name == nullptr) {
    return FALSE;
  }
  for (const EFI_NAME_TABLE_ENTRY *Entry = Table; Entry->Name != nullptr; Entry++) {
    if (Entry->Iso639Language == nullptr && Entry->Rfc4646Language == nullptr) {
      return FALSE;
    }
    // Looking at four characters is enough to tell a three-letter code from a longer one.
    if (Entry->Iso639Language != nullptr &&
        AsciiStrnLenS(Entry->Iso639Language, ISO639_CODE_LENGTH + 1) != ISO639_CODE_LENGTH) {
      return FALSE;
    }
    if (Entry->Rfc4646Language != nullptr && !RfcCodeValid(Entry->Rfc4646Language)) {
      return FALSE;
    }
  }
  return TRUE;
}

CHAR8 *NameTableLanguages(const EFI_NAME_TABLE_ENTRY *Table, BOOLEAN Iso639) {
  // Starts at 1 for the terminator. The codes "en" and "fr" give 1 + 3 + 3 = 7 bytes for "en;fr",
  // one more than needed, because each code is charged a separator; "eng" and "fra" give exactly 7
  // for "engfra".
  UINTN Size = 1;
  for (const EFI_NAME_TABLE_ENTRY *Entry = Table; Entry->Name != nullptr; Entry++) {
    if (CodeOf(Entry, Iso639) != nullptr) {
      Size += AsciiStrLength(CodeOf(Entry, Iso639)) + (Iso639 ? 0 : 1);
    }
  }
  CHAR8 *Languages = (CHAR8 *)PoolAllocateZeroed(Size);
  if (Languages == nullptr) {
    return nullptr;
  }
  UINTN Used = 0;
  for (const EFI_NAME_TABLE_ENTRY *Entry = Table; Entry->Name != nullptr; Entry++) {
    const CHAR8 *Code = CodeOf(Entry, Iso639);
    if (Code == nullptr) {
      continue;
    }
    if (!Iso639 && Used > 0) {
      Languages[Used++] = ';';
    }
    UINTN Length = AsciiStrLength(Code);
    MemCopy(Languages + Used, Code, Length);
    Used += Length;
  }
  return Languages;
}

const CHAR16 *NameTableLookup(const EFI_NAME_TABLE_ENTRY *Table, const CHAR8 *Language, BOOLEAN Iso639) {
  if (Table == nullptr || Language == nullptr) {
    return nullptr;
  }
  // A shorter request differs from every code at its terminator.
  UINTN Length = Iso639 ? ISO639_CODE_LENGTH : AsciiStrLength(Language);
  for (const EFI_NAME_TABLE_ENTRY *Entry = Table; Entry->Name != nullptr; Entry++) {
    const CHAR8 *Code = CodeOf(Entry, Iso639);
    // The length test makes the match exact: a request for "en" has Length 2, while "en-GB"
    // measures 3 within its bound and is passed over.
    if (Code != nullptr && AsciiStrnLenS(Code, Length + 1) == Length && AsciiStrnCompare(Code, Language, Length) == 0) {
      return Entry->Name;
    }
  }
  return nullptr;
}

}  // extern "C"
