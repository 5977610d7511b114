// ACPI: the configuration-table GUIDs of the root pointer, the records every table starts with
// (the root pointer and the description header), and the ACPI table protocol through which
// images install and uninstall tables.
#pragma once

#include "Uefi/UefiTables.h"

// The same root pointer is published under both: 2.0 and later readers take the XSDT, 1.0
// readers the RSDT.
inline constexpr EFI_GUID gEfiAcpiTableGuid = {
    0x8868E871, 0xE4F1, 0x11D3, {0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};
inline constexpr EFI_GUID gEfiAcpi10TableGuid = {
    0xEB9D2D30, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID gEfiAcpiTableProtocolGuid = {
    0xFFE06BDD, 0x6107, 0x46A6, {0x7B, 0xB2, 0x5A, 0x9C, 0x7E, 0xC5, 0x27, 0x5C}};

#pragma pack(push, 1)
// Root System Description Pointer, revision 2: Checksum covers the first 20 bytes,
// ExtendedChecksum all Length (36) bytes.
struct EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER {
  UINT8 Signature[8];  // "RSD PTR "
  UINT8 Checksum;
  UINT8 OemId[6];
  UINT8 Revision;
  UINT32 RsdtAddress;
  UINT32 Length;
  UINT64 XsdtAddress;
  UINT8 ExtendedChecksum;
  UINT8 Reserved[3];
};
static_assert(offsetof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER, RsdtAddress) == 16 &&
                  offsetof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER, XsdtAddress) == 24 &&
                  offsetof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER, ExtendedChecksum) == 32 &&
                  sizeof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER) == 36,
              "ACPI root pointer");
#define EFI_ACPI_RSDP_CHECKSUM_LENGTH 20

// The header of every description table; Checksum makes all Length bytes sum to zero.
struct EFI_ACPI_DESCRIPTION_HEADER {
  UINT32 Signature;
  UINT32 Length;
  UINT8 Revision;
  UINT8 Checksum;
  UINT8 OemId[6];
  UINT8 OemTableId[8];
  UINT32 OemRevision;
  UINT32 CreatorId;
  UINT32 CreatorRevision;
};
static_assert(offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum) == 9 &&
                  offsetof(EFI_ACPI_DESCRIPTION_HEADER, OemTableId) == 16 &&
                  offsetof(EFI_ACPI_DESCRIPTION_HEADER, CreatorRevision) == 32 &&
                  sizeof(EFI_ACPI_DESCRIPTION_HEADER) == 36,
              "ACPI description header");

// One MCFG allocation: the ECAM window of one segment's bus range.
struct EFI_ACPI_MCFG_ALLOCATION {
  UINT64 BaseAddress;
  UINT16 PciSegmentGroupNumber;
  UINT8 StartBusNumber;
  UINT8 EndBusNumber;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_ACPI_MCFG_ALLOCATION) == 16, "MCFG allocation");
#pragma pack(pop)

// A signature as its header field holds it: "SSDT" is ACPI_SIGNATURE('S', 'S', 'D', 'T').
#define ACPI_SIGNATURE(A, B, C, D) \
  ((UINT32)(UINT8)(A) | ((UINT32)(UINT8)(B) << 8) | ((UINT32)(UINT8)(C) << 16) | ((UINT32)(UINT8)(D) << 24))

struct EFI_ACPI_TABLE_PROTOCOL;

// Copies the table (its header's Length bytes, which must equal AcpiTableBufferSize) and lists it
// in the XSDT and RSDT; *TableKey names it for UninstallAcpiTable.
typedef EFI_STATUS(EFIAPI *EFI_ACPI_TABLE_INSTALL_ACPI_TABLE)(EFI_ACPI_TABLE_PROTOCOL *This, VOID *AcpiTableBuffer,
                                                              UINTN AcpiTableBufferSize, UINTN *TableKey);
// EFI_NOT_FOUND for a key that names no installed table.
typedef EFI_STATUS(EFIAPI *EFI_ACPI_TABLE_UNINSTALL_ACPI_TABLE)(EFI_ACPI_TABLE_PROTOCOL *This, UINTN TableKey);

struct EFI_ACPI_TABLE_PROTOCOL {
  EFI_ACPI_TABLE_INSTALL_ACPI_TABLE InstallAcpiTable;
  EFI_ACPI_TABLE_UNINSTALL_ACPI_TABLE UninstallAcpiTable;
};
static_assert(offsetof(EFI_ACPI_TABLE_PROTOCOL, UninstallAcpiTable) == 8 && sizeof(EFI_ACPI_TABLE_PROTOCOL) == 16,
              "ACPI table protocol");
