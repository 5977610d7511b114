// kapu-host's own functions: the controllers above the devices it placed. Each Pci(d,f) right
// below a PciRoot(uid) in some handle's path is a function on bus 0 of segment uid, with a class
// from the node below it, vendor 0x4B50 and no BARs.
#include <cstring>
#include <vector>

#include "platform/host/pci/PciInternal.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost::pci {
namespace {

constexpr uint16_t kVendorKapu = 0x4B50;
// The low half, 0x41D0, is the compressed form of the letters PNP and the high half is the product
// number, so 0x0A03 above 0x41D0 is PNP0A03. IsAcpi compares the whole dword.
constexpr uint32_t kPnpPciRoot = 0x0A0341D0;     // PNP0A03
constexpr uint32_t kPnpPcieRoot = 0x0A0841D0;    // PNP0A08
constexpr uint32_t kPnpSerialPort = 0x050141D0;  // PNP0501
constexpr uint8_t kMessagingAta = 0x01;
constexpr uint8_t kMessagingSata = 0x12;
constexpr uint8_t kMessagingUsbWwid = 0x10;
constexpr uint8_t kMessagingUsbClass = 0x0F;

// What a controller's header says about it. The DeviceId also identifies the kind when
// AddOwnFunctions looks for the catch-all, so the values have to stay distinct.
struct Kind {
  uint16_t DeviceId;
  uint8_t Class, SubClass, Interface;
};
constexpr Kind kAta{0x0001, 0x01, 0x01, 0x80};
constexpr Kind kSata{0x0002, 0x01, 0x06, 0x01};
constexpr Kind kUsbHost{0x0003, 0x0C, 0x03, 0x30};
constexpr Kind kIsaBridge{0x0004, 0x06, 0x01, 0x00};
constexpr Kind kEthernet{0x0005, 0x02, 0x00, 0x00};
constexpr Kind kOtherStorage{0x0006, 0x01, 0x80, 0x00};

// Copies the bytes out because path nodes are packed and may be unaligned. It checks no length, so
// the caller must know that Offset + 4 lies within the node.
uint32_t Read32(const EFI_DEVICE_PATH_PROTOCOL *Node, size_t Offset) {
  uint32_t Value = 0;
  std::memcpy(&Value, reinterpret_cast<const uint8_t *>(Node) + Offset, sizeof Value);
  return Value;
}

// Twelve bytes are the 4-byte node header, the HID at 4 and the UID at 8. The length is tested
// before the HID is read, and a true result also lets FunctionOnPath read the UID.
bool IsAcpi(const EFI_DEVICE_PATH_PROTOCOL *Node, uint32_t Hid) {
  return Node->Type == ACPI_DEVICE_PATH && Node->SubType == ACPI_DP && dp::NodeLength(Node) >= 12 &&
         Read32(Node, 4) == Hid;
}

// Looks at this one node only; what lies deeper in the path has no influence. A serial port counts
// as sitting behind an ISA bridge, and a node matched by no case becomes kOtherStorage.
Kind KindBelow(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (IsAcpi(Node, kPnpSerialPort)) return kIsaBridge;
  if (Node->Type == MESSAGING_DEVICE_PATH) {
    switch (Node->SubType) {
      case kMessagingAta:
        return kAta;
      case kMessagingSata:
        return kSata;
      case MSG_USB_DP:
      case kMessagingUsbClass:
      case kMessagingUsbWwid:
        return kUsbHost;
      case MSG_MAC_ADDR_DP:
        return kEthernet;
      default:
        break;
    }
  }
  return kOtherStorage;
}

struct Found {
  FunctionAddress Address;
  Kind Class;
};

// The function a path passes through, if it has one with a node below it.
bool FunctionOnPath(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t Size, Found &Out) {
  const EFI_DEVICE_PATH_PROTOCOL *Node = Path;
  const EFI_DEVICE_PATH_PROTOCOL *End =
      reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const uint8_t *>(Path) + Size);
  // The root has to be the very first node; a path with anything ahead of it yields no function.
  if (dp::IsEndAny(Node) || !(IsAcpi(Node, kPnpPciRoot) || IsAcpi(Node, kPnpPcieRoot))) return false;
  const uint32_t Uid = Read32(Node, 8);
  const EFI_DEVICE_PATH_PROTOCOL *Pci = dp::NextNode(Node);
  // Six bytes cover the node header, the function at 4 and the device at 5. A UID above 0xFFFF is
  // refused because the cast to a 16-bit segment would turn 0x10000 into segment 0.
  if (Pci >= End || dp::IsEndAny(Pci) || Pci->Type != HARDWARE_DEVICE_PATH || Pci->SubType != HW_PCI_DP ||
      dp::NodeLength(Pci) < 6 || Uid > 0xFFFF) {
    return false;
  }
  const auto *PciBytes = reinterpret_cast<const uint8_t *>(Pci);
  const EFI_DEVICE_PATH_PROTOCOL *Below = dp::NextNode(Pci);
  // A path that ends at the Pci node names the function itself, with no device below it to class
  // it by.
  if (Below >= End || dp::IsEndAny(Below)) return false;
  // Larger numbers would spill into neighbouring fields of the key: device 0x20 shifted left by 3
  // is 0x100, which is bus 1.
  if (PciBytes[5] > 0x1F || PciBytes[4] > 7) return false;
  Out.Address = FunctionAddress{uint16_t(Uid), 0, PciBytes[5], PciBytes[4]};
  Out.Class = KindBelow(Below);
  return true;
}

