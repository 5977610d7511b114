// Whether a USB device answers a USB class or USB WWID device-path node.
#include "Protocol/UsbIo.h"
#include "library/bootmanager/BootPathInternal.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

namespace {

// Decides whether the USB device behind a handle fits a device path node. UsbDeviceMatchesNode
// reads the device descriptor, then hands it to ClassMatches or WwidMatches according to the
// node's subtype; a node of another kind never matches. Failing to open the protocol or read a
// needed descriptor means no match rather than an error.
constexpr UINTN kWwidSerialOffset = 10;

// Only the node's value can be a wildcard. The caller passes all ones in the field's own width:
// 0xFFFF for the IDs, 0xFF for the class bytes.
BOOLEAN FieldMatches(UINTN Node, UINTN Device, UINTN Wildcard) { return Node == Wildcard || Node == Device; }

BOOLEAN ClassMatches(EFI_USB_IO_PROTOCOL *UsbIo, const EFI_USB_DEVICE_DESCRIPTOR &Device, const UINT8 *Node) {
  if (!FieldMatches(UnalignedRead16(Node + 4), Device.IdVendor, 0xFFFF) ||
      !FieldMatches(UnalignedRead16(Node + 6), Device.IdProduct, 0xFFFF)) {
    return FALSE;
  }
  UINT8 Class = Device.DeviceClass, SubClass = Device.DeviceSubClass, Protocol = Device.DeviceProtocol;
  // In the USB standard a device class of 0 leaves the class to the interfaces, so all three
  // values are then taken from the interface.
  if (Class == 0) {
    EFI_USB_INTERFACE_DESCRIPTOR Interface;
    if (EFI_ERROR(UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface))) {
      return FALSE;
    }
    Class = Interface.InterfaceClass;
    SubClass = Interface.InterfaceSubClass;
    Protocol = Interface.InterfaceProtocol;
  }
  return FieldMatches(Node[8], Class, 0xFF) && FieldMatches(Node[9], SubClass, 0xFF) &&
         FieldMatches(Node[10], Protocol, 0xFF);
}

BOOLEAN WwidMatches(EFI_USB_IO_PROTOCOL *UsbIo, const EFI_USB_DEVICE_DESCRIPTOR &Device, const UINT8 *Node,
                    UINTN NodeLength) {
  EFI_USB_INTERFACE_DESCRIPTOR Interface;
  // The length test comes first because the reads below it reach up to byte 9 of the node. A
  // string index of 0 means the device has no serial number.
  if (NodeLength < kWwidSerialOffset || EFI_ERROR(UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface)) ||
      UnalignedRead16(Node + 4) != Interface.InterfaceNumber || UnalignedRead16(Node + 6) != Device.IdVendor ||
      UnalignedRead16(Node + 8) != Device.IdProduct || Device.StrSerialNumber == 0) {
    return FALSE;
  }
  // A node of 18 bytes holds (18 - 10) / 2 = 4 characters; if the last is NUL, 3 are compared.
  UINTN SerialLength = (NodeLength - kWwidSerialOffset) / sizeof(CHAR16);
  if (SerialLength != 0 && UnalignedRead16(Node + kWwidSerialOffset + (SerialLength - 1) * 2) == 0) {
    SerialLength--;
  }
  UINT16 *Languages = nullptr;
  UINT16 TableSize = 0;
  if (EFI_ERROR(UsbIo->UsbGetSupportedLanguages(UsbIo, &Languages, &TableSize))) {
    return FALSE;
  }
  BOOLEAN Matched = FALSE;
  // TableSize counts bytes, not languages.
  for (UINTN Index = 0; !Matched && Index < TableSize / sizeof(UINT16); Index++) {
    CHAR16 *Serial = nullptr;
    if (EFI_ERROR(UsbIo->UsbGetStringDescriptor(UsbIo, Languages[Index], Device.StrSerialNumber, &Serial))) {
      // One unreadable language does not end the search, as the string may exist in another.
      continue;
    }
    // With serial "ABC123" and node text "123" the comparison starts at character 6 - 3 = 3. The
    // length test before it keeps that subtraction from wrapping.
    UINTN Length = 0;
    while (Serial[Length] != 0) Length++;
    // The device's serial number ends with the node's text.
    Matched = Length >= SerialLength &&
              MemCompare(Serial + Length - SerialLength, Node + kWwidSerialOffset, SerialLength * sizeof(CHAR16)) == 0;
    gBS->FreePool(Serial);
  }
  return Matched;
}

}  // namespace

BOOLEAN UsbDeviceMatchesNode(EFI_HANDLE UsbIoHandle, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  EFI_USB_IO_PROTOCOL *UsbIo = nullptr;
  EFI_USB_DEVICE_DESCRIPTOR Device;
  if (EFI_ERROR(gBS->HandleProtocol(UsbIoHandle, &gEfiUsbIoProtocolGuid, (VOID **)&UsbIo)) ||
      EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device))) {
    return FALSE;
  }
  const auto *Bytes = (const UINT8 *)Node;
  if (IsNode(Node, MESSAGING_DEVICE_PATH, BM_MSG_USB_CLASS)) {
    // ClassMatches reads up to Node[10] without a check of its own, so 11 bytes are required here.
    return DevicePathNodeSize(Node) >= 11 && ClassMatches(UsbIo, Device, Bytes);
  }
  if (IsNode(Node, MESSAGING_DEVICE_PATH, BM_MSG_USB_WWID)) {
    return WwidMatches(UsbIo, Device, Bytes, DevicePathNodeSize(Node));
  }
  return FALSE;
}
