// Shared between the kapu-host service sources; not for other folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Guid/MemoryTypeInformation.h"
#include "Protocol/StatusCode.h"
#include "Protocol/VariableLock.h"
#include "platform/host/services/HostServices.h"

namespace kapuhost::internal {

// Entry of every boot service: polls (timers, watchdog, hooks) and refuses the call after
// ExitBootServices (with a note naming the service). Returns FALSE when the call must fail.
bool ServiceEntry(const char *Name);
bool BootServicesExited();
// ExitBootServices succeeded: clears the boot-time fields of the system table.
void MarkBootServicesExited();
void Note(std::string_view Text);  // a "kapu-host: ..." note through HostNote
const HandOverHooks &CurrentHandOverHooks();

// Clock.
void ClockInit(const ServicesOptions &Options);
bool ClockIsVirtual();
void SetVirtualNow(uint64_t Ns);
constexpr uint64_t kNoDeadline = UINT64_MAX;

// Task priority levels and notification dispatch.
void TplInit();
EFI_TPL RaiseTplInternal(EFI_TPL NewTpl);
void RestoreTplInternal(EFI_TPL OldTpl);
// Only for the notification dispatcher: the level a notification function runs at.
void SetTplForDispatch(EFI_TPL Level);
EFI_TPL EFIAPI BsRaiseTpl(EFI_TPL NewTpl);
VOID EFIAPI BsRestoreTpl(EFI_TPL OldTpl);
// Raises to at least Level for a scope; the destructor restores and dispatches.
class TplScope {
 public:
  explicit TplScope(EFI_TPL Level);
  ~TplScope();
  TplScope(const TplScope &) = delete;
  TplScope &operator=(const TplScope &) = delete;

 private:
  EFI_TPL mOld;
};

// Events.
void EventsInit();
void EventsShutdown();
bool IsEvent(EFI_EVENT Event);
// Signals one event (its whole group if it belongs to one); dispatch happens at the next TPL drop.
void SignalEventInternal(EFI_EVENT Event);
void SignalEventGroup(const EFI_GUID &Group);
// Queued notifications with a TPL above Level run, highest first; the TPL is Level afterwards.
void DispatchAbove(EFI_TPL Level);
bool NotifyPending(EFI_TPL Above);
// Timers: signals every due timer in deadline order; the next deadline (kNoDeadline if none).
void CheckTimers();
uint64_t NextTimerDeadline();
EFI_STATUS EFIAPI BsCreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                                EFI_EVENT *Event);
EFI_STATUS EFIAPI BsCreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                  const VOID *NotifyContext, const EFI_GUID *EventGroup, EFI_EVENT *Event);
EFI_STATUS EFIAPI BsSetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime);
EFI_STATUS EFIAPI BsSignalEvent(EFI_EVENT Event);
EFI_STATUS EFIAPI BsCloseEvent(EFI_EVENT Event);
EFI_STATUS EFIAPI BsCheckEvent(EFI_EVENT Event);
EFI_STATUS EFIAPI BsWaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index);
EFI_STATUS EFIAPI BsStall(UINTN Microseconds);
// Lets time pass while waiting: sleeps (host clock) or jumps to the next deadline (virtual).
void IdleOnce();

// Watchdog and reset.
void WatchdogReset();
void CheckWatchdog();
uint64_t WatchdogDeadline();
EFI_STATUS EFIAPI BsSetWatchdogTimer(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize, CHAR16 *WatchdogData);
void ResetInit();
void RequestReset(EFI_RESET_TYPE Type, EFI_STATUS Status, bool ByWatchdog, const std::string &Why);
VOID EFIAPI RtResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData);

// Poll hooks.
void PollHooksInit();
void PollHooksShutdown();

// Pool.
void PoolInit();
void PoolShutdown();
bool IsValidAllocationType(EFI_MEMORY_TYPE Type);
EFI_STATUS EFIAPI BsAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
EFI_STATUS EFIAPI BsFreePool(VOID *Buffer);
// Pool for results the services hand out (LocateHandleBuffer...), without the entry checks.
VOID *AllocatePoolInternal(UINTN Size);

// Pages and the memory map.
bool PagesInit(uint64_t ArenaBytes);
void PagesShutdown();
UINTN CurrentMapKey();
// Pages of Type handed out now (AllocatePages, pool charges, images).
UINT64 PagesHandedOut(UINT32 Type);
void ArenaRange(uint64_t *Base, uint64_t *Size);
EFI_STATUS AllocatePagesInternal(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                 EFI_PHYSICAL_ADDRESS *Memory);
EFI_STATUS FreePagesInternal(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
EFI_STATUS EFIAPI BsAllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                  EFI_PHYSICAL_ADDRESS *Memory);
EFI_STATUS EFIAPI BsFreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
EFI_STATUS EFIAPI BsGetMemoryMap(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                                 UINTN *DescriptorSize, UINT32 *DescriptorVersion);
constexpr UINTN kDescriptorSize = 48;  // larger than the record, so callers must step by it

// Protocol database (ProtocolDatabase.cpp, OpenProtocol.cpp, Locate.cpp, DriverModel.cpp).
void ProtocolsInit();
void ProtocolsShutdown();
void ProtocolNotifyEventClosed(EFI_EVENT Event);
EFI_STATUS EFIAPI BsInstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                             EFI_INTERFACE_TYPE InterfaceType, VOID *Interface);
EFI_STATUS EFIAPI BsReinstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *OldInterface,
                                               VOID *NewInterface);
