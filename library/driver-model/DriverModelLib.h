// The UEFI driver-model pieces every driver repeats: the driver binding with its component names,
// protocols opened BY_DRIVER and closed again on every path, a service binding's child list, and an
// unload that refuses while the driver still manages a controller. Drivers keep only their own
// logic: what Supported looks for, what Start builds, what a child is.
//
//   const EFI_NAME_TABLE_ENTRY mNames[] = {{"eng", "en", u"Disk Driver"}, {NULL, NULL, NULL}};
//   const EFI_DRIVER_DESCRIPTION mDescription = {DiskSupported, DiskStart, DiskStop, 0x10, mNames,
//                                                mControllerNames, NULL};
//   EFI_DRIVER_INSTANCE mDriver;
//
//   EFI_STATUS EFIAPI DiskEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
//     UefiGlobalsInit (ImageHandle, SystemTable);
//     return DriverModelInstall (&mDriver, &mDescription, ImageHandle, ImageHandle);
//   }
//   EFI_STATUS EFIAPI DiskUnload (EFI_HANDLE ImageHandle) {
//     EFI_DRIVER_INSTANCE *Drivers[] = {&mDriver};
//     return DriverModelUnload (Drivers, 1);        // EFI_ACCESS_DENIED while a controller is managed
//   }
//
//   // Supported and Start open the same list; Start keeps what it opened, Stop closes it.
//   EFI_BLOCK_IO_PROTOCOL *BlockIo;
//   const EFI_DRIVER_OPEN Opens[] = {{&gEfiBlockIoProtocolGuid, (VOID **)&BlockIo},
//                                    {&gEfiDevicePathProtocolGuid, NULL}};
//   Status = DriverTestProtocols (Controller, This->DriverBindingHandle, Opens, 2);   // Supported
//   Status = DriverOpenProtocols (Controller, This->DriverBindingHandle, Opens, 2);   // Start
//   DriverCloseProtocols (Controller, This->DriverBindingHandle, Opens, 2);           // Stop
//
//   // A service binding on the controller; each child record starts with EFI_CHILD_RECORD.
//   const EFI_CHILD_SERVICE_TYPE mService = {&gMyServiceBindingGuid, &gEfiBlockIoProtocolGuid,
//                                            sizeof (MY_CHILD), MyCreateChild, MyDestroyChild};
//   ChildServiceInstall (&Private->Service, &mService, Controller, This->DriverBindingHandle);  // Start
//   Service = ChildServiceOnController (Controller, This->DriverBindingHandle, &mService);     // Stop
//   if (NumberOfChildren > 0) return ChildServiceDestroyChildren (Service, NumberOfChildren, Children);
//   Status = ChildServiceRemove (Service);
//
// Everything goes through gBS (library/globals). Buffers the boot services hand out are given back
// to them; the library's own allocations come from the pool (library/memory) and are freed by the
// call that undoes the one that made them.
#pragma once

#include "Protocol/ComponentName.h"
#include "Protocol/DriverBinding.h"
#include "Protocol/ServiceBinding.h"
#include "Uefi/Uefi.h"

