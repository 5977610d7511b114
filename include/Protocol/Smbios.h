// SMBIOS: the configuration-table GUIDs of the two entry points, their records, the structure
// header, and the SMBIOS protocol that lets images add, change, remove and walk structures.
#pragma once

#include "Uefi/UefiTables.h"

// Configuration-table entries: the 2.x entry point ("_SM_") and the 3.0 entry point ("_SM3_").
inline constexpr EFI_GUID gEfiSmbiosTableGuid = {
    0xEB9D2D31, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID gEfiSmbios3TableGuid = {
    0xF2FD1544, 0x9794, 0x4A2C, {0x99, 0x2E, 0xE5, 0xBB, 0xCF, 0x20, 0xE3, 0x94}};
inline constexpr EFI_GUID gEfiSmbiosProtocolGuid = {
    0x03583FF6, 0xCB36, 0x4940, {0x94, 0x7E, 0xB9, 0xB3, 0x9F, 0x4A, 0xFA, 0xF7}};

#pragma pack(push, 1)
// The 2.x entry point: anchor "_SM_", checksum over EntryPointLength (0x1F) bytes, and the
// intermediate "_DMI_" part with its own checksum over bytes 0x10-0x1E.
struct SMBIOS_TABLE_ENTRY_POINT {
  UINT8 AnchorString[4];
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT16 MaxStructureSize;
  UINT8 EntryPointRevision;
  UINT8 FormattedArea[5];
  UINT8 IntermediateAnchorString[5];
  UINT8 IntermediateChecksum;
  UINT16 TableLength;
  UINT32 TableAddress;
  UINT16 NumberOfSmbiosStructures;
  UINT8 SmbiosBcdRevision;
};
static_assert(offsetof(SMBIOS_TABLE_ENTRY_POINT, MaxStructureSize) == 0x08 &&
                  offsetof(SMBIOS_TABLE_ENTRY_POINT, EntryPointRevision) == 0x0A &&
                  offsetof(SMBIOS_TABLE_ENTRY_POINT, FormattedArea) == 0x0B &&
                  offsetof(SMBIOS_TABLE_ENTRY_POINT, IntermediateChecksum) == 0x15 &&
                  offsetof(SMBIOS_TABLE_ENTRY_POINT, SmbiosBcdRevision) == 0x1E &&
                  offsetof(SMBIOS_TABLE_ENTRY_POINT, IntermediateAnchorString) == 0x10 &&
                  offsetof(SMBIOS_TABLE_ENTRY_POINT, TableLength) == 0x16 &&
                  offsetof(SMBIOS_TABLE_ENTRY_POINT, TableAddress) == 0x18 &&
                  offsetof(SMBIOS_TABLE_ENTRY_POINT, NumberOfSmbiosStructures) == 0x1C &&
                  sizeof(SMBIOS_TABLE_ENTRY_POINT) == 0x1F,
              "SMBIOS 2.x entry point");

// The 3.0 entry point: anchor "_SM3_", checksum over EntryPointLength (0x18) bytes; the table
// may lie anywhere and has no structure count (it ends with a type-127 structure).
struct SMBIOS_TABLE_3_0_ENTRY_POINT {
  UINT8 AnchorString[5];
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT8 DocRev;
  UINT8 EntryPointRevision;
  UINT8 Reserved;
  UINT32 TableMaximumSize;
  UINT64 TableAddress;
};
static_assert(offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, EntryPointLength) == 0x06 &&
                  offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, DocRev) == 0x09 &&
                  offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, EntryPointRevision) == 0x0A &&
                  offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableMaximumSize) == 0x0C &&
                  offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableAddress) == 0x10 &&
                  sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) == 0x18,
              "SMBIOS 3.0 entry point");

// Every structure starts so: its formatted part is Length bytes (header included), then a set
// of NUL-terminated strings ended by one more NUL (two NULs when there are no strings).
typedef UINT16 SMBIOS_HANDLE;
typedef UINT8 SMBIOS_TYPE;
struct SMBIOS_STRUCTURE {
  SMBIOS_TYPE Type;
  UINT8 Length;
  SMBIOS_HANDLE Handle;
};
static_assert(offsetof(SMBIOS_STRUCTURE, Length) == 1 && offsetof(SMBIOS_STRUCTURE, Handle) == 2 &&
                  sizeof(SMBIOS_STRUCTURE) == 4,
              "SMBIOS structure header");
#pragma pack(pop)

#define SMBIOS_TYPE_END_OF_TABLE 127
#define SMBIOS_HANDLE_RESERVED 0xFFFF

// The SMBIOS protocol.
typedef SMBIOS_HANDLE EFI_SMBIOS_HANDLE;
typedef SMBIOS_TYPE EFI_SMBIOS_TYPE;
typedef SMBIOS_STRUCTURE EFI_SMBIOS_TABLE_HEADER;
// Add assigns a free handle when given this one; GetNext starts from it and returns it at the end.
#define SMBIOS_HANDLE_PI_RESERVED 0xFFFE
#define SMBIOS_STRING_MAX_LENGTH 64

struct EFI_SMBIOS_PROTOCOL;

// Adds Record (formatted part and its string set) to the table. *SmbiosHandle 0xFFFE: a free
// handle is assigned and returned; another value is used as given (EFI_ALREADY_STARTED when it
// is taken).
typedef EFI_STATUS(EFIAPI *EFI_SMBIOS_ADD)(const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE ProducerHandle,
                                           EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TABLE_HEADER *Record);
// Replaces string number *StringNumber (1-based) of the structure *SmbiosHandle with String.
// EFI_INVALID_PARAMETER for an unknown handle, EFI_NOT_FOUND for a string number the structure
// does not have, EFI_UNSUPPORTED for a string longer than SMBIOS_STRING_MAX_LENGTH.
typedef EFI_STATUS(EFIAPI *EFI_SMBIOS_UPDATE_STRING)(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                                     UINTN *StringNumber, CHAR8 *String);
// EFI_INVALID_PARAMETER for an unknown handle.
typedef EFI_STATUS(EFIAPI *EFI_SMBIOS_REMOVE)(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE SmbiosHandle);
// The structure after *SmbiosHandle (the first for 0xFFFE), of *Type when Type is not NULL.
// At the end: EFI_NOT_FOUND and *SmbiosHandle 0xFFFE. *Record points into the published table
// and stays valid until the next change.
typedef EFI_STATUS(EFIAPI *EFI_SMBIOS_GET_NEXT)(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                                EFI_SMBIOS_TYPE *Type, EFI_SMBIOS_TABLE_HEADER **Record,
                                                EFI_HANDLE *ProducerHandle);

struct EFI_SMBIOS_PROTOCOL {
  EFI_SMBIOS_ADD Add;
  EFI_SMBIOS_UPDATE_STRING UpdateString;
  EFI_SMBIOS_REMOVE Remove;
  EFI_SMBIOS_GET_NEXT GetNext;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
};
static_assert(offsetof(EFI_SMBIOS_PROTOCOL, GetNext) == 24 && offsetof(EFI_SMBIOS_PROTOCOL, MajorVersion) == 32 &&
                  offsetof(EFI_SMBIOS_PROTOCOL, MinorVersion) == 33 && sizeof(EFI_SMBIOS_PROTOCOL) == 40,
              "SMBIOS protocol");
