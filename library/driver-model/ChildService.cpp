// A service binding on a controller: installing it, finding it again in Stop, and taking it down
// with its children.
#include "library/driver-model/DriverModelInternal.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"

namespace {

// The first child that no DestroyChild is working on, or NULL.
EFI_CHILD_RECORD *FirstIdleChild(EFI_CHILD_SERVICE *Service) {
  for (EFI_CHILD_RECORD *Child : LIST_ITEMS(&Service->Children, EFI_CHILD_RECORD, Link)) {
    if (!Child->Destroying) {
      return Child;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" {

// Fills in every field before publishing, because others can call CreateChild as soon as the
// protocol is installed. The database then holds a pointer into Service, so the record has to stay
// in memory until ChildServiceRemove succeeds.
EFI_STATUS ChildServiceInstall(EFI_CHILD_SERVICE *Service, const EFI_CHILD_SERVICE_TYPE *Type,
                               EFI_HANDLE ControllerHandle, EFI_HANDLE DriverBindingHandle) {
  // CreateChild allocates ChildSize bytes and uses them as an EFI_CHILD_RECORD, so a smaller size
  // would let it write past the block.
  if (Service == nullptr || Type == nullptr || ControllerHandle == nullptr || DriverBindingHandle == nullptr ||
      Type->ServiceBindingGuid == nullptr || Type->Create == nullptr || Type->Destroy == nullptr ||
      Type->ChildSize < sizeof(EFI_CHILD_RECORD)) {
    return EFI_INVALID_PARAMETER;
  }
  Service->ServiceBinding.CreateChild = ChildServiceCreateChild;
  Service->ServiceBinding.DestroyChild = ChildServiceDestroyChild;
  Service->Type = Type;
  Service->ControllerHandle = ControllerHandle;
  Service->DriverBindingHandle = DriverBindingHandle;
  InitListHead(&Service->Children);
  Service->ChildCount = 0;
  // InstallProtocolInterface takes the handle by address and makes a new one only for NULL.
  // ControllerHandle was checked above, so the protocol lands on the controller.
  EFI_HANDLE Handle = ControllerHandle;
  return gBS->InstallProtocolInterface(&Handle, Type->ServiceBindingGuid, EFI_NATIVE_INTERFACE,
                                       &Service->ServiceBinding);
}

EFI_STATUS ChildServiceRemove(EFI_CHILD_SERVICE *Service) {
  if (Service == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Start from the head each time: destroying one child may take others with it.
  for (EFI_CHILD_RECORD *Child = FirstIdleChild(Service); Child != nullptr; Child = FirstIdleChild(Service)) {
    // Success unlinks the child, so the loop moves on. A failure clears Destroying again, and
    // going on would pick the same child forever. Children destroyed before the failure stay gone,
    // while the service stays installed and can be removed later.
    EFI_STATUS Status = ChildServiceDestroyChild(&Service->ServiceBinding, Child->Handle);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // With children A, already being destroyed, and B, the loop takes B and leaves A listed. The
  // outer call still needs Service to unlink A.
  if (!IsListEmpty(&Service->Children)) {
    return EFI_ACCESS_DENIED;  // a DestroyChild further up the stack is still at work
  }
  return gBS->UninstallProtocolInterface(Service->ControllerHandle, Service->Type->ServiceBindingGuid,
                                         &Service->ServiceBinding);
}

EFI_STATUS ChildServiceDestroyChildren(EFI_CHILD_SERVICE *Service, UINTN NumberOfChildren,
                                       EFI_HANDLE *ChildHandleBuffer) {
  if (Service == nullptr || (ChildHandleBuffer == nullptr && NumberOfChildren > 0)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
    // Skips NULL, other services' children and a child that an earlier entry already took along,
    // which DestroyChild would report as errors.
    if (ChildServiceFind(Service, ChildHandleBuffer[Index]) == nullptr) {
      continue;
    }
    EFI_STATUS Status = ChildServiceDestroyChild(&Service->ServiceBinding, ChildHandleBuffer[Index]);
    // Keeps the first failure but tries the remaining handles: if entries 0 and 2 fail, entry 1 is
    // still destroyed and entry 0's status is returned.
    if (EFI_ERROR(Status) && !EFI_ERROR(Result)) {
      Result = Status;
    }
  }
  return Result;
}

EFI_CHILD_SERVICE *ChildServiceOnController(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverBindingHandle,
                                            const EFI_CHILD_SERVICE_TYPE *Type) {
  if (ControllerHandle == nullptr || DriverBindingHandle == nullptr || Type == nullptr) {
    return nullptr;
  }
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(ControllerHandle, Type->ServiceBindingGuid, &Interface, DriverBindingHandle,
                                  ControllerHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return nullptr;
  }
  gBS->CloseProtocol(ControllerHandle, Type->ServiceBindingGuid, DriverBindingHandle, ControllerHandle);
  // Read the record only once its first member shows that this library made it.
  auto *Binding = (EFI_SERVICE_BINDING_PROTOCOL *)Interface;
  if (Binding->CreateChild != ChildServiceCreateChild) {
    return nullptr;
  }
  EFI_CHILD_SERVICE *Service = BASE_CR(Binding, EFI_CHILD_SERVICE, ServiceBinding);
  // Type is compared by address, so an equal copy of the type does not match.
  if (Service->Type != Type || Service->DriverBindingHandle != DriverBindingHandle ||
      Service->ControllerHandle != ControllerHandle) {
    return nullptr;
  }
  return Service;
}

}  // extern "C"
