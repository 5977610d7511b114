// A service binding's CreateChild and DestroyChild: the driver's hooks do the child's own work,
// the library keeps the list, the child records and the BY_CHILD_CONTROLLER open on the
// controller that tells DisconnectController which children are the driver's.
#include "library/driver-model/DriverModelInternal.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"

namespace {

EFI_STATUS OpenParentForChild(EFI_CHILD_SERVICE *Service, EFI_HANDLE ChildHandle) {
  if (Service->Type->ParentProtocol == nullptr) {
    return EFI_SUCCESS;
  }
  VOID *Interface = nullptr;
  return gBS->OpenProtocol(Service->ControllerHandle, Service->Type->ParentProtocol, &Interface,
                           Service->DriverBindingHandle, ChildHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
}

VOID CloseParentForChild(EFI_CHILD_SERVICE *Service, EFI_HANDLE ChildHandle) {
  if (Service->Type->ParentProtocol != nullptr) {
    gBS->CloseProtocol(Service->ControllerHandle, Service->Type->ParentProtocol, Service->DriverBindingHandle,
                       ChildHandle);
  }
}

// The list changes at TPL_CALLBACK, so a notification that creates or destroys a child never sees
// it half linked.
VOID LinkChild(EFI_CHILD_SERVICE *Service, EFI_CHILD_RECORD *Child) {
  EFI_TPL OldTpl = gBS->RaiseTPL(TPL_CALLBACK);
  AppendListEntry(&Service->Children, &Child->Link);
  Service->ChildCount++;
  gBS->RestoreTPL(OldTpl);
}

VOID UnlinkChild(EFI_CHILD_SERVICE *Service, EFI_CHILD_RECORD *Child) {
  EFI_TPL OldTpl = gBS->RaiseTPL(TPL_CALLBACK);
  UnlinkListEntry(&Child->Link);
  Service->ChildCount--;
  gBS->RestoreTPL(OldTpl);
}

}  // namespace

extern "C" {

EFI_CHILD_RECORD *ChildServiceFind(EFI_CHILD_SERVICE *Service, EFI_HANDLE ChildHandle) {
  if (Service == nullptr || ChildHandle == nullptr) {
    return nullptr;
  }
  for (EFI_CHILD_RECORD *Child : LIST_ITEMS(&Service->Children, EFI_CHILD_RECORD, Link)) {
    if (Child->Handle == ChildHandle) {
      return Child;
    }
  }
  return nullptr;
}

EFI_STATUS EFIAPI ChildServiceCreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_CHILD_SERVICE *Service = BASE_CR(This, EFI_CHILD_SERVICE, ServiceBinding);
  auto *Child = (EFI_CHILD_RECORD *)PoolAllocateZeroed(Service->Type->ChildSize);
  if (Child == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Child->Service = Service;
  EFI_HANDLE Handle = *ChildHandle;
  EFI_STATUS Status = Service->Type->Create(Service, Child, &Handle);
  if (EFI_ERROR(Status)) {
    PoolFree(Child);
    return Status;
  }
  Child->Handle = Handle;
  Status = OpenParentForChild(Service, Handle);
  if (EFI_ERROR(Status)) {
    if (EFI_ERROR(Service->Type->Destroy(Service, Child))) {
      // Its protocol is still installed and points into the record: keep it listed, so that
      // DestroyChild or the service's removal can take it down later.
      LinkChild(Service, Child);
    } else {
      PoolFree(Child);
    }
    return Status;
  }
  LinkChild(Service, Child);
  *ChildHandle = Handle;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ChildServiceDestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_CHILD_SERVICE *Service = BASE_CR(This, EFI_CHILD_SERVICE, ServiceBinding);
  EFI_TPL OldTpl = gBS->RaiseTPL(TPL_CALLBACK);
  EFI_CHILD_RECORD *Child = ChildServiceFind(Service, ChildHandle);
  BOOLEAN Nested = Child != nullptr && Child->Destroying;
  if (Child != nullptr) {
    Child->Destroying = TRUE;
  }
  gBS->RestoreTPL(OldTpl);
  if (Child == nullptr) {
    return EFI_UNSUPPORTED;  // not a child of this service
  }
  if (Nested) {
    return EFI_SUCCESS;  // the outer call finishes the job
  }
  CloseParentForChild(Service, ChildHandle);
  EFI_STATUS Status = Service->Type->Destroy(Service, Child);
  if (EFI_ERROR(Status)) {
    OpenParentForChild(Service, ChildHandle);
    Child->Destroying = FALSE;
    return Status;
  }
  UnlinkChild(Service, Child);
  PoolFree(Child);
  return EFI_SUCCESS;
}

}  // extern "C"