// Bytes not set here stay zero, which is what leaves the BARs empty and the header type 0. For
// kSata the dword at 8 reads 0x01060101: class, subclass, interface, revision.
std::vector<uint8_t> HeaderOf(const Kind &Class) {
  std::vector<uint8_t> Bytes(256, 0);
  auto Put16 = [&](size_t Offset, uint16_t Value) {
    Bytes[Offset] = uint8_t(Value);
    Bytes[Offset + 1] = uint8_t(Value >> 8);
  };
  Put16(0x00, kVendorKapu);
  Put16(0x02, Class.DeviceId);
  Bytes[0x08] = 1;  // revision
  Bytes[0x09] = Class.Interface;
  Bytes[0x0A] = Class.SubClass;
  Bytes[0x0B] = Class.Class;
  Put16(0x2C, kVendorKapu);
  Put16(0x2E, Class.DeviceId);
  return Bytes;
}

}  // namespace

bool AddOwnFunctions(std::string &Error) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(
          devices::Boot()->LocateHandleBuffer(ByProtocol, &gEfiDevicePathProtocolGuid, nullptr, &Count, &Handles))) {
    return true;  // no device paths: no functions
  }
  // Functions are gathered before any is added, since the multi-function bit of one header depends
  // on all the others.
  std::vector<Found> Seen;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
    if (EFI_ERROR(devices::Boot()->HandleProtocol(Handles[Index], &gEfiDevicePathProtocolGuid,
                                                  reinterpret_cast<VOID **>(&Path))) ||
        Path == nullptr) {
      continue;
    }
    const size_t Size = dp::PathSize(Path);
    Found Each;
    if (Size == 0 || !FunctionOnPath(Path, Size, Each)) continue;
    bool Known = false;
    for (Found &Earlier : Seen) {
      // Several devices behind one controller share its address and must give one function, as
      // AddFunction refuses an address that is taken.
      if (Earlier.Address.Key() != Each.Address.Key()) continue;
      Known = true;
      // A specific controller wins over the catch-all class.
      if (Earlier.Class.DeviceId == kOtherStorage.DeviceId) Earlier.Class = Each.Class;
    }
    if (!Known) Seen.push_back(Each);
  }
  // The handle buffer belongs to the caller; the paths collected from it were already reduced to
  // addresses and kinds.
  devices::Boot()->FreePool(Handles);
  for (const Found &Each : Seen) {
    std::vector<uint8_t> Header = HeaderOf(Each.Class);
    for (const Found &Other : Seen) {
      // Header type bit 7: more functions at this device.
      if (Other.Address.Segment == Each.Address.Segment && Other.Address.Device == Each.Address.Device &&
          Other.Address.Function != Each.Address.Function) {
        Header[0x0E] = 0x80;
      }
    }
    if (!AddFunction(Each.Address, Header.data(), Header.size(), "kapu-host", Error)) return false;
  }
  return true;
}

}  // namespace kapuhost::pci
