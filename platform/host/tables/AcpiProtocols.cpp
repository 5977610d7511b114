// EFI_ACPI_TABLE_PROTOCOL and EFI_ACPI_SDT_PROTOCOL over kapu-host's ACPI set. The SDT
// protocol's AML namespace members are not served.
#include "Protocol/AcpiSdt.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/tables/TablesInternal.h"

namespace kapuhost::tables {
namespace {

// Every table is listed in the XSDT and, below 4 GiB, in the RSDT.
constexpr EFI_ACPI_TABLE_VERSION kXsdtVersions =
    EFI_ACPI_TABLE_VERSION_2_0 | EFI_ACPI_TABLE_VERSION_3_0 | EFI_ACPI_TABLE_VERSION_4_0 | EFI_ACPI_TABLE_VERSION_5_0;
// Reported for a table that the RSDT lists too, since ACPI 1.0b readers know only that list.
constexpr EFI_ACPI_TABLE_VERSION kAllVersions = kXsdtVersions | EFI_ACPI_TABLE_VERSION_1_0B;

// These objects are the installed interfaces themselves, and their addresses also serve to check
// This.
EFI_ACPI_TABLE_PROTOCOL mTableProtocol;
EFI_ACPI_SDT_PROTOCOL mSdtProtocol;
EFI_HANDLE mHandle = nullptr;

EFI_STATUS EFIAPI InstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL *This, VOID *AcpiTableBuffer, UINTN AcpiTableBufferSize,
                                   UINTN *TableKey) {
  if (This != &mTableProtocol) {
    return EFI_INVALID_PARAMETER;
  }
  return AcpiInstall(AcpiTableBuffer, AcpiTableBufferSize, TableKey);
}

// Key 0 marks kapu-host's own tables, and AcpiUninstall answers EFI_NOT_FOUND for it.
EFI_STATUS EFIAPI UninstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL *This, UINTN TableKey) {
  if (This != &mTableProtocol) {
    return EFI_INVALID_PARAMETER;
  }
  return AcpiUninstall(TableKey);
}

// Callers walk the set by raising Index from 0 until EFI_NOT_FOUND. Index 0 is the MCFG, which
// AcpiStart adds first. The pointer handed out is the live table, not a copy, and an uninstall
// shifts the later indexes down.
EFI_STATUS EFIAPI GetAcpiTable(UINTN Index, EFI_ACPI_SDT_HEADER **Table, EFI_ACPI_TABLE_VERSION *Version,
                               UINTN *TableKey) {
  // Checked up front because AcpiTableAt writes through its pointers unchecked. On failure the
  // caller's outputs stay untouched.
  if (Table == nullptr || Version == nullptr || TableKey == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Key = 0;
  bool InRsdt = false;
  const EFI_ACPI_DESCRIPTION_HEADER *Found = AcpiTableAt(Index, &Key, &InRsdt);
  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Table = const_cast<EFI_ACPI_SDT_HEADER *>(Found);
  *Version = InRsdt ? kAllVersions : kXsdtVersions;
  *TableKey = Key;
  return EFI_SUCCESS;
}

// One instance per member type, so each member keeps its own signature.
template <typename... Arguments>
EFI_STATUS EFIAPI SdtUnsupported(Arguments...) {
  return EFI_UNSUPPORTED;
}

}  // namespace

void InstallAcpiProtocols() {
  mTableProtocol = {InstallAcpiTable, UninstallAcpiTable};
  // Filled by position, so the order must follow the protocol struct. The eight members after
  // GetAcpiTable, RegisterNotify included, answer EFI_UNSUPPORTED.
  mSdtProtocol = {kAllVersions,   GetAcpiTable,   SdtUnsupported, SdtUnsupported, SdtUnsupported,
                  SdtUnsupported, SdtUnsupported, SdtUnsupported, SdtUnsupported, SdtUnsupported};
  // Passed by address below, so that the handle is kept for UninstallAcpiProtocols.
  mHandle = nullptr;
  devices::Install(&mHandle,
                   {{&gEfiAcpiTableProtocolGuid, &mTableProtocol}, {&gEfiAcpiSdtProtocolGuid, &mSdtProtocol}});
}

void UninstallAcpiProtocols() {
  // Names the same GUID and interface pairs that were installed.
  devices::Uninstall(mHandle,
                     {{&gEfiAcpiTableProtocolGuid, &mTableProtocol}, {&gEfiAcpiSdtProtocolGuid, &mSdtProtocol}});
  mHandle = nullptr;
}

}  // namespace kapuhost::tables
