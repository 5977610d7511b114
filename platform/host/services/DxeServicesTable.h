// The PI DXE services table as kapu-host publishes it: the header and the members in PI order.
// Every member answers EFI_UNSUPPORTED on the host (there is no GCD or dispatcher below).
#pragma once

#include "Uefi/UefiSpec.h"

#define DXE_SERVICES_SIGNATURE SIGNATURE_64('D', 'X', 'E', '_', 'S', 'E', 'R', 'V')
#define DXE_SERVICES_REVISION ((1 << 16) | 70)

typedef EFI_STATUS(EFIAPI *KAPU_DXE_SERVICE)();

struct DXE_SERVICES_TABLE {
  EFI_TABLE_HEADER Hdr;
  // Global coherency domain: memory space.
  KAPU_DXE_SERVICE AddMemorySpace;
  KAPU_DXE_SERVICE AllocateMemorySpace;
  KAPU_DXE_SERVICE FreeMemorySpace;
  KAPU_DXE_SERVICE RemoveMemorySpace;
  KAPU_DXE_SERVICE GetMemorySpaceDescriptor;
  KAPU_DXE_SERVICE SetMemorySpaceAttributes;
  KAPU_DXE_SERVICE GetMemorySpaceMap;
  // I/O space.
  KAPU_DXE_SERVICE AddIoSpace;
  KAPU_DXE_SERVICE AllocateIoSpace;
  KAPU_DXE_SERVICE FreeIoSpace;
  KAPU_DXE_SERVICE RemoveIoSpace;
  KAPU_DXE_SERVICE GetIoSpaceDescriptor;
  KAPU_DXE_SERVICE GetIoSpaceMap;
  // Dispatcher.
  KAPU_DXE_SERVICE Dispatch;
  KAPU_DXE_SERVICE Schedule;
  KAPU_DXE_SERVICE Trust;
  KAPU_DXE_SERVICE ProcessFirmwareVolume;
  KAPU_DXE_SERVICE SetMemorySpaceCapabilities;
};
static_assert(offsetof(DXE_SERVICES_TABLE, AddMemorySpace) == 24, "DXE services first member");
static_assert(sizeof(DXE_SERVICES_TABLE) == 24 + 18 * 8, "DXE services table");