EFI_STATUS EFIAPI BsUninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface);
EFI_STATUS EFIAPI BsHandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface);
EFI_STATUS EFIAPI BsRegisterProtocolNotify(const EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration);
EFI_STATUS EFIAPI BsLocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                                 UINTN *BufferSize, EFI_HANDLE *Buffer);
EFI_STATUS EFIAPI BsLocateDevicePath(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                     EFI_HANDLE *Device);
EFI_STATUS EFIAPI BsConnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                      EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive);
EFI_STATUS EFIAPI BsDisconnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                         EFI_HANDLE ChildHandle);
EFI_STATUS EFIAPI BsOpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE AgentHandle,
                                 EFI_HANDLE ControllerHandle, UINT32 Attributes);
EFI_STATUS EFIAPI BsCloseProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                  EFI_HANDLE ControllerHandle);
EFI_STATUS EFIAPI BsOpenProtocolInformation(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                            EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer, UINTN *EntryCount);
EFI_STATUS EFIAPI BsProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer, UINTN *ProtocolBufferCount);
EFI_STATUS EFIAPI BsLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                                       UINTN *NoHandles, EFI_HANDLE **Buffer);
EFI_STATUS EFIAPI BsLocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
EFI_STATUS EFIAPI BsInstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...);
EFI_STATUS EFIAPI BsUninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...);

// Memory type information (MemoryTypeUsage.cpp): a checked copy of records ended by
// EfiMaxMemoryType (FALSE when malformed), the last run's from the variable or the defaults,
// and the configuration table of pages handed out per listed type.
bool ReadMemoryTypeInformation(const UINT8 *Data, size_t Size, std::vector<EFI_MEMORY_TYPE_INFORMATION> &Types);
std::vector<EFI_MEMORY_TYPE_INFORMATION> DefaultMemoryTypes();
std::vector<EFI_MEMORY_TYPE_INFORMATION> LastRunMemoryTypes();
bool MemoryUsageInit(const std::vector<EFI_MEMORY_TYPE_INFORMATION> &Types);
VOID *MemoryUsageTable();
void MemoryUsageChanged();  // at every change of the memory map
void MemoryUsageShutdown();

// The HOB list (HobList.cpp): kapu-host's own or Options.HobList copied; 0 on failure.
EFI_PHYSICAL_ADDRESS BuildHobList(const ServicesOptions &Options);

// Configuration tables.
bool ConfigTablesInit(const ServicesOptions &Options);
void ConfigTablesShutdown();
EFI_STATUS EFIAPI BsInstallConfigurationTable(const EFI_GUID *Guid, VOID *Table);

// Miscellaneous boot services.
UINT32 Crc32(const VOID *Data, UINTN Size);
EFI_STATUS EFIAPI BsCalculateCrc32(VOID *Data, UINTN DataSize, UINT32 *Crc32);
VOID EFIAPI BsCopyMem(VOID *Destination, VOID *Source, UINTN Length);
VOID EFIAPI BsSetMem(VOID *Buffer, UINTN Size, UINT8 Value);
EFI_STATUS EFIAPI BsGetNextMonotonicCount(UINT64 *Count);
EFI_STATUS EFIAPI BsExitBootServices(EFI_HANDLE ImageHandle, UINTN MapKey);
void MonotonicInit();

// Variables, time and the high monotonic count (runtime services).
void VariablesInit(const ServicesOptions &Options);
void VariablesShutdown();
EFI_STATUS EFIAPI RtGetVariable(CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize,
                                VOID *Data);
EFI_STATUS EFIAPI RtGetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid);
EFI_STATUS EFIAPI RtSetVariable(CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                                VOID *Data);
EFI_STATUS EFIAPI RtQueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                      UINT64 *RemainingVariableStorageSize, UINT64 *MaximumVariableSize);
EFI_STATUS EFIAPI RtGetNextHighMonotonicCount(UINT32 *HighCount);
// The persistent settings kept beside the variables.
struct StoreSettings {
  int64_t TimeOffsetNs = 0;
  int16_t TimeZone = 0x07FF;  // EFI_UNSPECIFIED_TIMEZONE
  uint8_t Daylight = 0;
  uint32_t HighMonotonicCount = 0;
};
StoreSettings &Settings();
// Writes the store file after a settings change; FALSE (with a note) if that failed.
bool PersistSettings();
EFI_STATUS EFIAPI RtGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities);
EFI_STATUS EFIAPI RtSetTime(EFI_TIME *Time);
EFI_STATUS EFIAPI RtGetWakeupTime(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time);
EFI_STATUS EFIAPI RtSetWakeupTime(BOOLEAN Enable, EFI_TIME *Time);
void VirtualMapReset();
EFI_STATUS EFIAPI RtSetVirtualAddressMap(UINTN MemoryMapSize, UINTN DescriptorSize, UINT32 DescriptorVersion,
                                         EFI_MEMORY_DESCRIPTOR *VirtualMap);
EFI_STATUS EFIAPI RtConvertPointer(UINTN DebugDisposition, VOID **Address);

// Status codes: the log line of one report, and the protocol member that writes it.
std::string StatusCodeLine(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, const EFI_GUID *CallerId,
                           const EFI_STATUS_CODE_DATA *Data);
EFI_STATUS EFIAPI ReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                   const EFI_GUID *CallerId, const EFI_STATUS_CODE_DATA *Data);

// The variable lock: requests, and the end-of-DXE notification that makes them binding.
void VariableLockReset();
EFI_STATUS VariableLockWatchEndOfDxe();
bool VariableWriteLocked(const std::u16string &Name, const EFI_GUID &Guid);
EFI_STATUS EFIAPI RequestToLock(const VARIABLE_LOCK_PROTOCOL *This, const CHAR16 *VariableName,
                                const EFI_GUID *VendorGuid);

bool GuidEqual(const EFI_GUID &A, const EFI_GUID &B);
std::string HexText(uint64_t Value);

}  // namespace kapuhost::internal
