// The handle and protocol database records, shared by the protocol sources.
#pragma once

#include <deque>
#include <list>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "Protocol/DevicePath.h"
#include "Uefi/Uefi.h"

namespace kapuhost::internal {

struct ProtocolEntry;
struct HandleRecord;

struct OpenRecord {
  EFI_HANDLE Agent;
  EFI_HANDLE Controller;
  UINT32 Attributes;
  UINT32 OpenCount;
};

struct InterfaceRecord {
  HandleRecord *Owner;
  ProtocolEntry *Protocol;
  VOID *Interface;
  std::list<OpenRecord> Opens;
};

struct HandleRecord {
  uint64_t Order;  // creation order
  std::list<InterfaceRecord *> Interfaces;
};

struct NotifyRegistration {
  ProtocolEntry *Protocol;
  EFI_EVENT Event;
  std::deque<InterfaceRecord *> Fresh;  // installed since the registrant last looked
};

struct ProtocolEntry {
  EFI_GUID Guid;
  std::list<InterfaceRecord *> Interfaces;  // installation order
  std::list<NotifyRegistration *> Notifies;
};

struct GuidKey {
  uint64_t High, Low;
  bool operator<(const GuidKey &Other) const { return High != Other.High ? High < Other.High : Low < Other.Low; }
};

struct ProtocolDatabase {
  std::list<HandleRecord *> Handles;  // creation order
  std::unordered_set<HandleRecord *> Live;
  // Handle records are kept until shutdown so a stale EFI_HANDLE never aliases a new handle.
  std::vector<std::unique_ptr<HandleRecord>> Retired;
  std::map<GuidKey, std::unique_ptr<ProtocolEntry>> Protocols;
  std::unordered_set<NotifyRegistration *> Registrations;
  uint64_t NextOrder = 1;
};

ProtocolDatabase &Db();
bool DbReady();
ProtocolEntry *FindOrAddProtocol(const EFI_GUID &Guid);
HandleRecord *AsHandle(EFI_HANDLE Handle);  // nullptr unless a live handle
ProtocolEntry *FindProtocol(const EFI_GUID &Guid);
InterfaceRecord *FindInterface(HandleRecord *Handle, const EFI_GUID &Guid);
// Handles that some driver manages as controllers of Controller's protocols (BY_CHILD_CONTROLLER).
std::vector<EFI_HANDLE> ChildrenOf(EFI_HANDLE Controller, EFI_HANDLE Agent);
// Size in bytes of a device path including its end node; 0 if malformed.
UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path);
// Install and uninstall without the entry checks (shared by the single and multiple forms).
EFI_STATUS InstallInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol, EFI_INTERFACE_TYPE InterfaceType,
                            VOID *Interface);
EFI_STATUS UninstallInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface);
// Removes one interface; frees the handle when it was the last. No driver-model checks.
void RemoveInterface(InterfaceRecord *Interface);
// Uninstall/reinstall rule: disconnects the BY_DRIVER openers of Interface. Returns
// EFI_ACCESS_DENIED (after reconnecting) if an opener remains that may not be dropped.
EFI_STATUS ReleaseOpeners(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface);

}  // namespace kapuhost::internal