extern "C" {

// ---- Driver binding and component names -------------------------------------------------------

// One language of a name table; a table ends with an entry whose Name is NULL. Iso639Language is
// the three-letter code offered through EFI_COMPONENT_NAME_PROTOCOL, Rfc4646Language the code
// offered through EFI_COMPONENT_NAME2_PROTOCOL; either may be NULL when the name is not offered
// there. A request matches a code exactly (an ISO 639-2 request by its first three characters, as
// callers may point into a run-on list of codes).
struct EFI_NAME_TABLE_ENTRY {
  const CHAR8 *Iso639Language;
  const CHAR8 *Rfc4646Language;
  const CHAR16 *Name;
};

// The controller names of a controller the driver manages (ChildHandle NULL) or of a child it made
// there; NULL when that controller or child has no name. Called only after the library has checked
// that the driver manages ControllerHandle and made ChildHandle.
typedef const EFI_NAME_TABLE_ENTRY *(EFIAPI *EFI_DRIVER_CONTROLLER_NAMES)(EFI_DRIVER_BINDING_PROTOCOL *This,
                                                                          EFI_HANDLE ControllerHandle,
                                                                          EFI_HANDLE ChildHandle);

// What a driver says about itself; usually one constant per driver.
struct EFI_DRIVER_DESCRIPTION {
  EFI_DRIVER_BINDING_SUPPORTED Supported;
  EFI_DRIVER_BINDING_START Start;
  EFI_DRIVER_BINDING_STOP Stop;
  UINT32 Version;
  // At least one entry. The component-name protocols' SupportedLanguages are built from it.
  const EFI_NAME_TABLE_ENTRY *DriverNames;
  // The name of every controller and child the driver manages; NULL for none.
  const EFI_NAME_TABLE_ENTRY *ControllerNames;
  // When set, asked for the table instead of ControllerNames.
  EFI_DRIVER_CONTROLLER_NAMES ControllerNamesOf;
};

// An installed driver: the three protocol records the firmware sees, on DriverBinding's
// DriverBindingHandle. The caller provides zeroed storage for as long as the driver is installed
// (a global, usually) and the library fills it in.
struct EFI_DRIVER_INSTANCE {
  EFI_DRIVER_BINDING_PROTOCOL DriverBinding;
  EFI_COMPONENT_NAME_PROTOCOL ComponentName;
  EFI_COMPONENT_NAME2_PROTOCOL ComponentName2;
  const EFI_DRIVER_DESCRIPTION *Description;
  BOOLEAN Installed;
};

// Fills Driver from Description and installs its driver binding, component name and component
// name 2 protocols on DriverBindingHandle (NULL: a new handle), all or none. ImageHandle is the
// image that produces the driver. EFI_INVALID_PARAMETER for a missing argument, function or name
// table, or an ISO 639-2 code that is not three characters; EFI_ALREADY_STARTED when Driver is
// installed already; EFI_OUT_OF_RESOURCES; otherwise the status of the install.
EFI_STATUS DriverModelInstall(EFI_DRIVER_INSTANCE *Driver, const EFI_DRIVER_DESCRIPTION *Description,
                              EFI_HANDLE ImageHandle, EFI_HANDLE DriverBindingHandle);

// Uninstalls the three protocols and frees what DriverModelInstall allocated. It does not look at
// the controllers (DriverModelUnload does): use it where nothing can be managed yet, such as an
// entry point undoing its first driver when the second fails. EFI_NOT_STARTED when Driver is not
// installed; the status of the uninstall when it fails (Driver then stays installed).
EFI_STATUS DriverModelRemove(EFI_DRIVER_INSTANCE *Driver);

// An image's unload: EFI_ACCESS_DENIED, with nothing removed, while any of the Count drivers
// manages a controller; otherwise removes every installed one in order, stopping at the first
// failure and returning its status.
EFI_STATUS DriverModelUnload(EFI_DRIVER_INSTANCE *const *Drivers, UINTN Count);

// The driver instance whose binding This is (Start, Stop and the name callbacks receive it).
EFI_DRIVER_INSTANCE *DriverInstanceOf(EFI_DRIVER_BINDING_PROTOCOL *This);

// ---- Who manages what, read from the open-protocol records ------------------------------------

// TRUE when DriverBindingHandle holds a protocol of ControllerHandle BY_DRIVER.
BOOLEAN DriverManagesController(EFI_HANDLE DriverBindingHandle, EFI_HANDLE ControllerHandle);
// TRUE when DriverBindingHandle holds a protocol of any handle BY_DRIVER.
BOOLEAN DriverManagesAnyController(EFI_HANDLE DriverBindingHandle);
// TRUE when DriverBindingHandle holds a protocol of ControllerHandle BY_CHILD_CONTROLLER for
// ChildHandle, which is how a driver marks the children it made.
BOOLEAN DriverMadeChild(EFI_HANDLE DriverBindingHandle, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle);

// ---- Opening protocols BY_DRIVER --------------------------------------------------------------

// One protocol a driver opens on a controller. Interface receives the interface, or is NULL when
// the driver only needs to hold the protocol.
struct EFI_DRIVER_OPEN {
  const EFI_GUID *Protocol;
  VOID **Interface;
};

// Opens the Count protocols of ControllerHandle BY_DRIVER for DriverBindingHandle, in order. When
// one fails, those this call opened are closed again, every Interface is set to NULL and the
// failing open's status is returned (EFI_ALREADY_STARTED: the driver holds it already;
// EFI_ACCESS_DENIED: another driver does; EFI_UNSUPPORTED: the controller lacks it).
EFI_STATUS DriverOpenProtocols(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverBindingHandle,
                               const EFI_DRIVER_OPEN *Opens, UINTN Count);
// Closes the Count protocols in reverse order and sets every Interface to NULL. Returns
// EFI_SUCCESS, or the first failing close's status after trying them all.
EFI_STATUS DriverCloseProtocols(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverBindingHandle,
                                const EFI_DRIVER_OPEN *Opens, UINTN Count);
// Supported's check: DriverOpenProtocols, then closes what it opened. Returns the open status.
EFI_STATUS DriverTestProtocols(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverBindingHandle,
                               const EFI_DRIVER_OPEN *Opens, UINTN Count);

// ---- A service binding's children -------------------------------------------------------------

struct EFI_CHILD_SERVICE;

// The first member of a driver's child record. The library allocates the record (zeroed, the
// service type's ChildSize bytes), links it while the child exists and frees it when it is gone.
struct EFI_CHILD_RECORD {
  LIST_NODE Link;
  EFI_HANDLE Handle;
  EFI_CHILD_SERVICE *Service;
  BOOLEAN Destroying;  // DestroyChild is under way: a nested DestroyChild succeeds at once
};

// Installs the driver's protocol for a new child on *ChildHandle (NULL: a new handle, returned
// there) with its interface inside Child. On failure it leaves nothing installed.
typedef EFI_STATUS(EFIAPI *EFI_CHILD_CREATE)(EFI_CHILD_SERVICE *Service, EFI_CHILD_RECORD *Child,
                                             EFI_HANDLE *ChildHandle);
// Uninstalls what Create installed and gives back what the child holds, but not the record itself.
// On failure (the protocol is in use, say) it leaves the child working.
typedef EFI_STATUS(EFIAPI *EFI_CHILD_DESTROY)(EFI_CHILD_SERVICE *Service, EFI_CHILD_RECORD *Child);

// One kind of service; usually one constant per driver.
struct EFI_CHILD_SERVICE_TYPE {
  EFI_GUID *ServiceBindingGuid;
  // Opened on the controller BY_CHILD_CONTROLLER for each child while it exists, so that
  // DisconnectController passes the children to Stop; NULL for none.
  EFI_GUID *ParentProtocol;
  UINTN ChildSize;  // at least sizeof (EFI_CHILD_RECORD)
  EFI_CHILD_CREATE Create;
  EFI_CHILD_DESTROY Destroy;
};

// A service binding installed on a controller, usually inside the driver's per-controller record.
struct EFI_CHILD_SERVICE {
  EFI_SERVICE_BINDING_PROTOCOL ServiceBinding;
  const EFI_CHILD_SERVICE_TYPE *Type;
  EFI_HANDLE ControllerHandle;
  EFI_HANDLE DriverBindingHandle;
  LIST_NODE Children;  // EFI_CHILD_RECORD.Link, in creation order
  UINTN ChildCount;
};

// Fills Service and installs its service binding on ControllerHandle. EFI_INVALID_PARAMETER for a
// missing argument or hook or a ChildSize below sizeof (EFI_CHILD_RECORD); otherwise the status of
// the install.
EFI_STATUS ChildServiceInstall(EFI_CHILD_SERVICE *Service, const EFI_CHILD_SERVICE_TYPE *Type,
                               EFI_HANDLE ControllerHandle, EFI_HANDLE DriverBindingHandle);
// Destroys every child, then uninstalls the service binding. When a child cannot be destroyed its
// status is returned and the service stays installed with the children that are left.
EFI_STATUS ChildServiceRemove(EFI_CHILD_SERVICE *Service);
// Stop's part for NumberOfChildren > 0: destroys each handle of ChildHandleBuffer that is a child of
// this service (others are skipped: they may belong to another service of the driver). Returns
// EFI_SUCCESS or the first failure after trying them all.
EFI_STATUS ChildServiceDestroyChildren(EFI_CHILD_SERVICE *Service, UINTN NumberOfChildren,
                                       EFI_HANDLE *ChildHandleBuffer);
// The service of this Type that DriverBindingHandle installed on ControllerHandle, or NULL.
EFI_CHILD_SERVICE *ChildServiceOnController(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverBindingHandle,
                                            const EFI_CHILD_SERVICE_TYPE *Type);
// The child of Service on ChildHandle, or NULL.
EFI_CHILD_RECORD *ChildServiceFind(EFI_CHILD_SERVICE *Service, EFI_HANDLE ChildHandle);

}  // extern "C"
