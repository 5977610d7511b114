// Opening a driver's list of protocols BY_DRIVER, with the closes that undo it.
#include "library/driver-model/DriverModelLib.h"
#include "library/globals/UefiGlobals.h"

extern "C" {

// Opens a list of protocols on one controller as a unit, so a driver ends up holding the whole
// list or nothing new. Opening runs forwards; at the first failure the entries before it go to
// DriverCloseProtocols, and the output slots from the failing entry onwards are cleared here.
// Closing runs backwards over the same list. An entry whose Interface is NULL is still opened and
// closed, but its pointer is not reported. DriverTestProtocols is an open followed at once by a
// close.
EFI_STATUS DriverOpenProtocols(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverBindingHandle,
                               const EFI_DRIVER_OPEN *Opens, UINTN Count) {
  if (Opens == nullptr && Count > 0) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    VOID *Interface = nullptr;
    EFI_STATUS Status = gBS->OpenProtocol(ControllerHandle, Opens[Index].Protocol, &Interface, DriverBindingHandle,
                                          ControllerHandle, EFI_OPEN_PROTOCOL_BY_DRIVER);
    if (EFI_ERROR(Status)) {
      // Only the opens of this call are undone: one that was already held stays held.
      DriverCloseProtocols(ControllerHandle, DriverBindingHandle, Opens, Index);
      for (UINTN Rest = Index; Rest < Count; Rest++) {
        if (Opens[Rest].Interface != nullptr) {
          *Opens[Rest].Interface = nullptr;
        }
      }
      return Status;
    }
    if (Opens[Index].Interface != nullptr) {
      *Opens[Index].Interface = Interface;
    }
  }
  return EFI_SUCCESS;
}

// Carries on after a failed close, so one bad entry does not keep the others open, and returns the
// first error met. Slots are cleared whether or not their close succeeded.
EFI_STATUS DriverCloseProtocols(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverBindingHandle,
                                const EFI_DRIVER_OPEN *Opens, UINTN Count) {
  if (Opens == nullptr && Count > 0) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN Index = Count; Index > 0; Index--) {
    const EFI_DRIVER_OPEN &Open = Opens[Index - 1];
    EFI_STATUS Status = gBS->CloseProtocol(ControllerHandle, Open.Protocol, DriverBindingHandle, ControllerHandle);
    if (EFI_ERROR(Status) && !EFI_ERROR(Result)) {
      Result = Status;
    }
    if (Open.Interface != nullptr) {
      *Open.Interface = nullptr;
    }
  }
  return Result;
}

// The slots named in Opens are NULL afterwards on either outcome, so a caller should not pass
// slots that hold live interfaces.
EFI_STATUS DriverTestProtocols(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverBindingHandle,
                               const EFI_DRIVER_OPEN *Opens, UINTN Count) {
  EFI_STATUS Status = DriverOpenProtocols(ControllerHandle, DriverBindingHandle, Opens, Count);
  if (!EFI_ERROR(Status)) {
    DriverCloseProtocols(ControllerHandle, DriverBindingHandle, Opens, Count);
  }
  return Status;
}

}  // extern "C"
