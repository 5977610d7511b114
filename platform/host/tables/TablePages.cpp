// Pages for the tables, below 4 GiB whenever the arena has them there, and the configuration
// table entries that publish them.
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/tables/TablesInternal.h"

namespace kapuhost::tables {

EFI_STATUS AllocateTablePages(EFI_MEMORY_TYPE Type, UINTN Pages, EFI_PHYSICAL_ADDRESS *Address, bool *Low) {
  // The arena is placed below 4 GiB when the host allows it, but the host may refuse: then the
  // tables go wherever the arena is, and the caller leaves out what needs 32-bit addresses.
  EFI_PHYSICAL_ADDRESS Limit = 0xFFFFFFFF;
  EFI_STATUS Status = devices::Boot()->AllocatePages(AllocateMaxAddress, Type, Pages, &Limit);
  if (!EFI_ERROR(Status)) {
    *Address = Limit;
    *Low = true;
    return EFI_SUCCESS;
  }
  Status = devices::Boot()->AllocatePages(AllocateAnyPages, Type, Pages, Address);
  *Low = !EFI_ERROR(Status) && *Address + EFI_PAGES_TO_SIZE(Pages) - 1 <= 0xFFFFFFFF;
  return Status;
}

void FreeTablePages(EFI_PHYSICAL_ADDRESS Address, UINTN Pages) {
  if (Address != 0 && Pages != 0 && devices::Boot() != nullptr) {
    devices::Boot()->FreePages(Address, Pages);
  }
}

void PublishConfigurationTable(const EFI_GUID &Guid, const void *Table) {
  EFI_STATUS Status = devices::Boot()->InstallConfigurationTable(&Guid, const_cast<void *>(Table));
  // Removing an entry that was never there is no failure.
  if (EFI_ERROR(Status) && Table != nullptr) {
    devices::Note("kapu-host: cannot publish a configuration table");
  }
}

}  // namespace kapuhost::tables
