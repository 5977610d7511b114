// ConnectController and DisconnectController: the driver-binding Supported/Start/Stop calls in
// the UEFI driver-model order.
#include <algorithm>
#include <vector>

#include "Protocol/DriverBinding.h"
#include "Protocol/DriverOverride.h"
#include "platform/host/services/ProtocolDatabase.h"
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

// Finds which drivers may manage a controller, asks them in order, and starts or stops them.
// Connecting takes the bindings from the protocol database, orders them, calls Supported and then
// Start, and can go on to the children. Disconnecting works from the open records in the database,
// so a driver is known as a manager only while it holds a protocol BY_DRIVER. Driver callbacks can
// change the database or re-enter these services, so handles are checked again after them and
// lists are rebuilt or copied.
constexpr int kMaxConnectDepth = 32;
// Counts the active BsConnectController calls, both its own recursion into children and calls made
// from inside a driver's callbacks.
int mConnectDepth = 0;

EFI_DRIVER_BINDING_PROTOCOL *BindingOn(EFI_HANDLE Handle) {
  InterfaceRecord *Found = FindInterface(AsHandle(Handle), gEfiDriverBindingProtocolGuid);
  return Found == nullptr ? nullptr : static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(Found->Interface);
}

std::vector<EFI_DRIVER_BINDING_PROTOCOL *> AllBindings() {
  std::vector<EFI_DRIVER_BINDING_PROTOCOL *> Bindings;
  ProtocolEntry *Entry = FindProtocol(gEfiDriverBindingProtocolGuid);
  if (Entry != nullptr) {
    for (InterfaceRecord *Interface : Entry->Interfaces) {
      if (Interface->Interface != nullptr) {
        Bindings.push_back(static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(Interface->Interface));
      }
    }
  }
  return Bindings;
}

// The first position wins, so a driver named by an override is not moved back when the version
// order adds it again.
void AppendUnique(std::vector<EFI_DRIVER_BINDING_PROTOCOL *> &Ordered, EFI_DRIVER_BINDING_PROTOCOL *Binding) {
  if (std::find(Ordered.begin(), Ordered.end(), Binding) == Ordered.end()) {
    Ordered.push_back(Binding);
  }
}

// The bindings of an image (or the binding on that handle), in database order.
void AppendDriver(std::vector<EFI_DRIVER_BINDING_PROTOCOL *> &Ordered,
                  const std::vector<EFI_DRIVER_BINDING_PROTOCOL *> &All, EFI_HANDLE Driver) {
  for (EFI_DRIVER_BINDING_PROTOCOL *Binding : All) {
    if (Binding->ImageHandle == Driver || Binding->DriverBindingHandle == Driver) {
      AppendUnique(Ordered, Binding);
    }
  }
}

