// The two SMBIOS entry points of a table.
#include "library/tables/TablesLib.h"

namespace {

// Works byte by byte through the structure, padding and reserved fields included, and does nothing
// when Size is 0.
VOID ZeroBytes(VOID *Data, UINTN Size) {
  UINT8 *Bytes = static_cast<UINT8 *>(Data);
  for (UINTN Index = 0; Index < Size; Index++) {
    Bytes[Index] = 0;
  }
}

// Copies the characters but not the terminating NUL, so "_SM_" fills exactly its four-byte anchor
// without touching the field behind it. The destination must have room for the whole text, as no
// limit is checked.
VOID CopyText(UINT8 *Destination, const char *Text) {
  while (*Text != 0) {
    *Destination++ = static_cast<UINT8>(*Text++);
  }
}

// BCD of the version when both parts fit one digit, else 0 (the field is then not used).
UINT8 BcdRevision(UINT8 Major, UINT8 Minor) {
  // Version 3.2 gives 3 << 4 | 2 = 0x32, while 2.10 gives 0 because 10 does not fit one decimal
  // digit.
  return Major < 10 && Minor < 10 ? static_cast<UINT8>(Major << 4 | Minor) : 0;
}

}  // namespace

extern "C" {

VOID SmbiosFillEntryPoint(SMBIOS_TABLE_ENTRY_POINT *EntryPoint, UINT8 Major, UINT8 Minor, UINT32 TableAddress,
                          UINT16 TableLength, UINT16 StructureCount, UINT16 MaxStructureSize) {
  // Fields not assigned below must still hold known bytes, since both checksums count them.
  ZeroBytes(EntryPoint, sizeof(*EntryPoint));
  CopyText(EntryPoint->AnchorString, "_SM_");
  EntryPoint->EntryPointLength = sizeof(*EntryPoint);
  EntryPoint->MajorVersion = Major;
  EntryPoint->MinorVersion = Minor;
  EntryPoint->MaxStructureSize = MaxStructureSize;
  CopyText(EntryPoint->IntermediateAnchorString, "_DMI_");
  EntryPoint->TableLength = TableLength;
  EntryPoint->TableAddress = TableAddress;
  EntryPoint->NumberOfSmbiosStructures = StructureCount;
  EntryPoint->SmbiosBcdRevision = BcdRevision(Major, Minor);
  // The intermediate part first: the whole-entry checksum covers it.
  const UINTN Intermediate = offsetof(SMBIOS_TABLE_ENTRY_POINT, IntermediateAnchorString);
  // The checksum offset is relative to the pointer passed, not to the entry point, hence the
  // subtraction on both arguments.
  TableSetChecksum(EntryPoint->IntermediateAnchorString, sizeof(*EntryPoint) - Intermediate,
                   offsetof(SMBIOS_TABLE_ENTRY_POINT, IntermediateChecksum) - Intermediate);
  // This must stay the last write: a field changed afterwards would spoil the sum.
  TableSetChecksum(EntryPoint, sizeof(*EntryPoint), offsetof(SMBIOS_TABLE_ENTRY_POINT, EntryPointStructureChecksum));
}

VOID SmbiosFillEntryPoint3(SMBIOS_TABLE_3_0_ENTRY_POINT *EntryPoint, UINT8 Major, UINT8 Minor, UINT8 DocRev,
                           UINT64 TableAddress, UINT32 TableMaximumSize) {
  ZeroBytes(EntryPoint, sizeof(*EntryPoint));
  CopyText(EntryPoint->AnchorString, "_SM3_");
  EntryPoint->EntryPointLength = sizeof(*EntryPoint);
  EntryPoint->MajorVersion = Major;
  EntryPoint->MinorVersion = Minor;
  EntryPoint->DocRev = DocRev;
  EntryPoint->EntryPointRevision = 1;
  EntryPoint->TableMaximumSize = TableMaximumSize;
  EntryPoint->TableAddress = TableAddress;
  // One checksum covers this whole form, so it also comes after every field is set.
  TableSetChecksum(EntryPoint, sizeof(*EntryPoint),
                   offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, EntryPointStructureChecksum));
}

}  // extern "C"
