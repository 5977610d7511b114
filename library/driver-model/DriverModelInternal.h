// Private to library/driver-model: the name tables and the service-binding member functions.
#pragma once

#include "library/driver-model/DriverModelLib.h"

extern "C" {

// TRUE for a table of at least one entry where every entry has a language and every ISO 639-2
// code is three characters and every RFC 4646 code is non-empty and free of ';'.
BOOLEAN NameTableValid(const EFI_NAME_TABLE_ENTRY *Table);
// A new pool string of the table's codes of one kind, as SupportedLanguages writes them: run-on
// ISO 639-2 codes ("engfra") or ';'-separated RFC 4646 ones ("en;fr"). NULL when memory runs out.
CHAR8 *NameTableLanguages(const EFI_NAME_TABLE_ENTRY *Table, BOOLEAN Iso639);
// The name for Language in the table, or NULL.
const CHAR16 *NameTableLookup(const EFI_NAME_TABLE_ENTRY *Table, const CHAR8 *Language, BOOLEAN Iso639);

// Fills the two component-name records of Driver, taking the language strings.
VOID ComponentNamesFill(EFI_DRIVER_INSTANCE *Driver, CHAR8 *Iso639Languages, CHAR8 *Rfc4646Languages);

// TRUE when Handle is a handle of the protocol database.
BOOLEAN HandleIsValid(EFI_HANDLE Handle);

// The service-binding members every EFI_CHILD_SERVICE carries.
EFI_STATUS EFIAPI ChildServiceCreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle);
EFI_STATUS EFIAPI ChildServiceDestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle);

}  // extern "C"