// The driver order: the caller's list, the platform override, the bus's override, then
// every other binding by Version, highest first (database order among equals).
std::vector<EFI_DRIVER_BINDING_PROTOCOL *> DriverOrder(EFI_HANDLE Controller, EFI_HANDLE *DriverImageHandle) {
  std::vector<EFI_DRIVER_BINDING_PROTOCOL *> All = AllBindings();
  std::vector<EFI_DRIVER_BINDING_PROTOCOL *> Ordered;
  if (DriverImageHandle != nullptr) {
    for (EFI_HANDLE *Driver = DriverImageHandle; *Driver != nullptr; ++Driver) {
      AppendDriver(Ordered, All, *Driver);
    }
  }
  ProtocolEntry *Platform = FindProtocol(gEfiPlatformDriverOverrideProtocolGuid);
  if (Platform != nullptr && !Platform->Interfaces.empty()) {
    auto *Override = static_cast<EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL *>(Platform->Interfaces.front()->Interface);
    EFI_HANDLE Driver = nullptr;
    // Each call passes the previous driver back in to get the next, starting from nullptr. Guard
    // ends the loop after 1024 calls if the override never reports an end.
    for (int Guard = 0; Override != nullptr && Guard < 1024; ++Guard) {
      if (Override->GetDriver(Override, Controller, &Driver) != EFI_SUCCESS || Driver == nullptr) {
        break;
      }
      AppendDriver(Ordered, All, Driver);
    }
  }
  InterfaceRecord *Bus = FindInterface(AsHandle(Controller), gEfiBusSpecificDriverOverrideProtocolGuid);
  if (Bus != nullptr && Bus->Interface != nullptr) {
    auto *Override = static_cast<EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL *>(Bus->Interface);
    EFI_HANDLE Driver = nullptr;
    for (int Guard = 0; Guard < 1024; ++Guard) {
      if (Override->GetDriver(Override, &Driver) != EFI_SUCCESS || Driver == nullptr) {
        break;
      }
      AppendDriver(Ordered, All, Driver);
    }
  }
  // Sorted only now, because AppendDriver above takes its matches from All in database order.
  // Versions 0x05, 0x20, 0x10 become 0x20, 0x10, 0x05.
  std::stable_sort(All.begin(), All.end(),
                   [](const EFI_DRIVER_BINDING_PROTOCOL *A, const EFI_DRIVER_BINDING_PROTOCOL *B) {
                     return A->Version > B->Version;
                   });
  for (EFI_DRIVER_BINDING_PROTOCOL *Binding : All) {
    AppendUnique(Ordered, Binding);
  }
  return Ordered;
}

// The agents holding a protocol of Controller BY_DRIVER, in first-open order.
std::vector<EFI_HANDLE> ManagingDrivers(EFI_HANDLE Controller) {
  std::vector<EFI_HANDLE> Drivers;
  HandleRecord *Record = AsHandle(Controller);
  if (Record == nullptr) {
    return Drivers;
  }
  for (InterfaceRecord *Interface : Record->Interfaces) {
    for (const OpenRecord &Open : Interface->Opens) {
      // A bit test, so an open with BY_DRIVER and EXCLUSIVE together counts too. An agent that
      // holds several protocols is listed once and so handled once.
      if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 &&
          std::find(Drivers.begin(), Drivers.end(), Open.Agent) == Drivers.end()) {
        Drivers.push_back(Open.Agent);
      }
    }
  }
  return Drivers;
}

}  // namespace

