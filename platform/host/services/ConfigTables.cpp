// InstallConfigurationTable and the tables present from the start: the HOB list (HobList.cpp),
// the memory type usage (MemoryTypeUsage.cpp) and the DXE services table.
#include <cstring>
#include <functional>

#include "Guid/MemoryTypeInformation.h"
#include "Pi/PiDxeServices.h"
#include "Pi/PiHob.h"
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

// Keeps the system table's list of GUID-tagged configuration tables in pages it owns and grows,
// and builds the DXE services table published through that list. ConfigTablesInit must run first:
// it takes the first page, obtains the HOB list, builds the DXE services and enters the starting
// tables. Later installs go through BsInstallConfigurationTable to SetTable, which edits mTables
// and copies its count and address into the system table. Dispatch and Schedule calls go to two
// replaceable handlers, with fixed answers while none is set.
struct ConfigTables {
  EFI_CONFIGURATION_TABLE *Entries = nullptr;  // in runtime-data pages
  UINTN Count = 0;
  UINTN CapacityPages = 0;
  EFI_PHYSICAL_ADDRESS HobList = 0;
  EFI_DXE_SERVICES *DxeServices = nullptr;
};
ConfigTables mTables;

// The memory and I/O space services answer EFI_UNSUPPORTED: there is no GCD below kapu-host.
// One instance per member type, so each member keeps its own signature.
template <typename... Arguments>
EFI_STATUS EFIAPI DxeServiceUnsupported(Arguments...) {
  return EFI_UNSUPPORTED;
}

// Rounds down to whole entries: with 4096-byte pages and 24-byte entries (a 16-byte GUID and an
// 8-byte pointer) one page holds 170 and two hold 341. Zero pages give zero, so a list without
// pages counts as full.
UINTN CapacityOf(UINTN Pages) { return EFI_PAGES_TO_SIZE(Pages) / sizeof(EFI_CONFIGURATION_TABLE); }

// Has to run after a change to Count or Entries, since images read the list through the system
// table. The checksums come last because they cover the two fields just written.
void PublishInSystemTable() {
  EFI_SYSTEM_TABLE *St = SystemTable();
  St->NumberOfTableEntries = mTables.Count;
  St->ConfigurationTable = mTables.Entries;
  UpdateTableCrcs();
}

// Doubles the list's pages, starting from one, and copies the entries over. The new pages are
// taken before the old ones are freed, so a failed allocation leaves the list as it was. The
// system table still holds the old address afterwards, so the caller must publish.
bool Grow() {
  UINTN Pages = mTables.CapacityPages == 0 ? 1 : mTables.CapacityPages * 2;
  EFI_PHYSICAL_ADDRESS Address = 0;
  if (AllocatePagesInternal(AllocateAnyPages, EfiRuntimeServicesData, Pages, &Address) != EFI_SUCCESS) {
    return false;
  }
  auto *Entries = reinterpret_cast<EFI_CONFIGURATION_TABLE *>(Address);
  if (mTables.Count != 0) {
    std::memcpy(Entries, mTables.Entries, mTables.Count * sizeof(EFI_CONFIGURATION_TABLE));
  }
  if (mTables.Entries != nullptr) {
    FreePagesInternal(reinterpret_cast<EFI_PHYSICAL_ADDRESS>(mTables.Entries), mTables.CapacityPages);
  }
  mTables.Entries = Entries;
  mTables.CapacityPages = Pages;
  return true;
}

