// The component name and component name 2 members of an installed driver: both answer from the
// driver's name tables, each in its own kind of language code.
#include "library/driver-model/DriverModelInternal.h"

namespace {

// Answers name queries for both component name protocols through one pair of shared functions.
// Each protocol entry point recovers the driver instance from the protocol member it was called on
// and passes a flag for the kind of language code, TRUE for ISO 639 and FALSE for RFC 4646.
// Controller names are given only for what the driver manages or made. ComponentNamesFill connects
// an instance to these entry points.
EFI_STATUS DriverName(EFI_DRIVER_INSTANCE *Driver, BOOLEAN Iso639, const CHAR8 *Language, CHAR16 **DriverName) {
  if (Language == nullptr || DriverName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Name = NameTableLookup(Driver->Description->DriverNames, Language, Iso639);
  if (Name == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // The interface hands out the driver's own constant text; callers do not write to it.
  *DriverName = const_cast<CHAR16 *>(Name);
  return EFI_SUCCESS;
}

EFI_STATUS ControllerName(EFI_DRIVER_INSTANCE *Driver, BOOLEAN Iso639, EFI_HANDLE ControllerHandle,
                          EFI_HANDLE ChildHandle, const CHAR8 *Language, CHAR16 **ControllerName) {
  // Bad arguments are told apart from valid handles the driver has no part in, which get
  // EFI_UNSUPPORTED below. A NULL ChildHandle is allowed and asks for the controller's own name.
  if (Language == nullptr || ControllerName == nullptr || !HandleIsValid(ControllerHandle) ||
      (ChildHandle != nullptr && !HandleIsValid(ChildHandle))) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HANDLE Agent = Driver->DriverBinding.DriverBindingHandle;
  if (!DriverManagesController(Agent, ControllerHandle) ||
      (ChildHandle != nullptr && !DriverMadeChild(Agent, ControllerHandle, ChildHandle))) {
    return EFI_UNSUPPORTED;
  }
  const EFI_DRIVER_DESCRIPTION *Description = Driver->Description;
  // A callback replaces the fixed table entirely: if its table lacks the language, ControllerNames
  // is not tried. Without a callback, a controller and its children share the same names.
  const EFI_NAME_TABLE_ENTRY *Table =
      Description->ControllerNamesOf != nullptr
          ? Description->ControllerNamesOf(&Driver->DriverBinding, ControllerHandle, ChildHandle)
          : Description->ControllerNames;
  const CHAR16 *Name = NameTableLookup(Table, Language, Iso639);
  if (Name == nullptr) {
    return EFI_UNSUPPORTED;
  }
  *ControllerName = const_cast<CHAR16 *>(Name);
  return EFI_SUCCESS;
}

// BASE_CR must name the member This points at. Using ComponentName2 here would subtract the wrong
// offset and yield a bad instance pointer.
EFI_STATUS EFIAPI Iso639DriverName(EFI_COMPONENT_NAME_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name) {
  return DriverName(BASE_CR(This, EFI_DRIVER_INSTANCE, ComponentName), TRUE, Language, Name);
}

EFI_STATUS EFIAPI Rfc4646DriverName(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name) {
  return DriverName(BASE_CR(This, EFI_DRIVER_INSTANCE, ComponentName2), FALSE, Language, Name);
}

EFI_STATUS EFIAPI Iso639ControllerName(EFI_COMPONENT_NAME_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                       EFI_HANDLE ChildHandle, CHAR8 *Language, CHAR16 **Name) {
  return ControllerName(BASE_CR(This, EFI_DRIVER_INSTANCE, ComponentName), TRUE, ControllerHandle, ChildHandle,
                        Language, Name);
}

EFI_STATUS EFIAPI Rfc4646ControllerName(EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                        EFI_HANDLE ChildHandle, CHAR8 *Language, CHAR16 **Name) {
  return ControllerName(BASE_CR(This, EFI_DRIVER_INSTANCE, ComponentName2), FALSE, ControllerHandle, ChildHandle,
                        Language, Name);
}

}  // namespace

extern "C" {

// Keeps the two language strings by pointer, so they must stay in memory as long as the protocols
// can be called.
VOID ComponentNamesFill(EFI_DRIVER_INSTANCE *Driver, CHAR8 *Iso639Languages, CHAR8 *Rfc4646Languages) {
  Driver->ComponentName.GetDriverName = Iso639DriverName;
  Driver->ComponentName.GetControllerName = Iso639ControllerName;
  Driver->ComponentName.SupportedLanguages = Iso639Languages;
  Driver->ComponentName2.GetDriverName = Rfc4646DriverName;
  Driver->ComponentName2.GetControllerName = Rfc4646ControllerName;
  Driver->ComponentName2.SupportedLanguages = Rfc4646Languages;
}

}  // extern "C"
