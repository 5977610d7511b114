// Service binding protocol: the shape a driver installs on a controller so that others can ask it
// for child handles carrying its service. Every service has its own GUID (the IPv4, TCP, DHCP...
// service bindings); the record is the same for all of them.
#pragma once

#include "Uefi/UefiTables.h"

struct EFI_SERVICE_BINDING_PROTOCOL;

// *ChildHandle NULL: a new handle is made and returned; otherwise the service's protocol is added
// to that existing handle.
typedef EFI_STATUS(EFIAPI *EFI_SERVICE_BINDING_CREATE_CHILD)(EFI_SERVICE_BINDING_PROTOCOL *This,
                                                             EFI_HANDLE *ChildHandle);
// Removes the service's protocol from a child made by CreateChild.
typedef EFI_STATUS(EFIAPI *EFI_SERVICE_BINDING_DESTROY_CHILD)(EFI_SERVICE_BINDING_PROTOCOL *This,
                                                              EFI_HANDLE ChildHandle);

struct EFI_SERVICE_BINDING_PROTOCOL {
  EFI_SERVICE_BINDING_CREATE_CHILD CreateChild;
  EFI_SERVICE_BINDING_DESTROY_CHILD DestroyChild;
};
static_assert(offsetof(EFI_SERVICE_BINDING_PROTOCOL, DestroyChild) == 8, "service binding DestroyChild");
static_assert(sizeof(EFI_SERVICE_BINDING_PROTOCOL) == 16, "service binding protocol");
