// SmbiosPublisher: the table in runtime-data pages, the two entry points on a page of their own,
// and their configuration-table entries, redone at every change.
#include <cstring>

#include "Protocol/Smbios.h"
#include "library/tables/TablesLib.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/tables/TablesInternal.h"

namespace kapuhost::tables {
namespace {

// Copies the table into pages the publisher owns and points the wanted entry points at it. The
// entry-point page is allocated once and stays put, while the table's pages are replaced only when
// the table outgrows them. Both entry points share that page: the 2.x one takes 0x1F bytes, so the
// 3.0 one starts at 0x20. Where the 2.x form cannot describe the table, the 3.0 one is published
// in its place.
constexpr size_t kEntryPoint3Offset = 0x20;

}  // namespace

// Both failing returns come before the published bytes are touched, so after a failure the earlier
// table is still in place.
EFI_STATUS SmbiosPublisher::Publish(const Bytes &Table, const SmbiosVersion &Version, SmbiosEntryPoints Entry) {
  if (mEntryPoints == 0) {
    EFI_STATUS Status = AllocateTablePages(EfiRuntimeServicesData, 1, &mEntryPoints, &mEntryPointsLow);
    if (EFI_ERROR(Status)) {
      mEntryPoints = 0;
      return Status;
    }
  }
  // An empty table still gets one page, so there is an address to publish.
  const UINTN Pages = EFI_SIZE_TO_PAGES(Table.size() == 0 ? 1 : Table.size());
  if (Pages > mTablePages) {
    EFI_PHYSICAL_ADDRESS Address = 0;
    bool Low = false;
    EFI_STATUS Status = AllocateTablePages(EfiRuntimeServicesData, Pages, &Address, &Low);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // The old pages go only once the new ones are there.
    FreeTablePages(mTable, mTablePages);
    mTable = Address;
    mTablePages = Pages;
    mTableLow = Low;
  }
  auto *Destination = reinterpret_cast<uint8_t *>(mTable);
  std::memcpy(Destination, Table.data(), Table.size());
  // Clears what a longer earlier table left behind: after shrinking from 300 to 200 bytes, the
  // last 100 would still hold old records.
  std::memset(Destination + Table.size(), 0, EFI_PAGES_TO_SIZE(mTablePages) - Table.size());

  const bool Want2 = Entry != SmbiosEntryPoints::Only3;
  // The 2.x entry point has a 32-bit table address and a 16-bit length.
  const bool Can2 = mTableLow && mEntryPointsLow && Table.size() <= 0xFFFF;
  // Noted once, not at every change; Withdraw resets the flag.
  if (Want2 && !Can2 && !mTold2xMissing) {
    devices::Note(
        "kapu-host: the SMBIOS table lies above 4 GiB or is longer than 65,535 bytes: "
        "only the 3.0 entry point is published");
    mTold2xMissing = true;
  }
  // Only2 falls back to the 3.0 entry point when 2.x is impossible, so the table can still be
  // found.
  const bool Publish3 = Entry != SmbiosEntryPoints::Only2 || !Can2;
  auto *Ep2 = reinterpret_cast<SMBIOS_TABLE_ENTRY_POINT *>(mEntryPoints);
  auto *Ep3 = reinterpret_cast<SMBIOS_TABLE_3_0_ENTRY_POINT *>(mEntryPoints + kEntryPoint3Offset);
  if (Want2 && Can2) {
    SMBIOS_TABLE_MEASURE Measure;
    SmbiosMeasureTable(Table.data(), Table.size(), &Measure);
    SmbiosFillEntryPoint(Ep2, Version.Major, Version.Minor, static_cast<UINT32>(mTable),
                         static_cast<UINT16>(Table.size()), Measure.Structures, Measure.MaxStructureSize);
    PublishConfigurationTable(gEfiSmbiosTableGuid, Ep2);
  } else {
    // Wipes the entry point an earlier call may have written, so its anchor does not outlive its
    // table entry.
    std::memset(Ep2, 0, sizeof(*Ep2));
    PublishConfigurationTable(gEfiSmbiosTableGuid, nullptr);
  }
  if (Publish3) {
    SmbiosFillEntryPoint3(Ep3, Version.Major, Version.Minor, Version.DocRev, mTable, static_cast<UINT32>(Table.size()));
    PublishConfigurationTable(gEfiSmbios3TableGuid, Ep3);
  } else {
    std::memset(Ep3, 0, sizeof(*Ep3));
    PublishConfigurationTable(gEfiSmbios3TableGuid, nullptr);
  }
  return EFI_SUCCESS;
}

// Without boot services the configuration table is left alone. The publisher ends up in its
// initial state, so a later Publish allocates afresh.
void SmbiosPublisher::Withdraw() {
  if (devices::Boot() != nullptr) {
    PublishConfigurationTable(gEfiSmbiosTableGuid, nullptr);
    PublishConfigurationTable(gEfiSmbios3TableGuid, nullptr);
  }
  FreeTablePages(mTable, mTablePages);
  FreeTablePages(mEntryPoints, 1);
  *this = SmbiosPublisher{};
}

}  // namespace kapuhost::tables
