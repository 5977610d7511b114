// ACPI system description table protocol: the ACPI versions a platform serves and a walk over the
// tables it publishes (the root pointer, XSDT and RSDT are not among them). The AML namespace
// members are declared with their shapes.
#pragma once

#include "Protocol/AcpiTable.h"

inline constexpr EFI_GUID gEfiAcpiSdtProtocolGuid = {
    0xEB97088E, 0xCFDF, 0x49C6, {0xBE, 0x4B, 0xD9, 0x06, 0xA5, 0xB2, 0x0E, 0x86}};

// A bit per ACPI version a table belongs to.
typedef UINT32 EFI_ACPI_TABLE_VERSION;
#define EFI_ACPI_TABLE_VERSION_NONE (1 << 0)
#define EFI_ACPI_TABLE_VERSION_1_0B (1 << 1)
#define EFI_ACPI_TABLE_VERSION_2_0 (1 << 2)
#define EFI_ACPI_TABLE_VERSION_3_0 (1 << 3)
#define EFI_ACPI_TABLE_VERSION_4_0 (1 << 4)
#define EFI_ACPI_TABLE_VERSION_5_0 (1 << 5)

typedef EFI_ACPI_DESCRIPTION_HEADER EFI_ACPI_SDT_HEADER;
typedef VOID *EFI_ACPI_HANDLE;
typedef UINT32 EFI_ACPI_DATA_TYPE;

// The table at Index (0, 1, ... in XSDT order), the versions it belongs to and its key;
// EFI_NOT_FOUND past the last.
typedef EFI_STATUS(EFIAPI *EFI_ACPI_GET_ACPI_TABLE2)(UINTN Index, EFI_ACPI_SDT_HEADER **Table,
                                                     EFI_ACPI_TABLE_VERSION *Version, UINTN *TableKey);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_NOTIFICATION_FN)(EFI_ACPI_SDT_HEADER *Table, EFI_ACPI_TABLE_VERSION Version,
                                                     UINTN TableKey);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_REGISTER_NOTIFY)(BOOLEAN Register, EFI_ACPI_NOTIFICATION_FN Notification);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_OPEN)(VOID *Buffer, EFI_ACPI_HANDLE *Handle);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_OPEN_SDT)(UINTN TableKey, EFI_ACPI_HANDLE *Handle);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_CLOSE)(EFI_ACPI_HANDLE Handle);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_GET_CHILD)(EFI_ACPI_HANDLE ParentHandle, EFI_ACPI_HANDLE *Handle);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_GET_OPTION)(EFI_ACPI_HANDLE Handle, UINTN Index, EFI_ACPI_DATA_TYPE *DataType,
                                                const VOID **Data, UINTN *DataSize);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_SET_OPTION)(EFI_ACPI_HANDLE Handle, UINTN Index, const VOID *Data, UINTN DataSize);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_FIND_PATH)(EFI_ACPI_HANDLE HandleIn, VOID *AcpiPath, EFI_ACPI_HANDLE *HandleOut);

struct EFI_ACPI_SDT_PROTOCOL {
  EFI_ACPI_TABLE_VERSION AcpiVersion;  // the versions served, a field rather than a function
  EFI_ACPI_GET_ACPI_TABLE2 GetAcpiTable;
  EFI_ACPI_REGISTER_NOTIFY RegisterNotify;
  EFI_ACPI_OPEN Open;
  EFI_ACPI_OPEN_SDT OpenSdt;
  EFI_ACPI_CLOSE Close;
  EFI_ACPI_GET_CHILD GetChild;
  EFI_ACPI_GET_OPTION GetOption;
  EFI_ACPI_SET_OPTION SetOption;
  EFI_ACPI_FIND_PATH FindPath;
};
static_assert(offsetof(EFI_ACPI_SDT_PROTOCOL, GetAcpiTable) == 8 && offsetof(EFI_ACPI_SDT_PROTOCOL, FindPath) == 72 &&
                  sizeof(EFI_ACPI_SDT_PROTOCOL) == 80,
              "ACPI SDT protocol");
