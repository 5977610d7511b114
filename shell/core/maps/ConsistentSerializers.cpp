// What each kind of device-path node contributes to a consistent name, and how two nodes of one
// kind are ordered.
#include "Protocol/UsbIo.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/maps/ConsistentInternal.h"

namespace {

// A vendor node with this GUID carries more fields after it, which ConsistSerializeVendor adds to
// the name.
constexpr EFI_GUID kSasVendorGuid = {0xD487DDB4, 0x008B, 0x11D9, {0xAF, 0xDC, 0x00, 0x10, 0x83, 0xFF, 0xCA, 0x4D}};
// The upper half, 0x0604, is also in the list that IsHardwareIdentityNode excludes. A floppy's
// ACPI node is therefore left out of the controller's identity path and contributes its medium and
// UID here instead.
constexpr UINT32 kFloppyHid = 0x060441D0;  // PNP0604
// The end of the last field read from such a node: offset 42 plus 2 bytes.
constexpr UINTN kSasNodeLength = 44;

// Little-endian field of Size bytes at Offset of a node (the caller has checked the length).
UINT64 Field(const EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset, UINTN Size) {
  // Reading byte by byte needs no alignment, which matters because nodes are packed back to back
  // and may start at any address.
  const UINT8 *Bytes = (const UINT8 *)Node + Offset;
  UINT64 Value = 0;
  // Runs from the highest byte down, so the bytes 34 12 give 0x12 and then 0x1234. Size must not
  // exceed 8, or the upper bytes are shifted out of Value.
  for (UINTN Index = Size; Index > 0; Index--) {
    Value = (Value << 8) | Bytes[Index - 1];
  }
  return Value;
}

// Points into the node itself, so the result lives only as long as the node does.
const UINT8 *BytesAt(const EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset) { return (const UINT8 *)Node + Offset; }

// Appends Count bytes as "%02x" each, as one text value.
EFI_STATUS AppendHexBytes(MAPPING_ITEM *Item, const UINT8 *Bytes, UINTN Count) {
  // Two digits for each of at most 32 bytes, the longest MAC address, plus the terminator.
  CHAR16 Buffer[2 * 32 + 1];
  ASSERT(Count <= 32);
  for (UINTN Index = 0; Index < Count; Index++) {
    // The position counts characters but the size counts bytes, so each pair of digits moves the
    // first by 2 and reduces the second by 4. For the 32nd byte, 130 - 124 = 6 bytes remain: two
    // digits and a terminator.
    UnicodeBufferPrint(Buffer + 2 * Index, sizeof(Buffer) - 4 * Index, u"%02x", (UINTN)Bytes[Index]);
  }
  Buffer[2 * Count] = 0;
  // Passing the whole run in one call keeps it in a single mode, letters or digits. As the first
  // value of a name, 52 54 00 12 34 56 becomes fcfeaabcdefg.
  return AppendIdentityText(Item, Buffer);
}

// A number field of a node: its offset and size in bytes.
struct NODE_FIELD {
  // Counted from the start of the node, so data begins at 4, after the type, subtype and length
  // header.
  UINT8 Offset;
  UINT8 Size;
};

// Returns from the enclosing function on an error, so it fits only functions that return
// EFI_STATUS. Text appended before the failure stays in the item, and ConsistMappingMakeName frees
// it.
#define APPEND(Expression)                \
  do {                                    \
    EFI_STATUS AppendStatus = Expression; \
    if (EFI_ERROR(AppendStatus)) {        \
      return AppendStatus;                \
    }                                     \
  } while (0)

// Appends the fields as numbers, in order, stopping at the first failure.
template <UINTN Count>
EFI_STATUS AppendFields(MAPPING_ITEM *Item, const EFI_DEVICE_PATH_PROTOCOL *Node, const NODE_FIELD (&Fields)[Count]) {
  // The order of the list is part of the name: changing it would rename existing devices.
  for (const NODE_FIELD &Entry : Fields) {
    APPEND(AppendIdentityNumber(Item, Field(Node, Entry.Offset, Entry.Size)));
  }
  return EFI_SUCCESS;
}

// An IP node: local address, local port, remote address, remote port (addresses of Size bytes
// from offset 4, the two ports from PortOffset).
EFI_STATUS AppendIpEndpoints(MAPPING_ITEM *Item, const EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Size, UINT8 PortOffset) {
  // For IPv4 (Size 4, PortOffset 12) the addresses lie at 4 and 8 and the ports at 12 and 14. For
  // IPv6 (16 and 36) they lie at 4 and 20, and at 36 and 38.
  APPEND(AppendHexBytes(Item, BytesAt(Node, 4), Size));
  APPEND(AppendIdentityNumber(Item, Field(Node, PortOffset, 2)));
  APPEND(AppendHexBytes(Item, BytesAt(Node, 4 + Size), Size));
  return AppendIdentityNumber(Item, Field(Node, PortOffset + 2, 2));
}

// Relies on the parameters being called DevicePathNode and MappingItem. The explicit test still
// returns an error where an assertion does not stop execution. Lengths are not checked here:
// SerializePath has already compared the node with its row's MinimumLength.
#define CHECK_NODE()                                                        \
  ASSERT_TEXT(DevicePathNode != nullptr, "DevicePathNode != ((void *) 0)"); \
  ASSERT_TEXT(MappingItem != nullptr, "MappingItem != ((void *) 0)");       \
  if (DevicePathNode == nullptr || MappingItem == nullptr) {                \
    return EFI_INVALID_PARAMETER;                                           \
  }

// Used for PCI nodes, whose position the name already expresses through the controller's index in
// the table. A real function is needed because a null Serialize marks the end of ConsistNodeTable.
EFI_STATUS ConsistSerializeNone(const EFI_DEVICE_PATH_PROTOCOL *, MAPPING_ITEM *, const EFI_DEVICE_PATH_PROTOCOL *) {
  return EFI_SUCCESS;
}

// ACPI nodes other than the floppy's, such as the PCI root, add nothing. A floppy with UID 1 on
// controller 0 gives FP0b.
EFI_STATUS ConsistSerializeAcpi(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                                const EFI_DEVICE_PATH_PROTOCOL *) {
  CHECK_NODE();
  if ((UINT32)Field(DevicePathNode, 4, 4) != kFloppyHid) {
    return EFI_SUCCESS;
  }
  MappingItem->MediaType = MEDIA_TYPE_FLOPPY;
  return AppendIdentityNumber(MappingItem, Field(DevicePathNode, 8, 4));
}

EFI_STATUS ConsistSerializeAtapi(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                                 const EFI_DEVICE_PATH_PROTOCOL *) {
  CHECK_NODE();
  // Folds channel and drive into one number from 0 to 3 for the usual values: the secondary master
  // is 1 * 2 + 0 = 2, written c as a first value. The LUN that follows in the node is not used.
  return AppendIdentityNumber(MappingItem, Field(DevicePathNode, 4, 1) * 2 + Field(DevicePathNode, 5, 1));
}

EFI_STATUS ConsistSerializeScsi(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                                const EFI_DEVICE_PATH_PROTOCOL *) {
  CHECK_NODE();
  // Target, then LUN: target 2 and LUN 3 followed by partition 1 end up as c3b.
  return AppendFields(MappingItem, DevicePathNode, {{4, 2}, {6, 2}});
}

EFI_STATUS ConsistSerializeFibreChannel(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                                        const EFI_DEVICE_PATH_PROTOCOL *) {
  CHECK_NODE();
  // World wide name, then LUN. The four reserved bytes at offset 4 are skipped.
  return AppendFields(MappingItem, DevicePathNode, {{8, 8}, {16, 8}});
}

EFI_STATUS ConsistSerialize1394(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                                const EFI_DEVICE_PATH_PROTOCOL *) {
  CHECK_NODE();
  // A 64-bit value has at most 16 hexadecimal digits, plus the terminator.
  CHAR16 Buffer[17];
  UnicodeBufferPrint(Buffer, sizeof(Buffer), u"%lx", Field(DevicePathNode, 8, 8));
  // The identifier goes in as hexadecimal text rather than as a number, so it follows the
  // character rules of AppendIdentityText, not the base 25 count.
  return AppendIdentityText(MappingItem, Buffer);
}

// A USB mass-storage device names its medium through its interface subclass.
EFI_STATUS UsbMediaType(MAPPING_ITEM *MappingItem, const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  // LocateDevicePath moves this pointer to the part of the path it did not match, so it works on a
  // local copy and the caller's pointer stays put.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = (EFI_DEVICE_PATH_PROTOCOL *)DevicePath;
  EFI_HANDLE Handle = nullptr;
  // Finds the handle with USB I/O whose path is the longest leading part of DevicePath. A
  // partition's path thus leads to the USB device above it.
  EFI_STATUS Status = gBS->LocateDevicePath(&gEfiUsbIoProtocolGuid, &Remaining, &Handle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_USB_IO_PROTOCOL *UsbIo = nullptr;
  // Opening with GET_PROTOCOL takes no lasting hold on the interface, so no CloseProtocol call is
  // needed.
  Status = gBS->OpenProtocol(Handle, &gEfiUsbIoProtocolGuid, (VOID **)&UsbIo, gImageHandle, nullptr,
                             EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ASSERT_TEXT(UsbIo != nullptr, "UsbIo != ((void *) 0)");
  if (UsbIo == nullptr || UsbIo->UsbGetInterfaceDescriptor == nullptr) {
    return EFI_UNSUPPORTED;
  }
  EFI_USB_INTERFACE_DESCRIPTOR Interface = {};
  Status = UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A medium set by an earlier node is kept. Other interface classes are not an error: they leave
  // the medium unknown, so a later partition node can still make it a hard disk.
  if (Interface.InterfaceClass == USB_CLASS_MASS_STORAGE && MappingItem->MediaType == MEDIA_TYPE_UNKNOWN) {
    // The subclass tells which command set the device speaks; 6, the SCSI transparent set used by
    // ordinary sticks and disks, counts as a hard disk. Subclasses not listed leave the medium
    // unknown.
    switch (Interface.InterfaceSubClass) {
      case 2:
        MappingItem->MediaType = MEDIA_TYPE_CDROM;
        break;
      case 4:
      case 5:
        MappingItem->MediaType = MEDIA_TYPE_FLOPPY;
        break;
      case 6:
        MappingItem->MediaType = MEDIA_TYPE_HARDDISK;
        break;
      default:
        break;
    }
  }
  return Status;
}

// Needs the third argument, the whole path from its root, because the USB I/O lookup matches from
// the first node and cannot start at DevicePathNode.
EFI_STATUS ConsistSerializeUsb(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                               const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  CHECK_NODE();
  // Port, then interface: port 2 and interface 0 give c0.
  APPEND(AppendFields(MappingItem, DevicePathNode, {{4, 1}, {5, 1}}));
  // Without a USB I/O interface for the device no name is made for it.
  return UsbMediaType(MappingItem, DevicePath);
}

EFI_STATUS ConsistSerializeI2o(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                               const EFI_DEVICE_PATH_PROTOCOL *) {
  CHECK_NODE();
  return AppendIdentityNumber(MappingItem, Field(DevicePathNode, 4, 4));
}

EFI_STATUS ConsistSerializeMac(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                               const EFI_DEVICE_PATH_PROTOCOL *) {
  CHECK_NODE();
  // The type byte follows the 32-byte address field. Types 0 and 1 use just the first 6 bytes; for
  // other types the whole field is written, padding included.
  UINT8 InterfaceType = (UINT8)Field(DevicePathNode, 36, 1);
  return AppendHexBytes(MappingItem, BytesAt(DevicePathNode, 4), InterfaceType == 0 || InterfaceType == 1 ? 6 : 32);
}

EFI_STATUS ConsistSerializeIpv4(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                                const EFI_DEVICE_PATH_PROTOCOL *) {
  CHECK_NODE();
  return AppendIpEndpoints(MappingItem, DevicePathNode, 4, 12);
}

EFI_STATUS ConsistSerializeIpv6(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                                const EFI_DEVICE_PATH_PROTOCOL *) {
  CHECK_NODE();
  return AppendIpEndpoints(MappingItem, DevicePathNode, 16, 36);
}

EFI_STATUS ConsistSerializeInfiniBand(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                                      const EFI_DEVICE_PATH_PROTOCOL *) {
  CHECK_NODE();
  // The 16-byte GID is one text value; the three 8-byte identifiers after it are numbers. The
  // flags at offset 4 do not enter the name.
  APPEND(AppendHexBytes(MappingItem, BytesAt(DevicePathNode, 8), 16));
  return AppendFields(MappingItem, DevicePathNode, {{24, 8}, {32, 8}, {40, 8}});
}

EFI_STATUS ConsistSerializeUart(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                                const EFI_DEVICE_PATH_PROTOCOL *) {
  CHECK_NODE();
  // Baud rate, data bits, parity and stop bits, in that order.
  return AppendFields(MappingItem, DevicePathNode, {{8, 8}, {16, 1}, {17, 1}, {18, 1}});
}

// Serves both messaging and media vendor nodes, whose GUID sits at the same offset.
EFI_STATUS ConsistSerializeVendor(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                                  const EFI_DEVICE_PATH_PROTOCOL *) {
  CHECK_NODE();
  EFI_GUID Guid;
  // Copied out because the GUID inside the node may not be aligned for an EFI_GUID.
  MemCopy(&Guid, BytesAt(DevicePathNode, 4), sizeof(Guid));
  // A printed GUID takes 36 characters and a terminator.
  CHAR16 Buffer[40];
  UnicodeBufferPrint(Buffer, sizeof(Buffer), u"%g", &Guid);
  APPEND(AppendIdentityText(MappingItem, Buffer));
  // The table guarantees just the 20 bytes up to the end of the GUID, so the longer length is
  // checked here. A shorter node with the SAS GUID contributes its GUID alone.
  if (!CompareGuid(&Guid, &kSasVendorGuid) || DevicePathNodeSize(DevicePathNode) < kSasNodeLength) {
    return EFI_SUCCESS;
  }
  // SAS address, LUN, device topology and relative target port; the reserved bytes 20 to 23 are
  // skipped.
  return AppendFields(MappingItem, DevicePathNode, {{24, 8}, {32, 8}, {40, 2}, {42, 2}});
}

EFI_STATUS ConsistSerializeLun(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                               const EFI_DEVICE_PATH_PROTOCOL *) {
  CHECK_NODE();
  return AppendIdentityNumber(MappingItem, Field(DevicePathNode, 4, 1));
}

EFI_STATUS ConsistSerializeSata(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                                const EFI_DEVICE_PATH_PROTOCOL *) {
  CHECK_NODE();
  // Port, port multiplier, LUN. Port 0 without a multiplier (0xFFFF) and LUN 0 give a65535a.
  return AppendFields(MappingItem, DevicePathNode, {{4, 2}, {6, 2}, {8, 2}});
}

EFI_STATUS ConsistSerializeIscsi(const EFI_DEVICE_PATH_PROTOCOL *, MAPPING_ITEM *, const EFI_DEVICE_PATH_PROTOCOL *) {
  return EFI_SUCCESS;
}

EFI_STATUS ConsistSerializeHardDrive(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                                     const EFI_DEVICE_PATH_PROTOCOL *) {
  CHECK_NODE();
  // A medium found earlier in the path wins: a partition on a USB device of subclass 2 keeps the
  // CD prefix.
  if (MappingItem->MediaType == MEDIA_TYPE_UNKNOWN) {
    MappingItem->MediaType = MEDIA_TYPE_HARDDISK;
  }
  return AppendIdentityNumber(MappingItem, Field(DevicePathNode, 4, 4));
}

EFI_STATUS ConsistSerializeCdrom(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                                 const EFI_DEVICE_PATH_PROTOCOL *) {
  CHECK_NODE();
  // Set without a check, unlike for a hard drive node, so a CD-ROM node overrides whatever earlier
  // nodes decided.
  MappingItem->MediaType = MEDIA_TYPE_CDROM;
  return AppendIdentityNumber(MappingItem, Field(DevicePathNode, 4, 4));
}

// Compares instead of subtracting, since a 64-bit unsigned difference may not fit the sign of an
// INTN.
INTN Order(UINT64 Left, UINT64 Right) { return Left > Right ? 1 : Left < Right ? -1 : 0; }

// Callers answer 0, the same as equal, when this is false.
BOOLEAN BothGiven(const EFI_DEVICE_PATH_PROTOCOL *DevicePath1, const EFI_DEVICE_PATH_PROTOCOL *DevicePath2) {
  ASSERT_TEXT(DevicePath1 != nullptr, "DevicePath1 != ((void *) 0)");
  ASSERT_TEXT(DevicePath2 != nullptr, "DevicePath2 != ((void *) 0)");
  return DevicePath1 != nullptr && DevicePath2 != nullptr;
}

}  // namespace

extern "C" {

INTN ConsistComparePci(const EFI_DEVICE_PATH_PROTOCOL *DevicePath1, const EFI_DEVICE_PATH_PROTOCOL *DevicePath2) {
  if (!BothGiven(DevicePath1, DevicePath2)) {
    return 0;
  }
  // Offset 5 holds the device and 4 the function. Comparing raw bytes would put the function first
  // and sort device 2, function 3 after device 3, function 0.
  INTN Device = Order(Field(DevicePath1, 5, 1), Field(DevicePath2, 5, 1));
  return Device != 0 ? Device : Order(Field(DevicePath1, 4, 1), Field(DevicePath2, 4, 1));
}

INTN ConsistCompareAcpi(const EFI_DEVICE_PATH_PROTOCOL *DevicePath1, const EFI_DEVICE_PATH_PROTOCOL *DevicePath2) {
  if (DevicePath1 == nullptr || DevicePath2 == nullptr) {
    // Lies outside -1 to 1, so a missing node can be told apart from an ordering.
    return -2;
  }
  INTN Hid = Order(Field(DevicePath1, 4, 4), Field(DevicePath2, 4, 4));
  return Hid != 0 ? Hid : Order(Field(DevicePath1, 8, 4), Field(DevicePath2, 8, 4));
}

INTN ConsistCompareDefault(const EFI_DEVICE_PATH_PROTOCOL *DevicePath1, const EFI_DEVICE_PATH_PROTOCOL *DevicePath2) {
  if (!BothGiven(DevicePath1, DevicePath2)) {
    return 0;
  }
  UINTN Length1 = DevicePathNodeSize(DevicePath1);
  UINTN Length2 = DevicePathNodeSize(DevicePath2);
  // Lengths are settled first, so the byte comparison below stays inside both nodes. A 5-byte LUN
  // node sorts before an 8-byte SCSI node whatever their contents.
  if (Length1 != Length2) {
    return Length1 > Length2 ? 1 : -1;
  }
  INTN Bytes = MemCompare(DevicePath1, DevicePath2, Length1);
  // Reduces the result to its sign, as the other comparators return.
  return Bytes > 0 ? 1 : Bytes < 0 ? -1 : 0;
}

// Searched in order; the minimum lengths cover every field the serializer reads.
constinit const CONSIST_NODE_ROW ConsistNodeTable[] = {
    {HARDWARE_DEVICE_PATH, 1, 6, ConsistSerializeNone, ConsistComparePci},
    {ACPI_DEVICE_PATH, 1, 12, ConsistSerializeAcpi, ConsistCompareAcpi},
    {MESSAGING_DEVICE_PATH, 1, 6, ConsistSerializeAtapi, ConsistCompareDefault},
    {MESSAGING_DEVICE_PATH, 2, 8, ConsistSerializeScsi, ConsistCompareDefault},
    {MESSAGING_DEVICE_PATH, 3, 24, ConsistSerializeFibreChannel, ConsistCompareDefault},
    {MESSAGING_DEVICE_PATH, 4, 16, ConsistSerialize1394, ConsistCompareDefault},
    {MESSAGING_DEVICE_PATH, 5, 6, ConsistSerializeUsb, ConsistCompareDefault},
    {MESSAGING_DEVICE_PATH, 6, 8, ConsistSerializeI2o, ConsistCompareDefault},
    {MESSAGING_DEVICE_PATH, 11, 37, ConsistSerializeMac, ConsistCompareDefault},
    {MESSAGING_DEVICE_PATH, 12, 16, ConsistSerializeIpv4, ConsistCompareDefault},
    {MESSAGING_DEVICE_PATH, 13, 40, ConsistSerializeIpv6, ConsistCompareDefault},
    {MESSAGING_DEVICE_PATH, 9, 48, ConsistSerializeInfiniBand, ConsistCompareDefault},
    {MESSAGING_DEVICE_PATH, 14, 19, ConsistSerializeUart, ConsistCompareDefault},
    {MESSAGING_DEVICE_PATH, 10, 20, ConsistSerializeVendor, ConsistCompareDefault},
    {MESSAGING_DEVICE_PATH, 17, 5, ConsistSerializeLun, ConsistCompareDefault},
    {MESSAGING_DEVICE_PATH, 18, 10, ConsistSerializeSata, ConsistCompareDefault},
    {MESSAGING_DEVICE_PATH, 19, 4, ConsistSerializeIscsi, ConsistCompareDefault},
    {MEDIA_DEVICE_PATH, 1, 8, ConsistSerializeHardDrive, ConsistCompareDefault},
    {MEDIA_DEVICE_PATH, 2, 8, ConsistSerializeCdrom, ConsistCompareDefault},
    {MEDIA_DEVICE_PATH, 3, 20, ConsistSerializeVendor, ConsistCompareDefault},
    {0, 0, 0, nullptr, nullptr},
};

// Matches type and subtype exactly, and the scan stops at the first row without a serializer, so a
// row added to the table needs one and must precede the terminator. For a null result
// SerializePath skips the node, which then adds nothing to the name.
const CONSIST_NODE_ROW *ConsistRowOfNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  for (const CONSIST_NODE_ROW *Row = ConsistNodeTable; Row->Serialize != nullptr; Row++) {
    if (Row->Type == DevicePathType(Node) && Row->SubType == DevicePathSubType(Node)) {
      return Row;
    }
  }
  return nullptr;
}

}  // extern "C"
