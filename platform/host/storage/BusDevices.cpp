// Devices placed at a chosen device path: one handle per node of the path, as the bus drivers of
// a real machine would leave them (the PCI root, the controller's PCI function, the SATA port or
// USB device, the partition), each child opened BY_CHILD_CONTROLLER on its parent by the
// platform bus driver, which owns them all and never lets go of them.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Protocol/UsbIo.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/TextGrid.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/storage/Storage.h"
#include "platform/host/text/DevicePathText.h"
#include "platform/host/text/HostText.h"

namespace kapuhost {

namespace {

// USB mass storage with the SCSI transparent command set over bulk-only transport: what a USB
// stick or USB drive reports.
constexpr uint8_t kUsbSubClassScsi = 0x06;
constexpr uint8_t kUsbProtocolBulkOnly = 0x50;
constexpr uint8_t kUsbDeviceDescriptorType = 1;
constexpr uint8_t kUsbInterfaceDescriptorType = 4;
constexpr uint16_t kKapuVendorId = 0x4B50;  // "KP"
// String descriptor indexes of every device: its maker, its product and its serial number.
constexpr uint8_t kUsbManufacturerString = 1, kUsbProductString = 2, kUsbSerialString = 3;

struct UsbDevice {
  EFI_USB_IO_PROTOCOL UsbIo;
  EFI_USB_DEVICE_DESCRIPTOR Device;
  EFI_USB_INTERFACE_DESCRIPTOR Interface;
  std::u16string Serial;  // KAPU0001 for the first USB device placed
  UINT16 Languages[1] = {USB_US_LANG_ID};
};
unsigned mUsbDeviceCount = 0;

struct BusDevice {
  dp::Bytes DevicePath;
  EFI_HANDLE Handle = nullptr;
  EFI_HANDLE Parent = nullptr;  // the handle of the path one node shorter; nullptr at the top
  std::unique_ptr<UsbDevice> Usb;
  bool Taken = false;  // a placed device sits on this handle
};

std::vector<std::unique_ptr<BusDevice>> mBusDevices;

// The fixed devices are made when placed, never by a Start, and stay whatever is disconnected.
EFI_STATUS EFIAPI BusSupported(EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI BusStart(EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI BusStop(EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, UINTN, EFI_HANDLE *) { return EFI_ACCESS_DENIED; }

HostDriver mBus = {{BusSupported, BusStart, BusStop, 0x10, nullptr, nullptr}, u"Kapu Platform Bus"};

BusDevice *FromHandle(EFI_HANDLE Handle) {
  for (auto &Device : mBusDevices) {
    if (Device->Handle == Handle) return Device.get();
  }
  return nullptr;
}

UsbDevice *FromUsbIo(EFI_USB_IO_PROTOCOL *This) {
  for (auto &Device : mBusDevices) {
    if (Device->Usb && &Device->Usb->UsbIo == This) return Device->Usb.get();
  }
  return nullptr;
}

EFI_STATUS EFIAPI UsbGetInterfaceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_INTERFACE_DESCRIPTOR *Descriptor) {
  UsbDevice *Device = FromUsbIo(This);
  if (!Device || !Descriptor) return EFI_INVALID_PARAMETER;
  *Descriptor = Device->Interface;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UsbGetDeviceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_DESCRIPTOR *Descriptor) {
  UsbDevice *Device = FromUsbIo(This);
  if (!Device || !Descriptor) return EFI_INVALID_PARAMETER;
  *Descriptor = Device->Device;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UsbGetSupportedLanguages(EFI_USB_IO_PROTOCOL *This, UINT16 **LangIDTable, UINT16 *TableSize) {
  UsbDevice *Device = FromUsbIo(This);
  if (!Device || !LangIDTable || !TableSize) return EFI_INVALID_PARAMETER;
  *LangIDTable = Device->Languages;
  *TableSize = sizeof(Device->Languages);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UsbGetStringDescriptor(EFI_USB_IO_PROTOCOL *This, UINT16 LangID, UINT8 StringID, CHAR16 **String) {
  UsbDevice *Device = FromUsbIo(This);
  if (!Device || !String) return EFI_INVALID_PARAMETER;
  std::u16string Text;
  if (LangID != USB_US_LANG_ID) return EFI_NOT_FOUND;
  switch (StringID) {
    case kUsbManufacturerString:
      Text = u"Kapu";
      break;
    case kUsbProductString:
      Text = u"USB Disk";
      break;
    case kUsbSerialString:
      Text = Device->Serial;
      break;
    default:
      return EFI_NOT_FOUND;
  }
  VOID *Buffer = nullptr;
  UINTN Size = (Text.size() + 1) * sizeof(CHAR16);
  if (EFI_ERROR(devices::Boot()->AllocatePool(EfiBootServicesData, Size, &Buffer))) return EFI_OUT_OF_RESOURCES;
  std::memcpy(Buffer, Text.c_str(), Size);
  *String = static_cast<CHAR16 *>(Buffer);
  return EFI_SUCCESS;
}

// Transfers and the other queries: the device is there to be recognised, not driven. One
// refusal per member, each with the shape of its member's parameters.
template <typename... Parameters>
EFI_STATUS EFIAPI UsbRefused(EFI_USB_IO_PROTOCOL *This, Parameters...) {
  return EFI_UNSUPPORTED;
}
template <typename... Parameters>
VOID *Refusal() {
  return reinterpret_cast<VOID *>(&UsbRefused<Parameters...>);
}

std::unique_ptr<UsbDevice> NewUsbDevice(uint8_t InterfaceNumber) {
  auto Device = std::make_unique<UsbDevice>();
  Device->UsbIo = {
      Refusal<VOID *, UINT32, UINT32, VOID *, UINTN, UINT32 *>(),  // control transfer
      Refusal<UINT8, VOID *, UINTN *, UINTN, UINT32 *>(),          // bulk transfer
      Refusal<UINT8, BOOLEAN, UINTN, UINTN, VOID *, VOID *>(),     // asynchronous interrupt transfer
      Refusal<UINT8, VOID *, UINTN *, UINTN, UINT32 *>(),          // synchronous interrupt transfer
      Refusal<UINT8, VOID *, UINTN, UINT32 *>(),                   // isochronous transfer
      Refusal<UINT8, VOID *, UINTN, VOID *, VOID *>(),             // asynchronous isochronous transfer
      UsbGetDeviceDescriptor,
      Refusal<VOID *>(),  // configuration descriptor
      UsbGetInterfaceDescriptor,
      Refusal<UINT8, VOID *>(),  // endpoint descriptor
      UsbGetStringDescriptor,
      UsbGetSupportedLanguages,
      Refusal<>(),  // port reset
  };
  Device->Interface = {sizeof(EFI_USB_INTERFACE_DESCRIPTOR),
                       kUsbInterfaceDescriptorType,
                       InterfaceNumber,
                       0,
                       2,
                       USB_CLASS_MASS_STORAGE,
                       kUsbSubClassScsi,
                       kUsbProtocolBulkOnly,
                       0};
  uint16_t Number = uint16_t(++mUsbDeviceCount);
  Device->Device = {sizeof(EFI_USB_DEVICE_DESCRIPTOR),
                    kUsbDeviceDescriptorType,
                    0x0200,  // USB 2.0
                    0,       // the class is the interface's
                    0,
                    0,
                    64,
                    kKapuVendorId,
                    Number,
                    0x0100,
                    kUsbManufacturerString,
                    kUsbProductString,
                    kUsbSerialString,
                    1};
  char Serial[16];
  std::snprintf(Serial, sizeof(Serial), "KAPU%04u", unsigned(Number));
  Device->Serial = Utf8ToUtf16(Serial);
  return Device;
}

// Path without its end node, then the end node: the first Bytes bytes of the nodes as a path.
dp::Bytes PrefixPath(const dp::Bytes &Path, size_t Bytes) {
  dp::Bytes Prefix(Path.begin(), Path.begin() + std::ptrdiff_t(Bytes));
  dp::Bytes End = dp::Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE);
  Prefix.insert(Prefix.end(), End.begin(), End.end());
  return Prefix;
}

// The last node of a path with at least one node.
const EFI_DEVICE_PATH_PROTOCOL *LastNode(const dp::Bytes &Path) {
  const EFI_DEVICE_PATH_PROTOCOL *Last = dp::AsPath(Path);
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Last; !dp::IsEndAny(Node); Node = dp::NextNode(Node)) Last = Node;
  return Last;
}

BusDevice *AddBusDevice(const dp::Bytes &Path, EFI_HANDLE Parent) {
  auto Device = std::make_unique<BusDevice>();
  Device->DevicePath = Path;
  // Only parents made here are linked: their records are closed before they go away.
  Device->Parent = FromHandle(Parent) ? Parent : nullptr;
  const EFI_DEVICE_PATH_PROTOCOL *Last = LastNode(Device->DevicePath);
  EFI_STATUS Status;
  if (Last->Type == MESSAGING_DEVICE_PATH && Last->SubType == MSG_USB_DP && dp::NodeLength(Last) >= 6) {
    Device->Usb = NewUsbDevice(reinterpret_cast<const uint8_t *>(Last)[5]);
    Status = devices::Install(&Device->Handle, {{&gEfiDevicePathProtocolGuid, Device->DevicePath.data()},
                                                {&gEfiUsbIoProtocolGuid, &Device->Usb->UsbIo}});
  } else {
    Status = devices::Install(&Device->Handle, {{&gEfiDevicePathProtocolGuid, Device->DevicePath.data()}});
  }
  if (EFI_ERROR(Status)) return nullptr;
  PlatformBusAdopt(Device->Handle, Device->Parent);
  mBusDevices.push_back(std::move(Device));
  return mBusDevices.back().get();
}

std::string PathText(const dp::Bytes &Path) { return Utf16ToUtf8(DevicePathToText(dp::AsPath(Path), false, false)); }

}  // namespace

EFI_HANDLE PlatformBusHandle() { return mBus.Handle; }

void PlatformBusAdopt(EFI_HANDLE Device, EFI_HANDLE Parent, bool OwnDevice) {
  if (!HostDriverInstall(mBus)) return;
  VOID *Interface = nullptr;
  if (OwnDevice) {
    devices::Boot()->OpenProtocol(Device, &gEfiDevicePathProtocolGuid, &Interface, mBus.Handle, Device,
                                  EFI_OPEN_PROTOCOL_BY_DRIVER);
  }
  if (Parent) {
    devices::Boot()->OpenProtocol(Parent, &gEfiDevicePathProtocolGuid, &Interface, mBus.Handle, Device,
                                  EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  }
}

void PlatformBusRelease(EFI_HANDLE Device, EFI_HANDLE Parent) {
  if (!mBus.Handle || !devices::Boot()) return;
  if (Parent) devices::Boot()->CloseProtocol(Parent, &gEfiDevicePathProtocolGuid, mBus.Handle, Device);
  devices::Boot()->CloseProtocol(Device, &gEfiDevicePathProtocolGuid, mBus.Handle, Device);
}

void PlatformBusShutdown() { HostDriverUninstall(mBus); }

EFI_HANDLE PlaceDevice(const dp::Bytes &Path, std::string &Error) {
  if (!devices::Boot()) {
    Error = "no boot services";
    return nullptr;
  }
  // Node boundaries; one instance only, and nothing a file system would hold (file paths).
  std::vector<size_t> Ends;
  size_t Size = dp::PathSize(dp::AsPath(Path));
  if (Path.size() < END_DEVICE_PATH_LENGTH || Size != Path.size()) {
    Error = "a malformed device path";
    return nullptr;
  }
  size_t Offset = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = dp::AsPath(Path); !dp::IsEndEntire(Node); Node = dp::NextNode(Node)) {
    if (dp::IsEndAny(Node)) {
      Error = "a device path of more than one instance";
      return nullptr;
    }
    if (Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_FILEPATH_DP) {
      Error = "a file path node in a device's path (" + PathText(Path) + ")";
      return nullptr;
    }
    Offset += dp::NodeLength(Node);
    Ends.push_back(Offset);
  }
  if (Ends.empty()) {
    Error = "an empty device path";
    return nullptr;
  }
  EFI_HANDLE Parent = nullptr;
  for (size_t Index = 0; Index < Ends.size(); Index++) {
    dp::Bytes Prefix = PrefixPath(Path, Ends[Index]);
    bool Last = Index + 1 == Ends.size();
    EFI_HANDLE Handle = HandleWithPath(Prefix);
    if (Handle && Last) {
      // Only a bare bus handle made here (a node above an earlier device) takes a device.
      BusDevice *Bare = FromHandle(Handle);
      if (!Bare || Bare->Taken) {
        Error = "another device has the device path " + PathText(Path);
        return nullptr;
      }
      Bare->Taken = true;
      return Handle;
    }
    if (!Handle) {
      BusDevice *Added = AddBusDevice(Prefix, Parent);
      if (!Added) {
        Error = "cannot make a handle for " + PathText(Prefix);
        return nullptr;
      }
      Added->Taken = Last;
      Handle = Added->Handle;
    }
    Parent = Handle;
  }
  return Parent;
}

void BusDevicesShutdown() {
  // Children were made after their parents: the newest first, each closing its parent's record.
  for (auto It = mBusDevices.rbegin(); It != mBusDevices.rend(); ++It) {
    BusDevice &Device = **It;
    if (!devices::Boot()) break;
    PlatformBusRelease(Device.Handle, Device.Parent);
    if (Device.Usb) {
      devices::Uninstall(Device.Handle, {{&gEfiUsbIoProtocolGuid, &Device.Usb->UsbIo},
                                         {&gEfiDevicePathProtocolGuid, Device.DevicePath.data()}});
    } else {
      devices::Uninstall(Device.Handle, {{&gEfiDevicePathProtocolGuid, Device.DevicePath.data()}});
    }
  }
  mBusDevices.clear();
  mUsbDeviceCount = 0;
}

}  // namespace kapuhost
