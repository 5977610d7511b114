// Finding handles and interfaces: LocateHandle(Buffer), LocateProtocol, RegisterProtocolNotify
// and LocateDevicePath.
#include <cstring>
#include <vector>

#include "platform/host/services/ProtocolDatabase.h"
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

// Answers lookups in the protocol database: which handles carry a protocol, which interface to
// use, and which handle lies closest to a device path. The two handle services share SearchSome
// and differ in who provides the buffer. RegisterProtocolNotify creates a registration whose
// address is the caller's key, and its Fresh queue holds the interfaces its owner has not yet
// seen. A queued interface is taken off only once the caller is sure to receive it, so a failed
// call can be repeated.
constexpr UINTN kMaxDevicePathBytes = 64 * 1024;

// The length is two separate bytes, low byte first, so a node needs no alignment: 0x04, 0x01 is
// 0x104, or 260 bytes.
UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return static_cast<UINTN>(Node->Length[0]) | (static_cast<UINTN>(Node->Length[1]) << 8);
}

bool IsEndNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE;  // end of the path or of an instance
}

// Key comes from the caller, so it is only compared with the known registrations and not
// dereferenced until it is found among them.
NotifyRegistration *AsRegistration(VOID *Key) {
  auto *Registration = static_cast<NotifyRegistration *>(Key);
  return Db().Registrations.count(Registration) != 0 ? Registration : nullptr;
}

// The handles a search yields, in database order. ByRegisterNotify yields at most one and
// leaves it queued (the caller takes it only once it fits).
EFI_STATUS Search(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                  std::vector<EFI_HANDLE> *Found) {
  switch (SearchType) {
    case AllHandles:
      for (HandleRecord *Handle : Db().Handles) {
        Found->push_back(Handle);
      }
      return EFI_SUCCESS;
    case ByProtocol: {
      if (Protocol == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      ProtocolEntry *Entry = FindProtocol(*Protocol);
      // An unknown protocol is not an error here; the empty result becomes EFI_NOT_FOUND in
      // SearchSome.
      if (Entry != nullptr) {
        for (InterfaceRecord *Interface : Entry->Interfaces) {
          Found->push_back(Interface->Owner);
        }
      }
      return EFI_SUCCESS;
    }
    case ByRegisterNotify: {
      NotifyRegistration *Registration = SearchKey == nullptr ? nullptr : AsRegistration(SearchKey);
      if (Registration == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      if (!Registration->Fresh.empty()) {
        Found->push_back(Registration->Fresh.front()->Owner);
      }
      return EFI_SUCCESS;
    }
  }
  // Reached when SearchType is none of the three values.
  return EFI_INVALID_PARAMETER;
}

// Search that fails with EFI_NOT_FOUND when nothing matches.
EFI_STATUS SearchSome(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                      std::vector<EFI_HANDLE> *Found) {
  EFI_STATUS Status = Search(SearchType, Protocol, SearchKey, Found);
  if (!EFI_ERROR(Status) && Found->empty()) {
    Status = EFI_NOT_FOUND;
  }
  return Status;
}

// A registrant has now seen the handle a ByRegisterNotify search returned.
void ConsumeNotified(EFI_LOCATE_SEARCH_TYPE SearchType, VOID *SearchKey) {
  if (SearchType == ByRegisterNotify) {
    // Relies on a successful SearchSome with the same key just before: that proved the key valid
    // and the queue not empty.
    AsRegistration(SearchKey)->Fresh.pop_front();
  }
}

}  // namespace

// Returns the size in bytes with the final end node included, or 0 for a null path, a node that is
// too short or a path above 64 KiB. End nodes between instances are stepped over, so all instances
// count.
UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr) {
    return 0;
  }
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Path);
  UINTN Offset = 0;
  for (;;) {
    const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes + Offset);
    UINTN Length = NodeLength(Node);
    // A node shorter than its own header could stop the walk from advancing, and the cap bounds a
    // path without an end node.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Offset + Length > kMaxDevicePathBytes) {
      return 0;
    }
    Offset += Length;
    if (Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Offset;
    }
  }
}