// A non-null Table adds or updates the entry for Guid and a null one removes it, so a GUID appears
// at most once.
EFI_STATUS SetTable(const EFI_GUID &Guid, VOID *Table) {
  for (UINTN Index = 0; Index < mTables.Count; ++Index) {
    if (GuidEqual(mTables.Entries[Index].VendorGuid, Guid)) {
      if (Table == nullptr) {
        // Closes the gap and keeps the order: removing index 0 of 3 moves two entries down,
        // removing the last moves zero bytes. The ranges overlap, hence memmove.
        std::memmove(&mTables.Entries[Index], &mTables.Entries[Index + 1],
                     (mTables.Count - Index - 1) * sizeof(EFI_CONFIGURATION_TABLE));
        mTables.Count--;
      } else {
        mTables.Entries[Index].VendorTable = Table;
      }
      PublishInSystemTable();
      return EFI_SUCCESS;
    }
  }
  if (Table == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (mTables.Count == CapacityOf(mTables.CapacityPages) && !Grow()) {
    return EFI_OUT_OF_RESOURCES;
  }
  mTables.Entries[mTables.Count++] = EFI_CONFIGURATION_TABLE{Guid, Table};
  PublishInSystemTable();
  return EFI_SUCCESS;
}

// What DXE services' Dispatch runs: the firmware-volume dispatcher once one is registered.
std::function<EFI_STATUS()> mDispatchHandler;

EFI_STATUS EFIAPI DxeDispatch() { return mDispatchHandler ? mDispatchHandler() : EFI_UNSUPPORTED; }

// Schedule goes to the dispatcher; Trust finds nothing untrusted (there is no security protocol).
std::function<EFI_STATUS(EFI_HANDLE, const EFI_GUID *)> mScheduleHandler;

EFI_STATUS EFIAPI DxeSchedule(EFI_HANDLE Volume, const EFI_GUID *File) {
  return mScheduleHandler ? mScheduleHandler(Volume, File) : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI DxeTrust(EFI_HANDLE, const EFI_GUID *) { return EFI_NOT_FOUND; }

bool BuildDxeServices() {
  EFI_PHYSICAL_ADDRESS Address = 0;
  if (AllocatePagesInternal(AllocateAnyPages, EfiBootServicesData, EFI_SIZE_TO_PAGES(sizeof(EFI_DXE_SERVICES)),
                            &Address) != EFI_SUCCESS) {
    return false;
  }
  auto *Table = reinterpret_cast<EFI_DXE_SERVICES *>(Address);
  // Also zeroes the CRC32 field, which has to be 0 while the checksum over the whole structure is
  // computed.
  std::memset(Table, 0, sizeof(*Table));
  Table->Hdr.Signature = DXE_SERVICES_SIGNATURE;
  Table->Hdr.Revision = DXE_SERVICES_REVISION;
  Table->Hdr.HeaderSize = sizeof(EFI_DXE_SERVICES);
  Table->AddMemorySpace = DxeServiceUnsupported;
  Table->AllocateMemorySpace = DxeServiceUnsupported;
  Table->FreeMemorySpace = DxeServiceUnsupported;
  Table->RemoveMemorySpace = DxeServiceUnsupported;
  Table->GetMemorySpaceDescriptor = DxeServiceUnsupported;
  Table->SetMemorySpaceAttributes = DxeServiceUnsupported;
  Table->GetMemorySpaceMap = DxeServiceUnsupported;
  Table->AddIoSpace = DxeServiceUnsupported;
  Table->AllocateIoSpace = DxeServiceUnsupported;
  Table->FreeIoSpace = DxeServiceUnsupported;
  Table->RemoveIoSpace = DxeServiceUnsupported;
  Table->GetIoSpaceDescriptor = DxeServiceUnsupported;
  Table->GetIoSpaceMap = DxeServiceUnsupported;
  Table->Dispatch = DxeDispatch;
  Table->Schedule = DxeSchedule;
  Table->Trust = DxeTrust;
  Table->ProcessFirmwareVolume = DxeServiceUnsupported;
  Table->SetMemorySpaceCapabilities = DxeServiceUnsupported;
  Table->Hdr.CRC32 = Crc32(Table, sizeof(*Table));
  mTables.DxeServices = Table;
  return true;
}

void SetDispatchHandler(std::function<EFI_STATUS()> Handler) { mDispatchHandler = std::move(Handler); }

}  // namespace

bool ConfigTablesInit(const ServicesOptions &Options) {
  mTables = ConfigTables{};
  mDispatchHandler = nullptr;
  mScheduleHandler = nullptr;
  if (!Grow()) {
    return false;
  }
  mTables.HobList = BuildHobList(Options);
  if (mTables.HobList == 0 || !BuildDxeServices()) {
    return false;
  }
  // Three entries fit in the page Grow took, so these calls cannot run out of room and their
  // status is not looked at.
  SetTable(gEfiHobListGuid, reinterpret_cast<VOID *>(mTables.HobList));
  SetTable(gEfiDxeServicesTableGuid, mTables.DxeServices);
  SetTable(gEfiMemoryTypeInformationGuid, MemoryUsageTable());
  return true;
}

// The pages go with the arena.
void ConfigTablesShutdown() {
  MemoryUsageShutdown();
  mTables = ConfigTables{};
}

EFI_STATUS EFIAPI BsInstallConfigurationTable(const EFI_GUID *Guid, VOID *Table) {
  if (!ServiceEntry("InstallConfigurationTable")) {
    return EFI_UNSUPPORTED;
  }
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = SetTable(*Guid, Table);
  if (Status == EFI_SUCCESS) {
    // Whoever waits for this table hears of every install, update and removal.
    SignalEventGroup(*Guid);
    // Lets notifications above the caller's TPL run before the service returns.
    DispatchAbove(CurrentTpl());
  }
  return Status;
}

}  // namespace kapuhost::internal

namespace kapuhost {
// An empty Handler brings back the EFI_UNSUPPORTED answer. ConfigTablesInit clears both handlers,
// so register them after it.
void SetDxeDispatchHandler(std::function<EFI_STATUS()> Handler) { internal::SetDispatchHandler(std::move(Handler)); }
void SetDxeScheduleHandler(std::function<EFI_STATUS(EFI_HANDLE, const EFI_GUID *)> Handler) {
  internal::mScheduleHandler = std::move(Handler);
}
}  // namespace kapuhost
