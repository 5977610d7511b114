// Which controllers a driver manages and which children it made, read from the open-protocol
// records of the protocol database rather than kept on the side, so the answer cannot drift from
// what ConnectController and DisconnectController see.
#include "library/driver-model/DriverModelInternal.h"
#include "library/globals/UefiGlobals.h"

namespace {

// TRUE when Agent holds a protocol of Handle with one of the Wanted attribute bits, for Controller
// unless Controller is NULL.
BOOLEAN AgentHolds(EFI_HANDLE Handle, EFI_HANDLE Agent, UINT32 Wanted, EFI_HANDLE Controller) {
  EFI_GUID **Protocols = nullptr;
  UINTN ProtocolCount = 0;
  if (Agent == nullptr || EFI_ERROR(gBS->ProtocolsPerHandle(Handle, &Protocols, &ProtocolCount))) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  for (UINTN Index = 0; Index < ProtocolCount && !Found; Index++) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN EntryCount = 0;
    if (EFI_ERROR(gBS->OpenProtocolInformation(Handle, Protocols[Index], &Entries, &EntryCount))) {
      continue;
    }
    for (UINTN Entry = 0; Entry < EntryCount && !Found; Entry++) {
      Found = Entries[Entry].AgentHandle == Agent && (Entries[Entry].Attributes & Wanted) != 0 &&
              (Controller == nullptr || Entries[Entry].ControllerHandle == Controller);
    }
    if (Entries != nullptr) {
      gBS->FreePool(Entries);
    }
  }
  if (Protocols != nullptr) {
    gBS->FreePool(Protocols);
  }
  return Found;
}

}  // namespace

extern "C" {

BOOLEAN HandleIsValid(EFI_HANDLE Handle) {
  EFI_GUID **Protocols = nullptr;
  UINTN ProtocolCount = 0;
  if (Handle == nullptr || EFI_ERROR(gBS->ProtocolsPerHandle(Handle, &Protocols, &ProtocolCount))) {
    return FALSE;
  }
  if (Protocols != nullptr) {
    gBS->FreePool(Protocols);
  }
  return TRUE;
}

BOOLEAN DriverManagesController(EFI_HANDLE DriverBindingHandle, EFI_HANDLE ControllerHandle) {
  return AgentHolds(ControllerHandle, DriverBindingHandle, EFI_OPEN_PROTOCOL_BY_DRIVER, nullptr);
}

BOOLEAN DriverManagesAnyController(EFI_HANDLE DriverBindingHandle) {
  EFI_HANDLE *Handles = nullptr;
  UINTN HandleCount = 0;
  if (DriverBindingHandle == nullptr ||
      EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &HandleCount, &Handles))) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  for (UINTN Index = 0; Index < HandleCount && !Found; Index++) {
    Found = DriverManagesController(DriverBindingHandle, Handles[Index]);
  }
  gBS->FreePool(Handles);
  return Found;
}

BOOLEAN DriverMadeChild(EFI_HANDLE DriverBindingHandle, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle) {
  if (ChildHandle == nullptr) {
    return FALSE;
  }
  return AgentHolds(ControllerHandle, DriverBindingHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER, ChildHandle);
}

}  // extern "C"