EFI_STATUS EFIAPI BsLocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                                 UINTN *BufferSize, EFI_HANDLE *Buffer) {
  if (!ServiceEntry("LocateHandle")) {
    return EFI_UNSUPPORTED;
  }
  // A null Buffer is accepted with a size of 0, which is how a caller asks for the size it needs.
  if (BufferSize == nullptr || (Buffer == nullptr && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HANDLE> Found;
  EFI_STATUS Status = SearchSome(SearchType, Protocol, SearchKey, &Found);
  if (EFI_ERROR(Status)) {
    if (Status == EFI_NOT_FOUND) {
      *BufferSize = 0;
    }
    return Status;
  }
  UINTN Needed = Found.size() * sizeof(EFI_HANDLE);
  // Returns before ConsumeNotified, so after a ByRegisterNotify search the retry with a larger
  // buffer still finds the same handle. With 8-byte handles, three matches need 24 bytes.
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Found.data(), Needed);
  *BufferSize = Needed;
  ConsumeNotified(SearchType, SearchKey);
  return EFI_SUCCESS;
}

// The array comes from pool and belongs to the caller, who frees it. Once the arguments are
// accepted, every failure leaves a count of 0 and a null buffer.
EFI_STATUS EFIAPI BsLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                                       UINTN *NoHandles, EFI_HANDLE **Buffer) {
  if (!ServiceEntry("LocateHandleBuffer")) {
    return EFI_UNSUPPORTED;
  }
  if (NoHandles == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *NoHandles = 0;
  *Buffer = nullptr;
  std::vector<EFI_HANDLE> Found;
  EFI_STATUS Status = SearchSome(SearchType, Protocol, SearchKey, &Found);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Handles = static_cast<EFI_HANDLE *>(AllocatePoolInternal(Found.size() * sizeof(EFI_HANDLE)));
  if (Handles == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(Handles, Found.data(), Found.size() * sizeof(EFI_HANDLE));
  // Comes after the allocation, so running out of memory does not lose the notification.
  ConsumeNotified(SearchType, SearchKey);
  *NoHandles = Found.size();
  *Buffer = Handles;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsLocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  if (!ServiceEntry("LocateProtocol")) {
    return EFI_UNSUPPORTED;
  }
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  if (Registration != nullptr) {
    NotifyRegistration *Record = AsRegistration(Registration);
    // The key must belong to the protocol asked for; otherwise the caller would receive an
    // interface of another type.
    if (Record == nullptr || !GuidEqual(Record->Protocol->Guid, *Protocol)) {
      return EFI_INVALID_PARAMETER;
    }
    if (Record->Fresh.empty()) {
      return EFI_NOT_FOUND;
    }
    *Interface = Record->Fresh.front()->Interface;
    // The interface has been read from the front entry before this removes it, so the next call
    // with this key gets the next one.
    Record->Fresh.pop_front();
    return EFI_SUCCESS;
  }
  ProtocolEntry *Entry = FindProtocol(*Protocol);
  if (Entry == nullptr || Entry->Interfaces.empty()) {
    return EFI_NOT_FOUND;
  }
  *Interface = Entry->Interfaces.front()->Interface;
  return EFI_SUCCESS;
}

// Adds the protocol to the database if it is not there yet, so a caller can register before anyone
// installs it.
EFI_STATUS EFIAPI BsRegisterProtocolNotify(const EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration) {
  if (!ServiceEntry("RegisterProtocolNotify")) {
    return EFI_UNSUPPORTED;
  }
  if (Protocol == nullptr || Registration == nullptr || !IsEvent(Event)) {
    return EFI_INVALID_PARAMETER;
  }
  // Registering the same event twice for one protocol keeps one registration.
  ProtocolEntry *Entry = FindOrAddProtocol(*Protocol);
  for (NotifyRegistration *Existing : Entry->Notifies) {
    if (Existing->Event == Event) {
      *Registration = Existing;
      return EFI_SUCCESS;
    }
  }
  // The queue starts empty, so interfaces that are already installed are not reported through this
  // key by this call.
  auto *Added = new NotifyRegistration{Entry, Event, {}};
  Entry->Notifies.push_back(Added);
  // Without this entry AsRegistration would reject the key that is handed out below.
  Db().Registrations.insert(Added);
  *Registration = Added;
  return EFI_SUCCESS;
}

// Finds the handle whose device path is the longest leading part of the wanted path, then moves
// *DevicePath past that part. For nodes of 12 and 6 bytes the boundaries are 0, 12 and 18; a
// handle whose path is the first node matches 12 bytes, and the caller is left at the 6-byte node.
// On failure neither output is changed.
EFI_STATUS EFIAPI BsLocateDevicePath(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                     EFI_HANDLE *Device) {
  if (!ServiceEntry("LocateDevicePath")) {
    return EFI_UNSUPPORTED;
  }
  if (Protocol == nullptr || DevicePath == nullptr || *DevicePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Wanted = *DevicePath;
  // Node boundaries of the wanted path up to its first end node, as byte offsets.
  std::vector<UINTN> Boundaries;
  {
    const auto *Bytes = reinterpret_cast<const UINT8 *>(Wanted);
    UINTN Offset = 0;
    for (;;) {
      const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes + Offset);
      // Stops at the end of an instance too, so only the first instance of the wanted path is
      // matched.
      if (IsEndNode(Node)) {
        Boundaries.push_back(Offset);
        break;
      }
      UINTN Length = NodeLength(Node);
      if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Offset + Length > kMaxDevicePathBytes) {
        return EFI_INVALID_PARAMETER;
      }
      Boundaries.push_back(Offset);
      Offset += Length;
    }
  }
  // The last boundary is the offset of the end node, which is the length without it.
  UINTN WantedSize = Boundaries.back();

  ProtocolEntry *Entry = FindProtocol(*Protocol);
  ProtocolEntry *PathEntry = FindProtocol(gEfiDevicePathProtocolGuid);
  if (Entry == nullptr || PathEntry == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_HANDLE Best = nullptr;
  UINTN BestSize = 0;
  for (InterfaceRecord *Interface : Entry->Interfaces) {
    InterfaceRecord *Path = FindInterface(Interface->Owner, gEfiDevicePathProtocolGuid);
    if (Path == nullptr || Path->Interface == nullptr) {
      continue;
    }
    UINTN Size = DevicePathSize(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path->Interface));
    // Skips paths that DevicePathSize rejected with 0 and keeps the subtraction below from
    // wrapping.
    if (Size < END_DEVICE_PATH_LENGTH) {
      continue;
    }
    Size -= END_DEVICE_PATH_LENGTH;  // compare without the end node
    // The size is tested first so that memcmp does not read past the wanted path's nodes.
    if (Size > WantedSize || std::memcmp(Path->Interface, Wanted, Size) != 0) {
      continue;
    }
    bool OnBoundary = false;
    for (UINTN Boundary : Boundaries) {
      OnBoundary = OnBoundary || Boundary == Size;
    }
    // The null test lets in a match of size 0, from a path that is only an end node. Among equally
    // long matches the first one stays.
    if (OnBoundary && (Best == nullptr || Size > BestSize)) {
      Best = Interface->Owner;
      BestSize = Size;
    }
  }
  if (Best == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Tested only after the search, so a null Device with no match gives EFI_NOT_FOUND.
  if (Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Device = Best;
  *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<UINT8 *>(*DevicePath) + BestSize);
  return EFI_SUCCESS;
}

}  // namespace kapuhost::internal
