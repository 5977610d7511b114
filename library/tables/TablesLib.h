// Byte checksums of firmware tables, the SMBIOS entry points filled for a table, a bounded walk
// over SMBIOS structures, and the memory-mapped event log a type-15 structure may point at.
// Freestanding: kapu-host, the table tools and images share it.
//
//   SMBIOS_TABLE_3_0_ENTRY_POINT Ep3;
//   SmbiosFillEntryPoint3 (&Ep3, 3, 2, 0, TableAddress, TableLength);   // checksum included
//
//   SMBIOS_TABLE_MEASURE Measure;
//   SmbiosMeasureTable (Table, Length, &Measure);   // never reads past Table + Length
//   UINTN Size = SmbiosStructureSize (Structure, Remaining);   // 0: damaged
//
//   TableSetChecksum (Header, Header->Length, OFFSET_OF (EFI_ACPI_DESCRIPTION_HEADER, Checksum));
#pragma once

#include "Protocol/Smbios.h"
#include "Uefi/UefiBaseType.h"

extern "C" {

// The sum of Size bytes, modulo 256 (0 for a table whose checksum is right).
UINT8 TableByteSum(const VOID *Data, UINTN Size);
// Stores at Data[ChecksumOffset] the byte that makes the Size bytes sum to zero.
VOID TableSetChecksum(VOID *Data, UINTN Size, UINTN ChecksumOffset);

// Both SMBIOS entry points, all fields and both checksums set. The 2.x one also carries the
// structure count and the largest structure's size (SmbiosMeasureTable gives both).
VOID SmbiosFillEntryPoint(SMBIOS_TABLE_ENTRY_POINT *EntryPoint, UINT8 Major, UINT8 Minor, UINT32 TableAddress,
                          UINT16 TableLength, UINT16 StructureCount, UINT16 MaxStructureSize);
VOID SmbiosFillEntryPoint3(SMBIOS_TABLE_3_0_ENTRY_POINT *EntryPoint, UINT8 Major, UINT8 Minor, UINT8 DocRev,
                           UINT64 TableAddress, UINT32 TableMaximumSize);

// Bytes of the structure at Structure (formatted part, its strings and the NUL that ends the
// set) when all of it lies in Remaining bytes; 0 for a damaged one: fewer than 4 bytes left, a
// Length below 4, a formatted part past the end, or no end of the string set.
UINTN SmbiosStructureSize(const VOID *Structure, UINTN Remaining);

// A walk over a table from its start: whole structures up to the first type 127 (included) or
// the first damaged one.
struct SMBIOS_TABLE_MEASURE {
  UINTN WalkedLength;       // bytes of the whole structures walked
  UINT16 Structures;        // structures walked, plus one when Damaged
  UINT16 MaxStructureSize;  // the largest of them (a damaged remainder counts whole)
  BOOLEAN EndOfTable;       // a type-127 structure ended the walk
  BOOLEAN Damaged;          // the walk stopped at bytes that are not a whole structure
};
VOID SmbiosMeasureTable(const VOID *Table, UINTN Length, SMBIOS_TABLE_MEASURE *Measure);

// A type-15 structure whose log is reached through a 32-bit memory address (access method 3):
// TRUE with the address, the log area's length and where the address field lies in the
// structure. FALSE for any other structure or one too short to hold those fields.
#define SMBIOS_LOG_ADDRESS_OFFSET 0x10
BOOLEAN SmbiosMemoryMappedLog(const VOID *Structure, UINTN Size, UINT32 *Address, UINT16 *AreaLength);

}  // extern "C"
