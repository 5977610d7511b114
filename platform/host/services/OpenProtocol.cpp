// OpenProtocol/CloseProtocol with the driver-model rules, OpenProtocolInformation, and the
// release of openers before an interface is uninstalled or reinstalled.
#include <algorithm>
#include <vector>

#include "platform/host/services/ProtocolDatabase.h"
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost {
namespace internal {
namespace {

// Each interface record carries a list of open records (agent, controller, attributes, count), and
// this code decides which records may join that list and which must leave it. BsOpenProtocol
// checks the handles its attributes call for, settles conflicts with driver and exclusive holders,
// then adds a record or counts up a matching one. ReleaseOpeners empties the list before an
// interface goes away, or refuses. Both use DisconnectDriverOpeners, which calls
// BsDisconnectController and so can change the database: an InterfaceRecord pointer taken before
// it must be looked up again afterwards.
constexpr UINT32 kByHandle = EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL;
constexpr UINT32 kGet = EFI_OPEN_PROTOCOL_GET_PROTOCOL;
constexpr UINT32 kTest = EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
constexpr UINT32 kByChild = EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER;
constexpr UINT32 kByDriver = EFI_OPEN_PROTOCOL_BY_DRIVER;
constexpr UINT32 kExclusive = EFI_OPEN_PROTOCOL_EXCLUSIVE;

// Records that an uninstall or reinstall may simply drop.
bool IsPassiveOpen(UINT32 Attributes) { return (Attributes & (kByHandle | kGet | kTest)) != 0; }

// Disconnects every agent holding Interface BY_DRIVER other than Except. FALSE if one stays.
bool DisconnectDriverOpeners(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface, EFI_HANDLE Except) {
  InterfaceRecord *Found = FindInterface(AsHandle(Handle), Guid);
  // An interface that is gone or has been replaced has no holders left to disconnect, so this
  // counts as success.
  if (Found == nullptr || Found->Interface != Interface) {
    return true;
  }
  // The agents are copied out first because disconnecting changes the Opens list being walked. An
  // agent with records for several controllers is listed once.
  std::vector<EFI_HANDLE> Agents;
  for (const OpenRecord &Open : Found->Opens) {
    if ((Open.Attributes & kByDriver) != 0 && Open.Agent != Except &&
        std::find(Agents.begin(), Agents.end(), Open.Agent) == Agents.end()) {
      Agents.push_back(Open.Agent);
    }
  }
  bool AllGone = true;
  for (EFI_HANDLE Agent : Agents) {
    // One refusal does not end the loop; the remaining agents are still asked to let go.
    if (EFI_ERROR(BsDisconnectController(Handle, Agent, nullptr))) {
      AllGone = false;
    }
  }
  // The records are read afresh, so an agent whose disconnect reported success but which still
  // holds its BY_DRIVER record also makes the result false.
  Found = FindInterface(AsHandle(Handle), Guid);
  if (Found != nullptr && Found->Interface == Interface) {
    for (const OpenRecord &Open : Found->Opens) {
      if ((Open.Attributes & kByDriver) != 0 && Open.Agent != Except) {
        AllGone = false;
      }
    }
  }
  return AllGone;
}

}  // namespace

// Asks the drivers to let go, then judges by the records that remain. Passive records are dropped;
// a remaining BY_DRIVER, EXCLUSIVE or BY_CHILD_CONTROLLER record refuses the release with
// EFI_ACCESS_DENIED and leaves the list uncleared.
EFI_STATUS ReleaseOpeners(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface) {
  // The result is not needed, since a driver that stayed is found among the remaining records
  // below.
  DisconnectDriverOpeners(Handle, Guid, Interface, nullptr);
  InterfaceRecord *Found = FindInterface(AsHandle(Handle), Guid);
  if (Found == nullptr || Found->Interface != Interface) {
    return EFI_SUCCESS;
  }
  bool Blocked = std::any_of(Found->Opens.begin(), Found->Opens.end(),
                             [](const OpenRecord &Open) { return !IsPassiveOpen(Open.Attributes); });
  if (Blocked) {
    // Put back what was disconnected and refuse.
    BsConnectController(Handle, nullptr, nullptr, TRUE);
    return EFI_ACCESS_DENIED;
  }
  Found->Opens.clear();
  return EFI_SUCCESS;
}

// Attributes is matched as a whole value, so combinations other than BY_DRIVER with EXCLUSIVE are
// rejected. From the moment *Interface is cleared, a failure leaves it null, except
// EFI_ALREADY_STARTED, which hands the interface out.
EFI_STATUS EFIAPI BsOpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE AgentHandle,
                                 EFI_HANDLE ControllerHandle, UINT32 Attributes) {
  if (!ServiceEntry("OpenProtocol")) {
    return EFI_UNSUPPORTED;
  }
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Attributes != kTest) {
    if (Interface == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    *Interface = nullptr;
  }
  HandleRecord *Record = AsHandle(Handle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  switch (Attributes) {
    case kByChild:
      // A child controller must be a different handle from the one whose interface it uses.
      if (AsHandle(AgentHandle) == nullptr || AsHandle(ControllerHandle) == nullptr || Handle == ControllerHandle) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    case kByDriver:
    case kByDriver | kExclusive:
      if (AsHandle(AgentHandle) == nullptr || AsHandle(ControllerHandle) == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    // An exclusive opener without BY_DRIVER may be an application, so the controller is not
    // checked here.
    case kExclusive:
      if (AsHandle(AgentHandle) == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    case kByHandle:
    case kGet:
    case kTest:
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  InterfaceRecord *Found = FindInterface(Record, *Protocol);
  if (Found == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // A test answers before any conflict check and leaves no record; Interface may be null on this
  // path.
  if (Attributes == kTest) {
    return EFI_SUCCESS;
  }

  if ((Attributes & (kByDriver | kExclusive)) != 0) {
    bool ByDriver = false;
    bool Exclusive = false;
    for (const OpenRecord &Open : Found->Opens) {
      // The controller is not compared. Plain EXCLUSIVE lacks the driver bit, so repeating it by
      // the same agent is not "already started" but is denied below.
      if ((Open.Attributes & kByDriver) != 0 && Open.Agent == AgentHandle && Open.Attributes == Attributes) {
        *Interface = Found->Interface;
        return EFI_ALREADY_STARTED;
      }
      ByDriver = ByDriver || (Open.Attributes & kByDriver) != 0;
      Exclusive = Exclusive || (Open.Attributes & kExclusive) != 0;
    }
    // With a BY_DRIVER holder, a plain BY_DRIVER request from another agent ends here, while a
    // request with EXCLUSIVE goes on to try disconnecting the holder.
    if (Exclusive || (Attributes == kByDriver && ByDriver)) {
      return EFI_ACCESS_DENIED;
    }
    if (ByDriver) {
      // Exclusive access takes the interface away from the other drivers that hold it.
      VOID *Held = Found->Interface;
      if (!DisconnectDriverOpeners(Handle, *Protocol, Held, AgentHandle)) {
        return EFI_ACCESS_DENIED;
      }
      // Disconnecting may have removed the interface or its handle, so the old record pointer
      // cannot be used.
      Found = FindInterface(AsHandle(Handle), *Protocol);
      if (Found == nullptr) {
        return EFI_UNSUPPORTED;
      }
    }
  }

  // Same agent, controller and attributes share one record: two equal GET_PROTOCOL opens give one
  // record with OpenCount 2.
  for (OpenRecord &Open : Found->Opens) {
    if (Open.Agent == AgentHandle && Open.Controller == ControllerHandle && Open.Attributes == Attributes) {
      Open.OpenCount++;
      *Interface = Found->Interface;
      return EFI_SUCCESS;
    }
  }
  Found->Opens.push_back(OpenRecord{AgentHandle, ControllerHandle, Attributes, 1});
  *Interface = Found->Interface;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsCloseProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                  EFI_HANDLE ControllerHandle) {
  if (!ServiceEntry("CloseProtocol")) {
    return EFI_UNSUPPORTED;
  }
  if (Protocol == nullptr || AsHandle(Handle) == nullptr || AsHandle(AgentHandle) == nullptr ||
      (ControllerHandle != nullptr && AsHandle(ControllerHandle) == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  InterfaceRecord *Found = FindInterface(AsHandle(Handle), *Protocol);
  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  // One close removes every record of this agent and controller pair, whatever its attributes and
  // however high its OpenCount. A null controller matches records opened with a null controller.
  size_t Removed = Found->Opens.remove_if(
      [&](const OpenRecord &Open) { return Open.Agent == AgentHandle && Open.Controller == ControllerHandle; });
  return Removed == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsOpenProtocolInformation(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                            EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer, UINTN *EntryCount) {
  if (!ServiceEntry("OpenProtocolInformation")) {
    return EFI_UNSUPPORTED;
  }
  if (Protocol == nullptr || EntryBuffer == nullptr || EntryCount == nullptr || AsHandle(Handle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  InterfaceRecord *Found = FindInterface(AsHandle(Handle), *Protocol);
  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The entries are copied into one pool block, which the caller releases with FreePool; later
  // opens and closes do not alter it.
  auto *Entries = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(
      AllocatePoolInternal(Found->Opens.size() * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY)));
  if (Entries == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Count = 0;
  for (const OpenRecord &Open : Found->Opens) {
    Entries[Count++] =
        EFI_OPEN_PROTOCOL_INFORMATION_ENTRY{Open.Agent, Open.Controller, Open.Attributes, Open.OpenCount};
  }
  *EntryBuffer = Entries;
  *EntryCount = Count;
  return EFI_SUCCESS;
}

// Collects the controllers opened BY_CHILD_CONTROLLER on any interface of Controller, each once
// and in the order found. A null Agent accepts every agent, and a child whose handle is no longer
// valid is skipped.
std::vector<EFI_HANDLE> ChildrenOf(EFI_HANDLE Controller, EFI_HANDLE Agent) {
  std::vector<EFI_HANDLE> Children;
  HandleRecord *Record = AsHandle(Controller);
  if (Record == nullptr) {
    return Children;
  }
  for (InterfaceRecord *Interface : Record->Interfaces) {
    for (const OpenRecord &Open : Interface->Opens) {
      if ((Open.Attributes & kByChild) != 0 && (Agent == nullptr || Open.Agent == Agent) &&
          AsHandle(Open.Controller) != nullptr &&
          std::find(Children.begin(), Children.end(), Open.Controller) == Children.end()) {
        Children.push_back(Open.Controller);
      }
    }
  }
  return Children;
}

}  // namespace internal

// Walks the whole database and matches the agent alone, whatever the controller. The result counts
// records, not opens, so a record with OpenCount 2 adds 1.
size_t CloseProtocolsOpenedByAgent(EFI_HANDLE AgentHandle) {
  using namespace internal;
  if (AgentHandle == nullptr || !DbReady()) {
    return 0;
  }
  size_t Closed = 0;
  for (HandleRecord *Handle : Db().Handles) {
    for (InterfaceRecord *Interface : Handle->Interfaces) {
      Closed += Interface->Opens.remove_if([AgentHandle](const OpenRecord &Open) { return Open.Agent == AgentHandle; });
    }
  }
  return Closed;
}

}  // namespace kapuhost
