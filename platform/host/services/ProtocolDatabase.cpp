// Handles and protocol interfaces: install, reinstall, uninstall, HandleProtocol and
// ProtocolsPerHandle.
#include "platform/host/services/ProtocolDatabase.h"

#include <cstring>

#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

// Keeps the handle and protocol database behind one pointer, which is set from ProtocolsInit until
// ProtocolsShutdown. An interface record is linked both from its owner handle and from its
// protocol entry, so removal has to unlink both sides. Installing or reinstalling queues the
// record with the protocol's notify registrations and signals their events. Uninstall and
// reinstall first have the openers released, then look the record up again before touching it. A
// handle stays live only while it carries an interface.
ProtocolDatabase *mDb = nullptr;

// Splits the 16 GUID bytes into two 64-bit halves. The order this gives the map depends on the
// machine's byte order and is not the printed order; lookups rely only on equal GUIDs giving equal
// keys.
GuidKey KeyOf(const EFI_GUID &Guid) {
  GuidKey Key{};
  std::memcpy(&Key.High, &Guid, 8);
  std::memcpy(&Key.Low, reinterpret_cast<const UINT8 *>(&Guid) + 8, 8);
  return Key;
}

// Tells the registrations of Interface's protocol about it and signals their events.
void AnnounceInterface(InterfaceRecord *Interface) {
  for (NotifyRegistration *Registration : Interface->Protocol->Notifies) {
    // Queued before the signal, so a notify function started by it already finds the record.
    Registration->Fresh.push_back(Interface);
    SignalEventInternal(Registration->Event);
  }
}

// Drops open records that name a handle which no longer exists.
void ForgetHandle(HandleRecord *Gone) {
  // Walks the interfaces of every remaining handle, because the gone handle may be an agent or
  // controller in opens anywhere. Its address is only compared, not followed.
  for (HandleRecord *Handle : mDb->Handles) {
    for (InterfaceRecord *Interface : Handle->Interfaces) {
      Interface->Opens.remove_if(
          [Gone](const OpenRecord &Open) { return Open.Agent == Gone || Open.Controller == Gone; });
    }
  }
}

}  // namespace

// Requires an existing database, since the pointer is dereferenced unchecked; DbReady tells
// whether there is one.
ProtocolDatabase &Db() { return *mDb; }
bool DbReady() { return mDb != nullptr; }

// Unlike FindProtocol this needs an existing database and creates the entry on first use. Entries
// are held by unique_ptr, so their addresses stay valid as the map grows.
ProtocolEntry *FindOrAddProtocol(const EFI_GUID &Guid) {
  auto &Slot = mDb->Protocols[KeyOf(Guid)];
  if (!Slot) {
    Slot = std::make_unique<ProtocolEntry>();
    Slot->Guid = Guid;
  }
  return Slot.get();
}

void ProtocolsInit() {
  // Drops a database left from an earlier start, so repeated initialisation does not leak.
  ProtocolsShutdown();
  mDb = new ProtocolDatabase();
}

void ProtocolsShutdown() {
  if (mDb == nullptr) {
    return;
  }
  // Interfaces and registrations are raw pointers and must be deleted by hand. Interfaces are
  // reached through their handles alone, since going through the protocol lists as well would
  // delete them twice. Handle records and protocol entries are freed with the database by their
  // unique_ptrs.
  for (HandleRecord *Handle : mDb->Handles) {
    for (InterfaceRecord *Interface : Handle->Interfaces) {
      delete Interface;
    }
  }
  for (NotifyRegistration *Registration : mDb->Registrations) {
    delete Registration;
  }
  delete mDb;
  mDb = nullptr;
}

HandleRecord *AsHandle(EFI_HANDLE Handle) {
  auto *Record = static_cast<HandleRecord *>(Handle);
  // Membership is tested on the pointer value without reading through it, so a stale or made-up
  // handle gives nullptr instead of a bad access.
  if (mDb == nullptr || Record == nullptr || mDb->Live.count(Record) == 0) {
    return nullptr;
  }
  return Record;
}

ProtocolEntry *FindProtocol(const EFI_GUID &Guid) {
  if (mDb == nullptr) {
    return nullptr;
  }
  auto Found = mDb->Protocols.find(KeyOf(Guid));
  return Found == mDb->Protocols.end() ? nullptr : Found->second.get();
}

InterfaceRecord *FindInterface(HandleRecord *Handle, const EFI_GUID &Guid) {
  // Accepting null lets callers pass the result of AsHandle straight in.
  if (Handle == nullptr) {
    return nullptr;
  }
  for (InterfaceRecord *Interface : Handle->Interfaces) {
    if (GuidEqual(Interface->Protocol->Guid, Guid)) {
      return Interface;
    }
  }
  return nullptr;
}

void RemoveInterface(InterfaceRecord *Interface) {
  HandleRecord *Handle = Interface->Owner;
  Interface->Protocol->Interfaces.remove(Interface);
  for (NotifyRegistration *Registration : Interface->Protocol->Notifies) {
    // Erases every match: a reinstall can queue the same record a second time, and the record is
    // deleted below.
    std::erase(Registration->Fresh, Interface);
  }
  Handle->Interfaces.remove(Interface);
  delete Interface;
  // The last interface takes the handle with it. The record leaves Handles and Live, so AsHandle
  // refuses it from now on, but its memory stays in Retired.
  if (Handle->Interfaces.empty()) {
    mDb->Handles.remove(Handle);
    mDb->Live.erase(Handle);
    ForgetHandle(Handle);
  }
}

