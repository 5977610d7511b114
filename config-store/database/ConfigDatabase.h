// The one reader of the configuration-token database (Guid/PcdDatabase.h), linked by both
// services: ConfigStoreEarly over its HOB, ConfigStoreLate over the PEI HOB and its own copy of
// the DXE image. A database is checked once (PcdCheckDatabase) before anything else reads it:
// every table, descriptor, name and variable record must lie inside it, so the operations below
// trust its offsets. Entries are 0-based; system token number = TokenBase + entry + 1.
//
//   PCD_DATABASE Db = {HobData, HobDataSize, 0};
//   if (EFI_ERROR (PcdCheckDatabase (&Db, FALSE))) { ... refuse it ... }
//   UINTN Token = PcdLookupExToken (&Db, &gKapuTokenSpaceGuid, 0x30006);
//   VOID *Value = PcdValueAddress (&Db, Token - 1, VpdBase);
#pragma once

#include "Guid/PcdDatabase.h"
#include "Pi/PiPcd.h"

struct PCD_DATABASE {
  UINT8 *Base;       // the header; for a working database Length + ZeroTailSize bytes
  UINTN Size;        // bytes available at Base
  UINT32 TokenBase;  // system token number of entry 0, minus 1 (0 in PEI, P for the DXE database)
  UINT32 MapBase;    // the TokenBase the ex-token map was written for (PcdExMapBase)
};

inline const PCD_DATABASE_HEADER *PcdHeader(const PCD_DATABASE *Db) {
  return reinterpret_cast<const PCD_DATABASE_HEADER *>(Db->Base);
}

extern "C" {

// Image (a section as read): signature, version, and Length and FullLength within Size. Working
// (the copy of Length bytes with its zero tail): Length + ZeroTailSize within Size, every
// table, descriptor, name and variable record inside it, and no value where a write could change
// a table, a record, a name or an offset word.
// EFI_INCOMPATIBLE_VERSION for a wrong signature or version, EFI_VOLUME_CORRUPTED otherwise.
EFI_STATUS PcdCheckDatabase(const PCD_DATABASE *Db, BOOLEAN Image);
// The TokenBase a database's ex-token map was written for: the DXE map holds system numbers of
// the PEI database the image was built with, which may not be the one at hand (none at all, say).
// TokenBase when the map is empty or cannot be read.
UINT32 PcdExMapBase(const PCD_DATABASE *Db);
// The first database bytes a working copy needs: Length + ZeroTailSize (0 when they overflow).
UINTN PcdWorkingSize(const VOID *Header);

UINT32 PcdDescriptor(const PCD_DATABASE *Db, UINTN Entry);
EFI_PCD_TYPE PcdTypeOfDescriptor(UINT32 Descriptor);
UINTN PcdNonExCount(const PCD_DATABASE *Db);
// 2 x the pointer tokens before Entry.
UINTN PcdSizeTableIndex(const PCD_DATABASE *Db, UINTN Entry);
// Current size (a VPD token: the maximum); MaxSize receives the maximum.
UINTN PcdGetPointerTokenSize(const PCD_DATABASE *Db, UINTN Entry, UINTN *MaxSize);
// FALSE for a VPD token, or with the maximum written to *Size when it is exceeded.
BOOLEAN PcdSetPointerTokenSize(PCD_DATABASE *Db, UINTN Entry, UINTN *Size);
// The size bits, or a pointer token's current size.
UINTN PcdTokenSize(const PCD_DATABASE *Db, UINTN Entry);

// TRUE when Guid is in the GUID table.
BOOLEAN PcdKnownGuid(const PCD_DATABASE *Db, const EFI_GUID *Guid);
// The system token number of (Guid, ExNumber), 0 when the database has no such token.
UINTN PcdLookupExToken(const PCD_DATABASE *Db, const EFI_GUID *Guid, UINTN ExNumber);

// The value of a data, string or VPD token (VPD: VpdBase + its word); NULL for the variable
// types, which the services read themselves (PcdVariableRecord, PcdCopyVariableValue).
VOID *PcdValueAddress(const PCD_DATABASE *Db, UINTN Entry, UINT64 VpdBase);
// A variable-type token's record: name, vendor GUID and default buffer; NULL for other types.
const PCD_VARIABLE_HEADER *PcdVariableRecord(const PCD_DATABASE *Db, UINTN Entry, const CHAR16 **Name,
                                             const EFI_GUID **VendorGuid, VOID **DefaultBuffer);
// The copy rule: when DataSize >= VariableOffset + RequestedSize, the value is copied from the
// variable data into the default buffer (a pointer token, RequestedSize 0: its maximum, cut to
// what the data holds). Returns the default buffer.
VOID *PcdCopyVariableValue(const PCD_DATABASE *Db, UINTN Entry, UINTN RequestedSize, const VOID *Data, UINTN DataSize);
// Stores a value of a data or string token: 1, 2, 4 or 8 bytes, or a pointer value after the size
// rule. EFI_INVALID_PARAMETER when a pointer value is too large (*Size then holds the maximum),
// EFI_NOT_FOUND for another size or storage type.
EFI_STATUS PcdStoreValue(PCD_DATABASE *Db, UINTN Entry, const VOID *Data, UINTN *Size, BOOLEAN Pointer);

// Enumeration over one database's ex-token map (the rules of GetNextToken with a GUID and of
// GetNextTokenSpace).
EFI_STATUS PcdNextExToken(const PCD_DATABASE *Db, const EFI_GUID *Guid, UINTN *ExNumber);
EFI_STATUS PcdNextTokenSpace(const PCD_DATABASE *Db, const EFI_GUID **Guid);
// Appends to Spaces (room for Capacity) the token spaces of the map in first-appearance order,
// skipping those already among the first *Count; *Count grows.
VOID PcdDistinctTokenSpaces(const PCD_DATABASE *Db, const EFI_GUID **Spaces, UINTN Capacity, UINTN *Count);

// Token information: size, type and full name of an entry; with a GUID, through the map (ex
// number 0: the space's name). The caller frees PcdName.
VOID PcdFillTokenInfo(const PCD_DATABASE *Db, UINTN Entry, EFI_PCD_INFO *Info);
EFI_STATUS PcdExTokenInfo(const PCD_DATABASE *Db, const EFI_GUID *Guid, UINTN ExNumber, EFI_PCD_INFO *Info);
// A new pool string: the space name alone, or "Space.Token"; NULL without a name table.
CHAR8 *PcdBuildTokenName(BOOLEAN OnlySpace, const PCD_DATABASE *Db, UINTN Entry);

// Applies the first record of SkuId with base 0 found in Image[Start, End) to the working
// database. Records shorter than their header end the walk; a record whose patches leave the
// working database, or whose result no longer passes PcdCheckDatabase, is refused whole
// (EFI_VOLUME_CORRUPTED) and nothing changes. EFI_NOT_FOUND without a record.
EFI_STATUS PcdApplySkuDelta(PCD_DATABASE *Db, const UINT8 *Image, UINTN Start, UINTN End, UINT64 SkuId);
// TRUE when SkuId is in the SKU id table.
BOOLEAN PcdSkuIdKnown(const PCD_DATABASE *Db, UINT64 SkuId);

// The first 16-byte GUID equal to Guid in Buffer (4-byte aligned, Length a multiple of 16), or NULL.
const VOID *ScanGuidInBuffer(const VOID *Buffer, UINTN Length, const EFI_GUID *Guid);
// Appends Source to the ASCII string in Destination (DestMax bytes in all).
EFI_STATUS AsciiStrAppendSafe(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source);

}  // extern "C"
