// GUID to name and name to GUID over the dynamic, legacy and main rows, and the known-GUID list.
#include "library/debug/DebugLib.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "library/sort/SortLib.h"
#include "shell/core/handle-parsing/HandleParsing.h"

namespace {

// Translates between GUIDs and display names over three sets of rows: dynamic, legacy and main.
// Lookups by GUID try the dynamic rows first, so a registered row overrides a built-in one for
// both its name and its dump function, while lookups by name try them last. Rows hold string ids
// rather than text, so the public name functions call InitHandleParsingStrings before fetching any
// name. When searched by GUID, the built-in tables end at a row with a NULL Guid, whereas the
// dynamic list is bounded by its count.
const GUID_NAME_ENTRY *FindInTable(const GUID_NAME_ENTRY *Table, const EFI_GUID *Guid) {
  for (const GUID_NAME_ENTRY *Row = Table; Row->Guid != nullptr; Row++) {
    if (CompareGuid(Row->Guid, Guid)) {
      return Row;
    }
  }
  return nullptr;
}

// The row's name in Language; NULL when the package or the string is missing.
CHAR16 *RowName(const GUID_NAME_ENTRY *Row, const CHAR8 *Language) {
  if (mHandleParsingHiiHandle == nullptr || Row->StringId == 0) {
    return nullptr;
  }
  // The fetched string is a pool copy that the caller must free, as RowHasName does after
  // comparing.
  return HiiStringFetch(mHandleParsingHiiHandle, Row->StringId, Language);
}

BOOLEAN RowHasName(const GUID_NAME_ENTRY *Row, const CHAR16 *Name, const CHAR8 *Language) {
  CHAR16 *RowText = RowName(Row, Language);
  if (RowText == nullptr) {
    return FALSE;
  }
  // The comparison takes pointers to the string pointers, as a sort callback does, hence the two
  // addresses.
  BOOLEAN Same = CompareStrNoCase(&Name, &RowText) == 0;
  PoolFree(RowText);
  return Same;
}

const GUID_NAME_ENTRY *FindNameInRows(const GUID_NAME_ENTRY *Rows, UINTN Count, const CHAR16 *Name,
                                      const CHAR8 *Language) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (RowHasName(&Rows[Index], Name, Language)) {
      return &Rows[Index];
    }
  }
  return nullptr;
}

// Every counted row must have a Guid, so Count must leave out a table's end row. Returns the slot
// after the last one written, letting calls be chained: 3 rows copied from slot 0 make the next
// table start at slot 3.
EFI_GUID *CopyGuids(EFI_GUID *Slot, const GUID_NAME_ENTRY *Rows, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    GuidCopy(Slot++, Rows[Index].Guid);
  }
  return Slot;
}

}  // namespace

extern "C" {

const GUID_NAME_ENTRY *FindGuidNameEntry(const EFI_GUID *Guid) {
  ASSERT_NOT_NULL(Guid);
  if (Guid == nullptr) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < DynamicGuidNameCount; Index++) {
    if (CompareGuid(DynamicGuidNameList[Index].Guid, Guid)) {
      return &DynamicGuidNameList[Index];
    }
  }
  const GUID_NAME_ENTRY *Row = FindInTable(LegacyGuidNameTable, Guid);
  return Row != nullptr ? Row : FindInTable(GuidNameTable, Guid);
}

CHAR16 *GuidToNameString(const EFI_GUID *Guid, const CHAR8 *Language) {
  InitHandleParsingStrings();
  const GUID_NAME_ENTRY *Row = FindGuidNameEntry(Guid);
  // NULL means either an unknown GUID or a known one whose string cannot be fetched.
  return Row != nullptr ? RowName(Row, Language) : nullptr;
}

// On success *Guid points at the GUID the row refers to, not at a copy, so the caller must not
// free it. When several rows share a name, the first one found wins.
EFI_STATUS NameStringToGuid(const CHAR16 *Name, const CHAR8 *Language, const EFI_GUID **Guid) {
  ASSERT_NOT_NULL(Guid);
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Guid = nullptr;
  InitHandleParsingStrings();
  if (Name == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Built-in names first, so a registered name never shadows one of them.
  const GUID_NAME_ENTRY *Row = FindNameInRows(LegacyGuidNameTable, GUID_NAME_LEGACY_ROWS, Name, Language);
  if (Row == nullptr) {
    Row = FindNameInRows(GuidNameTable, GUID_NAME_MAIN_ROWS, Name, Language);
  }
  if (Row == nullptr) {
    Row = FindNameInRows(DynamicGuidNameList, DynamicGuidNameCount, Name, Language);
  }
  if (Row == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Guid = Row->Guid;
  return EFI_SUCCESS;
}

CHAR16 *DumpProtocolInfo(EFI_HANDLE Handle, const EFI_GUID *Guid, BOOLEAN Verbose) {
  ASSERT_NOT_NULL(Handle);
  ASSERT_NOT_NULL(Guid);
  if (Handle == nullptr || Guid == nullptr) {
    return nullptr;
  }
  const GUID_NAME_ENTRY *Row = FindGuidNameEntry(Guid);
  // A row may carry a name without a dump function, so a known GUID can still give NULL here.
  if (Row == nullptr || Row->DumpInfo == nullptr) {
    return nullptr;
  }
  return Row->DumpInfo(Handle, Verbose);
}

EFI_STATUS CopyKnownGuids(EFI_GUID *GuidArray, UINTN *Count) {
  ASSERT_NOT_NULL(Count);
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Needed = GUID_NAME_LEGACY_ROWS + GUID_NAME_MAIN_ROWS + DynamicGuidNameCount;
  // Checked before GuidArray, so a caller can pass NULL with a zero count to learn the size. With
  // 2 legacy, 5 main and 1 dynamic rows, *Count becomes 8, and a second call with room for 8 does
  // the copy.
  if (*Count < Needed) {
    *Count = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  ASSERT_NOT_NULL(GuidArray);
  if (GuidArray == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_GUID *Slot = CopyGuids(GuidArray, LegacyGuidNameTable, GUID_NAME_LEGACY_ROWS);
  Slot = CopyGuids(Slot, GuidNameTable, GUID_NAME_MAIN_ROWS);
  CopyGuids(Slot, DynamicGuidNameList, DynamicGuidNameCount);
  return EFI_SUCCESS;
}

}  // extern "C"