void ProtocolNotifyEventClosed(EFI_EVENT Event) {
  if (mDb == nullptr) {
    return;
  }
  // One event may have several registrations, so the walk continues after a match, from the
  // iterator that erase returns. A registration left behind would have the next install signal a
  // closed event.
  for (auto Registration = mDb->Registrations.begin(); Registration != mDb->Registrations.end();) {
    if ((*Registration)->Event == Event) {
      (*Registration)->Protocol->Notifies.remove(*Registration);
      delete *Registration;
      Registration = mDb->Registrations.erase(Registration);
    } else {
      ++Registration;
    }
  }
}

// Installs without the entry checks; used by the single and the multiple form.
EFI_STATUS InstallInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol, EFI_INTERFACE_TYPE InterfaceType,
                            VOID *Interface) {
  if (Handle == nullptr || Protocol == nullptr || InterfaceType != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  HandleRecord *Record = nullptr;
  if (*Handle != nullptr) {
    Record = AsHandle(*Handle);
    if (Record == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // A handle holds at most one interface per protocol, which is why FindInterface can stop at
    // its first match.
    if (FindInterface(Record, *Protocol) != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  }
  // Held until the function returns, so notify functions at TPL_NOTIFY or below run only once both
  // lists are linked and the caller's handle is written.
  TplScope Lock(TPL_NOTIFY);
  if (Record == nullptr) {
    auto Owned = std::make_unique<HandleRecord>();
    Record = Owned.get();
    Record->Order = mDb->NextOrder++;
    // Retired takes ownership; the raw pointer stays good because moving a unique_ptr does not
    // move the record.
    mDb->Retired.push_back(std::move(Owned));
    mDb->Handles.push_back(Record);
    mDb->Live.insert(Record);
  }
  auto *Added = new InterfaceRecord{Record, FindOrAddProtocol(*Protocol), Interface, {}};
  Record->Interfaces.push_back(Added);
  Added->Protocol->Interfaces.push_back(Added);
  AnnounceInterface(Added);
  *Handle = Record;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsInstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                             EFI_INTERFACE_TYPE InterfaceType, VOID *Interface) {
  if (!ServiceEntry("InstallProtocolInterface")) {
    return EFI_UNSUPPORTED;
  }
  return InstallInterface(Handle, Protocol, InterfaceType, Interface);
}

// Finds Interface on Handle and releases its openers (the uninstall/reinstall rule).
EFI_STATUS FindAndRelease(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface, InterfaceRecord **Released) {
  if (Protocol == nullptr || AsHandle(Handle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  InterfaceRecord *Found = FindInterface(AsHandle(Handle), *Protocol);
  // The caller must name the interface pointer currently installed; the right protocol with
  // another pointer counts as not found.
  if (Found == nullptr || Found->Interface != Interface) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = ReleaseOpeners(Handle, *Protocol, Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Disconnecting drivers can delete the record or even the whole handle, so the earlier pointer
  // may dangle and the lookup starts again from the handle.
  Found = FindInterface(AsHandle(Handle), *Protocol);
  if (Found == nullptr || Found->Interface != Interface) {
    return EFI_NOT_FOUND;  // a driver's Stop removed it meanwhile
  }
  *Released = Found;
  return EFI_SUCCESS;
}

EFI_STATUS UninstallInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface) {
  InterfaceRecord *Found = nullptr;
  EFI_STATUS Status = FindAndRelease(Handle, Protocol, Interface, &Found);
  if (!EFI_ERROR(Status)) {
    RemoveInterface(Found);
  }
  return Status;
}

EFI_STATUS EFIAPI BsUninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface) {
  if (!ServiceEntry("UninstallProtocolInterface")) {
    return EFI_UNSUPPORTED;
  }
  return UninstallInterface(Handle, Protocol, Interface);
}

EFI_STATUS EFIAPI BsReinstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *OldInterface,
                                               VOID *NewInterface) {
  if (!ServiceEntry("ReinstallProtocolInterface")) {
    return EFI_UNSUPPORTED;
  }
  InterfaceRecord *Found = nullptr;
  EFI_STATUS Status = FindAndRelease(Handle, Protocol, OldInterface, &Found);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  {
    TplScope Lock(TPL_NOTIFY);
    // The record is reused, so it keeps its place in both lists, and it is announced as if newly
    // installed.
    Found->Interface = NewInterface;
    AnnounceInterface(Found);
  }
  // Drivers may now bind to the new interface.
  BsConnectController(Handle, nullptr, nullptr, TRUE);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsHandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface) {
  // Opens with neither agent nor controller, so all checks and results are those of
  // BsOpenProtocol.
  return BsOpenProtocol(Handle, Protocol, Interface, nullptr, nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

EFI_STATUS EFIAPI BsProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer, UINTN *ProtocolBufferCount) {
  if (!ServiceEntry("ProtocolsPerHandle")) {
    return EFI_UNSUPPORTED;
  }
  HandleRecord *Record = AsHandle(Handle);
  if (Record == nullptr || ProtocolBuffer == nullptr || ProtocolBufferCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A live handle has at least one interface, so the size is not zero; three interfaces take 24
  // bytes with 64-bit pointers. The caller frees this array, but not the GUIDs it points to.
  auto **Guids = static_cast<EFI_GUID **>(AllocatePoolInternal(Record->Interfaces.size() * sizeof(EFI_GUID *)));
  if (Guids == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Count = 0;
  for (InterfaceRecord *Interface : Record->Interfaces) {
    Guids[Count++] = &Interface->Protocol->Guid;  // protocol entries live until shutdown
  }
  *ProtocolBuffer = Guids;
  *ProtocolBufferCount = Count;
  return EFI_SUCCESS;
}

}  // namespace kapuhost::internal
