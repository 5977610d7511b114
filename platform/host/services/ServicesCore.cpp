// The system table, the boot- and runtime-services tables, and the order in which the parts
// of the services come up and go down.
#include <cstring>

#include "platform/host/common/HostLog.h"
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost {
namespace {

using namespace internal;

constexpr UINT32 kFirmwareRevision = 0x10000;
// A writable array with static storage, because the system table keeps a plain CHAR16 pointer to
// it.
CHAR16 mFirmwareVendor[] = u"Kapu";

// All three point into the page arena and are null while the services are down. ServicesInit takes
// a non-null mSystemTable as the sign of an earlier run.
EFI_SYSTEM_TABLE *mSystemTable = nullptr;
EFI_BOOT_SERVICES *mBootServices = nullptr;
EFI_RUNTIME_SERVICES *mRuntimeServices = nullptr;
// Set once ExitBootServices has succeeded; from then on ServiceEntry refuses calls. Both
// ServicesInit and ServicesShutdown clear it.
bool mExited = false;

// The image members start unsupported; the image loader stores its own.
EFI_STATUS EFIAPI NoLoadImage(BOOLEAN, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *, VOID *, UINTN, EFI_HANDLE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI NoStartImage(EFI_HANDLE, UINTN *, CHAR16 **) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI NoExit(EFI_HANDLE, EFI_STATUS, UINTN, CHAR16 *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI NoUnloadImage(EFI_HANDLE) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI RtUpdateCapsule(EFI_CAPSULE_HEADER **, UINTN, EFI_PHYSICAL_ADDRESS) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI RtQueryCapsuleCapabilities(EFI_CAPSULE_HEADER **, UINTN, UINT64 *, EFI_RESET_TYPE *) {
  return EFI_UNSUPPORTED;
}

// Leaves the CRC alone, since UpdateTableCrcs computes it once everything is in place. HeaderSize
// spans the whole table, so the CRC covers every function pointer set here.
void FillBootServices(EFI_BOOT_SERVICES *Bs) {
  Bs->Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  Bs->Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  Bs->Hdr.HeaderSize = sizeof(EFI_BOOT_SERVICES);
  Bs->RaiseTPL = BsRaiseTpl;
  Bs->RestoreTPL = BsRestoreTpl;
  Bs->AllocatePages = BsAllocatePages;
  Bs->FreePages = BsFreePages;
  Bs->GetMemoryMap = BsGetMemoryMap;
  Bs->AllocatePool = BsAllocatePool;
  Bs->FreePool = BsFreePool;
  Bs->CreateEvent = BsCreateEvent;
  Bs->SetTimer = BsSetTimer;
  Bs->WaitForEvent = BsWaitForEvent;
  Bs->SignalEvent = BsSignalEvent;
  Bs->CloseEvent = BsCloseEvent;
  Bs->CheckEvent = BsCheckEvent;
  Bs->InstallProtocolInterface = BsInstallProtocolInterface;
  Bs->ReinstallProtocolInterface = BsReinstallProtocolInterface;
  Bs->UninstallProtocolInterface = BsUninstallProtocolInterface;
  Bs->HandleProtocol = BsHandleProtocol;
  Bs->Reserved = nullptr;
  Bs->RegisterProtocolNotify = BsRegisterProtocolNotify;
  Bs->LocateHandle = BsLocateHandle;
  Bs->LocateDevicePath = BsLocateDevicePath;
  Bs->InstallConfigurationTable = BsInstallConfigurationTable;
  // Storing another function in one of these four members changes bytes under the CRC, so
  // UpdateTableCrcs has to follow.
  Bs->LoadImage = NoLoadImage;
  Bs->StartImage = NoStartImage;
  Bs->Exit = NoExit;
  Bs->UnloadImage = NoUnloadImage;
  Bs->ExitBootServices = BsExitBootServices;
  Bs->GetNextMonotonicCount = BsGetNextMonotonicCount;
  Bs->Stall = BsStall;
  Bs->SetWatchdogTimer = BsSetWatchdogTimer;
  Bs->ConnectController = BsConnectController;
  Bs->DisconnectController = BsDisconnectController;
  Bs->OpenProtocol = BsOpenProtocol;
  Bs->CloseProtocol = BsCloseProtocol;
  Bs->OpenProtocolInformation = BsOpenProtocolInformation;
  Bs->ProtocolsPerHandle = BsProtocolsPerHandle;
  Bs->LocateHandleBuffer = BsLocateHandleBuffer;
  Bs->LocateProtocol = BsLocateProtocol;
  Bs->InstallMultipleProtocolInterfaces = BsInstallMultipleProtocolInterfaces;
  Bs->UninstallMultipleProtocolInterfaces = BsUninstallMultipleProtocolInterfaces;
  Bs->CalculateCrc32 = BsCalculateCrc32;
  Bs->CopyMem = BsCopyMem;
  Bs->SetMem = BsSetMem;
  Bs->CreateEventEx = BsCreateEventEx;
}

void FillRuntimeServices(EFI_RUNTIME_SERVICES *Rt) {
  Rt->Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  Rt->Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  Rt->Hdr.HeaderSize = sizeof(EFI_RUNTIME_SERVICES);
  Rt->GetTime = RtGetTime;
  Rt->SetTime = RtSetTime;
  Rt->GetWakeupTime = RtGetWakeupTime;
  Rt->SetWakeupTime = RtSetWakeupTime;
  Rt->SetVirtualAddressMap = RtSetVirtualAddressMap;
  Rt->ConvertPointer = RtConvertPointer;
  Rt->GetVariable = RtGetVariable;
  Rt->GetNextVariableName = RtGetNextVariableName;
  Rt->SetVariable = RtSetVariable;
  Rt->GetNextHighMonotonicCount = RtGetNextHighMonotonicCount;
  Rt->ResetSystem = RtResetSystem;
  Rt->UpdateCapsule = RtUpdateCapsule;
  Rt->QueryCapsuleCapabilities = RtQueryCapsuleCapabilities;
  Rt->QueryVariableInfo = RtQueryVariableInfo;
}

// Takes whole pages, so a table of up to 4096 bytes uses one page and 4097 bytes would use two.
// The page address is used directly as a host pointer. Returns null if the arena cannot supply the
// pages.
template <typename T>
T *AllocateTable(EFI_MEMORY_TYPE Type) {
  EFI_PHYSICAL_ADDRESS Address = 0;
  if (AllocatePagesInternal(AllocateAnyPages, Type, EFI_SIZE_TO_PAGES(sizeof(T)), &Address) != EFI_SUCCESS) {
    return nullptr;
  }
  T *Table = reinterpret_cast<T *>(Address);
  // Fields that nobody fills later, such as the console pointers, must read as null or zero.
  std::memset(static_cast<void *>(Table), 0, sizeof(T));
  return Table;
}

// HeaderSize must be set before this, as it decides how many bytes are summed. The CRC field lies
// inside that range and has to be 0 during the sum, or the result would depend on the old value.
void SetHeaderCrc(EFI_TABLE_HEADER *Header) {
  Header->CRC32 = 0;
  Header->CRC32 = Crc32(Header, Header->HeaderSize);
}

}  // namespace

namespace internal {

bool BootServicesExited() { return mExited; }

// Clears only the pointer inside the system table. mBootServices keeps its value, so
// UpdateTableCrcs can still reach that table. The CRCs come last because the cleared fields are
// part of the sum.
void MarkBootServicesExited() {
  mExited = true;
  mSystemTable->ConsoleInHandle = nullptr;
  mSystemTable->ConIn = nullptr;
  mSystemTable->ConsoleOutHandle = nullptr;
  mSystemTable->ConOut = nullptr;
  mSystemTable->StandardErrorHandle = nullptr;
  mSystemTable->StdErr = nullptr;
  mSystemTable->BootServices = nullptr;
  UpdateTableCrcs();
}

bool ServiceEntry(const char *Name) {
  if (mExited) {
    Note(std::string("boot service ") + Name + " called after ExitBootServices");
    return false;
  }
  // Polling happens only before the exit, so a refused call does not run timers, the watchdog or
  // hooks.
  PollNow();
  return true;
}

void Note(std::string_view Text) { HostNote(std::string("kapu-host: ").append(Text)); }

bool GuidEqual(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0; }

// Puts each hex digit in front of the earlier ones: 0x1F yields F, then 1F. The loop body runs at
// least once, so 0 becomes 0x0 and not a bare prefix. There is no padding.
std::string HexText(uint64_t Value) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string Text;
  do {
    Text.insert(Text.begin(), Digits[Value & 0xF]);
    Value >>= 4;
  } while (Value != 0);
  return "0x" + Text;
}

}  // namespace internal

// Returns null on failure, after writing a note that says which step failed.
EFI_SYSTEM_TABLE *ServicesInit(const ServicesOptions &Options) {
  // A second call starts over, which makes table pointers from the earlier run invalid.
  if (mSystemTable != nullptr) {
    ServicesShutdown();
  }
  mExited = false;
  VirtualMapReset();
  ClockInit(Options);
  // The arena must exist before the tables are allocated below, since AllocateTable takes its
  // pages from it.
  if (!PagesInit(Options.MemoryArenaBytes)) {
    Note("cannot reserve the page arena");
    return nullptr;
  }
  PoolInit();
  TplInit();
  EventsInit();
  PollHooksInit();
  ResetInit();
  WatchdogReset();
  ProtocolsInit();

  // The system and runtime tables must outlive ExitBootServices, so they go into runtime memory;
  // the boot services table goes into boot memory.
  mSystemTable = AllocateTable<EFI_SYSTEM_TABLE>(EfiRuntimeServicesData);
  mBootServices = AllocateTable<EFI_BOOT_SERVICES>(EfiBootServicesData);
  mRuntimeServices = AllocateTable<EFI_RUNTIME_SERVICES>(EfiRuntimeServicesData);
  // One check covers all three allocations. Shutdown drops the arena, so tables that did get pages
  // need no separate release.
  if (mSystemTable == nullptr || mBootServices == nullptr || mRuntimeServices == nullptr) {
    Note("cannot allocate the service tables");
    ServicesShutdown();
    return nullptr;
  }
  FillBootServices(mBootServices);
  FillRuntimeServices(mRuntimeServices);
  mSystemTable->Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  mSystemTable->Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  mSystemTable->Hdr.HeaderSize = sizeof(EFI_SYSTEM_TABLE);
  mSystemTable->FirmwareVendor = mFirmwareVendor;
  mSystemTable->FirmwareRevision = kFirmwareRevision;
  mSystemTable->BootServices = mBootServices;
  mSystemTable->RuntimeServices = mRuntimeServices;

  // Variables come before the configuration tables because the last run's memory type information
  // is read from a variable.
  VariablesInit(Options);
  MonotonicInit();
  if (!ConfigTablesInit(Options)) {
    Note("cannot build the configuration tables");
    ServicesShutdown();
    return nullptr;
  }
  // Has to stay last: a field changed after this would leave a table with a stale CRC.
  UpdateTableCrcs();
  return mSystemTable;
}

// The parts that use memory go down before the memory itself, with the pool ahead of the pages.
// The tables are not freed one by one, as their pages go with the arena; the pointers are then
// cleared so that nobody uses them. ServicesInit also calls this after a partial start, when some
// table pointers may be null.
void ServicesShutdown() {
  PollHooksShutdown();
  ProtocolsShutdown();
  EventsShutdown();
  ConfigTablesShutdown();
  VariablesShutdown();
  PoolShutdown();
  PagesShutdown();
  WatchdogReset();
  mSystemTable = nullptr;
  mBootServices = nullptr;
  mRuntimeServices = nullptr;
  mExited = false;
}

EFI_SYSTEM_TABLE *SystemTable() { return mSystemTable; }
// Still returns the table after ExitBootServices, when the system table's own BootServices field
// is already null.
EFI_BOOT_SERVICES *BootServices() { return mBootServices; }
EFI_RUNTIME_SERVICES *RuntimeServices() { return mRuntimeServices; }
void PageArenaRange(uint64_t *Base, uint64_t *Size) { internal::ArenaRange(Base, Size); }

// Call this after any change to a field of the three tables. Without a system table it does
// nothing; checking that one pointer is enough after a successful ServicesInit, which sets all
// three or fails.
void UpdateTableCrcs() {
  if (mSystemTable == nullptr) {
    return;
  }
  SetHeaderCrc(&mSystemTable->Hdr);
  SetHeaderCrc(&mBootServices->Hdr);
  SetHeaderCrc(&mRuntimeServices->Hdr);
}

}  // namespace kapuhost
