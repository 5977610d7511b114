// Installing and removing a driver's binding and component names, and the image unload that
// refuses while a controller is managed.
#include "library/driver-model/DriverModelInternal.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"

namespace {

// Description must not be null here. ControllerNames may be null, but a table that is given has to
// pass the same check as the driver names; ControllerNamesOf is not looked at.
BOOLEAN DescriptionValid(const EFI_DRIVER_DESCRIPTION *Description) {
  return Description->Supported != nullptr && Description->Start != nullptr && Description->Stop != nullptr &&
         NameTableValid(Description->DriverNames) &&
         (Description->ControllerNames == nullptr || NameTableValid(Description->ControllerNames));
}

VOID FreeLanguages(CHAR8 **Languages) {
  FreeIfSet(*Languages);
  *Languages = nullptr;
}

}  // namespace

extern "C" {

// Checks the arguments, allocates both language strings, fills the record and only then publishes
// it. The record keeps the Description pointer, so the description must live as long as the driver
// stays installed.
EFI_STATUS DriverModelInstall(EFI_DRIVER_INSTANCE *Driver, const EFI_DRIVER_DESCRIPTION *Description,
                              EFI_HANDLE ImageHandle, EFI_HANDLE DriverBindingHandle) {
  if (Driver == nullptr || Description == nullptr || ImageHandle == nullptr || !DescriptionValid(Description)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Driver->Installed) {
    return EFI_ALREADY_STARTED;
  }
  CHAR8 *Iso639Languages = NameTableLanguages(Description->DriverNames, TRUE);
  CHAR8 *Rfc4646Languages = NameTableLanguages(Description->DriverNames, FALSE);
  // One of the two may have been made, so both are freed; the record has not been touched yet.
  if (Iso639Languages == nullptr || Rfc4646Languages == nullptr) {
    FreeLanguages(&Iso639Languages);
    FreeLanguages(&Rfc4646Languages);
    return EFI_OUT_OF_RESOURCES;
  }
  Driver->DriverBinding.Supported = Description->Supported;
  Driver->DriverBinding.Start = Description->Start;
  Driver->DriverBinding.Stop = Description->Stop;
  Driver->DriverBinding.Version = Description->Version;
  Driver->DriverBinding.ImageHandle = ImageHandle;
  Driver->DriverBinding.DriverBindingHandle = DriverBindingHandle;
  // From here the record holds both strings, and the failure path below frees them through it.
  ComponentNamesFill(Driver, Iso639Languages, Rfc4646Languages);
  Driver->Description = Description;

  // A notification of the new binding runs when the level drops again, and finds the binding
  // handle already filled in, even when the install made the handle.
  EFI_TPL OldTpl = gBS->RaiseTPL(TPL_NOTIFY);
  // A local copy, because the install writes a newly made handle back through its address.
  EFI_HANDLE Handle = DriverBindingHandle;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(
      &Handle, &gEfiDriverBindingProtocolGuid, &Driver->DriverBinding, &gEfiComponentNameProtocolGuid,
      &Driver->ComponentName, &gEfiComponentName2ProtocolGuid, &Driver->ComponentName2, nullptr);
  if (!EFI_ERROR(Status)) {
    Driver->DriverBinding.DriverBindingHandle = Handle;
    Driver->Installed = TRUE;
  }
  // Restored on success and failure alike, and only after the handle and Installed are set, since
  // pending notifications run here.
  gBS->RestoreTPL(OldTpl);
  if (EFI_ERROR(Status)) {
    FreeLanguages(&Driver->ComponentName.SupportedLanguages);
    FreeLanguages(&Driver->ComponentName2.SupportedLanguages);
  }
  return Status;
}

EFI_STATUS DriverModelRemove(EFI_DRIVER_INSTANCE *Driver) {
  if (Driver == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Driver->Installed) {
    return EFI_NOT_STARTED;
  }
  EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces(
      Driver->DriverBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid, &Driver->DriverBinding,
      &gEfiComponentNameProtocolGuid, &Driver->ComponentName, &gEfiComponentName2ProtocolGuid, &Driver->ComponentName2,
      nullptr);
  // The name protocols are still installed and point at the language strings, so nothing may be
  // freed yet.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FreeLanguages(&Driver->ComponentName.SupportedLanguages);
  FreeLanguages(&Driver->ComponentName2.SupportedLanguages);
  Driver->Installed = FALSE;
  return EFI_SUCCESS;
}

// Works in two passes so that a refusal changes nothing: the first only asks whether an installed
// driver manages a controller, the second removes. Null entries and drivers that are not installed
// are skipped in both.
EFI_STATUS DriverModelUnload(EFI_DRIVER_INSTANCE *const *Drivers, UINTN Count) {
  if (Drivers == nullptr && Count > 0) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Drivers[Index] != nullptr && Drivers[Index]->Installed &&
        DriverManagesAnyController(Drivers[Index]->DriverBinding.DriverBindingHandle)) {
      return EFI_ACCESS_DENIED;
    }
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Drivers[Index] == nullptr || !Drivers[Index]->Installed) {
      continue;
    }
    EFI_STATUS Status = DriverModelRemove(Drivers[Index]);
    // Drivers removed before the failure stay removed, and a repeated call skips them because
    // Installed is FALSE.
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// This must be the DriverBinding member of an EFI_DRIVER_INSTANCE, because the record's address is
// worked out from that member's offset.
EFI_DRIVER_INSTANCE *DriverInstanceOf(EFI_DRIVER_BINDING_PROTOCOL *This) {
  return This == nullptr ? nullptr : BASE_CR(This, EFI_DRIVER_INSTANCE, DriverBinding);
}

}  // extern "C"