// Returns EFI_SUCCESS when a driver was started or one already manages the controller. The status
// of connecting the children is dropped and does not change the result.
EFI_STATUS EFIAPI BsConnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                      EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive) {
  if (!ServiceEntry("ConnectController")) {
    return EFI_UNSUPPORTED;
  }
  if (AsHandle(ControllerHandle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (mConnectDepth >= kMaxConnectDepth) {
    Note("ConnectController nested too deeply; stopping at " + HexText(reinterpret_cast<uintptr_t>(ControllerHandle)));
    return EFI_NOT_FOUND;
  }
  // Paired with the decrement at the end; a return added between them would have to undo it.
  ++mConnectDepth;
  bool Started = false;
  bool AlreadyManaged = false;
  std::vector<EFI_DRIVER_BINDING_PROTOCOL *> Tried;
  // After every successful Start the database has changed: build the order again and go on
  // with the drivers whose Start has not been called yet.
  for (bool StartedOne = true; StartedOne && AsHandle(ControllerHandle) != nullptr;) {
    // Another round needs a successful Start, and that binding is in Tried by then, so the rounds
    // run out with the bindings.
    StartedOne = false;
    for (EFI_DRIVER_BINDING_PROTOCOL *Binding : DriverOrder(ControllerHandle, DriverImageHandle)) {
      // Only a call to Start marks a binding as tried. One that refused in Supported is asked
      // again next round, as a Start may have changed its answer.
      if (std::find(Tried.begin(), Tried.end(), Binding) != Tried.end()) {
        continue;
      }
      EFI_STATUS Status = Binding->Supported(Binding, ControllerHandle, RemainingDevicePath);
      if (Status == EFI_ALREADY_STARTED) {
        AlreadyManaged = true;
        continue;
      }
      if (Status != EFI_SUCCESS) {
        continue;
      }
      // Recorded before Start so that a driver whose Start fails is not started again in a later
      // round.
      Tried.push_back(Binding);
      Status = Binding->Start(Binding, ControllerHandle, RemainingDevicePath);
      if (Status == EFI_SUCCESS) {
        Started = StartedOne = true;
        break;
      }
      AlreadyManaged = AlreadyManaged || Status == EFI_ALREADY_STARTED;
    }
  }
  if (Recursive && AsHandle(ControllerHandle) != nullptr) {
    for (EFI_HANDLE Child : ChildrenOf(ControllerHandle, nullptr)) {
      // Connecting an earlier child may have removed this one from the database.
      if (AsHandle(Child) != nullptr) {
        BsConnectController(Child, nullptr, nullptr, TRUE);
      }
    }
  }
  --mConnectDepth;
  return (Started || AlreadyManaged) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI BsDisconnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                         EFI_HANDLE ChildHandle) {
  if (!ServiceEntry("DisconnectController")) {
    return EFI_UNSUPPORTED;
  }
  if (AsHandle(ControllerHandle) == nullptr ||
      (DriverImageHandle != nullptr && AsHandle(DriverImageHandle) == nullptr) ||
      (ChildHandle != nullptr && AsHandle(ChildHandle) == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // Copied before any Stop, because stopping closes the very opens it is read from.
  std::vector<EFI_HANDLE> Drivers = ManagingDrivers(ControllerHandle);
  if (DriverImageHandle != nullptr) {
    // Keeps an agent that is the given handle itself, or whose binding belongs to the given image.
    std::erase_if(Drivers, [DriverImageHandle](EFI_HANDLE Agent) {
      if (Agent == DriverImageHandle) {
        return false;
      }
      EFI_DRIVER_BINDING_PROTOCOL *Binding = BindingOn(Agent);
      return Binding == nullptr || Binding->ImageHandle != DriverImageHandle;
    });
  }
  bool AnyStopped = false;
  bool AnyFailed = false;
  for (EFI_HANDLE Agent : Drivers) {
    EFI_DRIVER_BINDING_PROTOCOL *Binding = BindingOn(Agent);
    // An earlier Stop may have removed the controller or this binding.
    if (Binding == nullptr || AsHandle(ControllerHandle) == nullptr) {
      continue;
    }
    std::vector<EFI_HANDLE> Children = ChildrenOf(ControllerHandle, Agent);
    // Taken before the list is narrowed to the named child. With two children and one named, 2
    // differs from 1 and the driver stays; with one child, 1 equals 1 and the driver stops as
    // well.
    size_t AllChildren = Children.size();
    if (ChildHandle != nullptr) {
      bool IsChild = std::find(Children.begin(), Children.end(), ChildHandle) != Children.end();
      Children.clear();
      if (IsChild) {
        Children.push_back(ChildHandle);
      } else {
        continue;  // this driver did not make that child
      }
    }
    EFI_STATUS Status = EFI_SUCCESS;
    if (!Children.empty()) {
      Status = Binding->Stop(Binding, ControllerHandle, Children.size(), Children.data());
    }
    // The driver itself stops when all its children are gone (or none was named).
    if (!EFI_ERROR(Status) && (ChildHandle == nullptr || AllChildren == Children.size())) {
      Status = Binding->Stop(Binding, ControllerHandle, 0, nullptr);
    }
    if (EFI_ERROR(Status)) {
      AnyFailed = true;
    } else {
      AnyStopped = true;
    }
  }
  // One driver that stopped is enough for success, and so is having nothing to stop.
  if (AnyFailed && !AnyStopped) {
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

}  // namespace kapuhost::internal
