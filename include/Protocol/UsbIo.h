// UEFI USB I/O protocol: the members are listed in their order; only the interface-descriptor
// query is typed, since that is all the shell uses (a mass-storage disk, CD or floppy told apart).
#pragma once

#include "Uefi/Uefi.h"

inline constexpr EFI_GUID gEfiUsbIoProtocolGuid = {
    0x2B2F68D6, 0x0CD2, 0x44CF, {0x8E, 0x8B, 0xBB, 0xA2, 0x0B, 0x1B, 0x5B, 0x75}};

#pragma pack(push, 1)
struct EFI_USB_INTERFACE_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  UINT8 InterfaceNumber;
  UINT8 AlternateSetting;
  UINT8 NumEndpoints;
  UINT8 InterfaceClass;
  UINT8 InterfaceSubClass;
  UINT8 InterfaceProtocol;
  UINT8 Interface;
};
#pragma pack(pop)
static_assert(sizeof(EFI_USB_INTERFACE_DESCRIPTOR) == 9, "USB interface descriptor");

struct EFI_USB_IO_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_INTERFACE_DESCRIPTOR)(EFI_USB_IO_PROTOCOL *This,
                                                                EFI_USB_INTERFACE_DESCRIPTOR *Descriptor);

// Members in the protocol's order; only UsbGetInterfaceDescriptor is called.
struct EFI_USB_IO_PROTOCOL {
  VOID *UsbControlTransfer;
  VOID *UsbBulkTransfer;
  VOID *UsbAsyncInterruptTransfer;
  VOID *UsbSyncInterruptTransfer;
  VOID *UsbIsochronousTransfer;
  VOID *UsbAsyncIsochronousTransfer;
  VOID *UsbGetDeviceDescriptor;
  VOID *UsbGetConfigDescriptor;
  EFI_USB_IO_GET_INTERFACE_DESCRIPTOR UsbGetInterfaceDescriptor;
  VOID *UsbGetEndpointDescriptor;
  VOID *UsbGetStringDescriptor;
  VOID *UsbGetSupportedLanguages;
  VOID *UsbPortReset;
};
static_assert(offsetof(EFI_USB_IO_PROTOCOL, UsbGetInterfaceDescriptor) == 64 && sizeof(EFI_USB_IO_PROTOCOL) == 104,
              "USB I/O protocol members");

#define USB_CLASS_MASS_STORAGE 8
