// Readable boot descriptions for devices: "UEFI " and the first answer of the handlers below,
// tried in order (USB strings, disk identify or inquiry data, network, load-file path, then the
// device's kind from its path).
#include "Protocol/BlockIo.h"
#include "Protocol/DiskInfo.h"
#include "Protocol/LoadFile.h"
#include "Protocol/SimpleFileSystem.h"
#include "Protocol/UsbIo.h"
#include "library/bootmanager/BootPathInternal.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"

namespace {

// Turns a device handle into the text a boot menu can show. BuildBootDescription asks the Describe
// functions in turn; a null answer means "not my kind of device" or a failure and passes the
// handle on, and the first string wins. Answers are pool buffers: the builder copies the text
// behind its prefix, frees the answer and hands the new buffer to its caller. The handlers that
// read device text clean it with DescriptionTrimSpaces, while the path-based ones walk the device
// path node by node.
constexpr UINT16 kEnglish = 0x0409;
// Device path subtypes, meaningful only on a node of type MESSAGING_DEVICE_PATH.
constexpr UINT8 kMsgAtapi = 1, kMsgSata = 18, kMsgLogicalUnit = 17, kMsgWiFi = 28, kMsgSd = 26, kMsgEmmc = 29;

CHAR16 *CopyOf(const CHAR16 *Text) { return PoolCopyString(Text); }

// Null when the handle has no block I/O. The interface still belongs to its driver, so it must not
// be freed.
EFI_BLOCK_IO_PROTOCOL *BlockIoOf(EFI_HANDLE Handle) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  return EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo)) ? nullptr : BlockIo;
}

BOOLEAN Has(EFI_HANDLE Handle, const EFI_GUID *Protocol) {
  VOID *Interface = nullptr;
  return !EFI_ERROR(gBS->HandleProtocol(Handle, Protocol, &Interface));
}

// Count characters from Bytes, one per byte; Swap takes them two at a time with each pair swapped.
VOID WidenBytes(CHAR16 *Out, const UINT8 *Bytes, UINTN Count, BOOLEAN Swap) {
  for (UINTN Index = 0; Index < Count; Index++) {
    // Index ^ 1 swaps neighbours: 0, 1, 2, 3 read bytes 1, 0, 3, 2. Count must be even when
    // swapping, or the last read goes one byte past the range.
    Out[Index] = Bytes[Swap ? (Index ^ 1) : Index];
  }
}

// Up to Count ASCII bytes, stopping at the first NUL; returns the characters written.
UINTN WidenAscii(CHAR16 *Out, const UINT8 *Bytes, UINTN Count) {
  UINTN Index = 0;
  for (; Index < Count && Bytes[Index] != 0; Index++) {
    Out[Index] = Bytes[Index];
  }
  // No terminator is written; the caller adds one at the returned position.
  return Index;
}

CHAR16 *UsbString(EFI_USB_IO_PROTOCOL *UsbIo, UINT8 Index) {
  CHAR16 *Text = nullptr;
  // In a USB descriptor, string index 0 means that the device has no such string.
  if (Index == 0 || EFI_ERROR(UsbIo->UsbGetStringDescriptor(UsbIo, kEnglish, Index, &Text)) || Text == nullptr) {
    return nullptr;
  }
  CHAR16 *Copy = CopyOf(Text);
  // The string returned by the USB protocol is the caller's to free; only the copy leaves this
  // function.
  gBS->FreePool(Text);
  return Copy;
}

}  // namespace

extern "C" {

// Works in place, which is possible because Write never passes Read. Leading spaces go and a later
// run shrinks to one space: "  A   B" becomes "A B".
VOID DescriptionTrimSpaces(CHAR16 *String) {
  UINTN Read = 0, Write = 0;
  while (String[Read] == u' ') Read++;
  for (; String[Read] != 0; Read++) {
    // Looks at the last character written, not the last read, so only the first space of a run is
    // kept.
    if (String[Read] == u' ' && Write > 0 && String[Write - 1] == u' ') {
      continue;
    }
    String[Write++] = String[Read];
  }
  String[Write] = 0;
}

CHAR16 *DescribeUsbDevice(EFI_HANDLE Handle) {
  EFI_USB_IO_PROTOCOL *UsbIo = nullptr;
  EFI_USB_DEVICE_DESCRIPTOR Device;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiUsbIoProtocolGuid, (VOID **)&UsbIo)) ||
      EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device))) {
    return nullptr;
  }
  CHAR16 *Parts[3] = {UsbString(UsbIo, Device.StrManufacturer), UsbString(UsbIo, Device.StrProduct),
                      UsbString(UsbIo, Device.StrSerialNumber)};
  UINTN Size = 0;
  BOOLEAN Any = FALSE;
  for (CHAR16 *Part : Parts) {
    // The terminators counted here pay for two separators and the final NUL. "AB", a missing
    // string and "X1" take 6 + 2 + 6 = 14 bytes, or 7 characters: "AB", two spaces, "X1" and NUL.
    Size += Part == nullptr ? sizeof(CHAR16) : StrSize(Part);
    Any |= Part != nullptr && Part[0] != 0;
  }
  CHAR16 *Description = nullptr;
  // Without one non-empty string the result would be blank, so null lets the next handler try.
  if (Any) {
    Description = (CHAR16 *)PoolAllocateZeroed(Size);
    if (Description != nullptr) {
      for (UINTN Index = 0; Index < 3; Index++) {
        if (Index > 0) StrAppendSafe(Description, Size / sizeof(CHAR16), u" ");
        if (Parts[Index] != nullptr) StrAppendSafe(Description, Size / sizeof(CHAR16), Parts[Index]);
      }
      DescriptionTrimSpaces(Description);
    }
  }
  // Runs on the failure paths too, since the parts are only copied into the description.
  for (CHAR16 *Part : Parts) FreeIfSet(Part);
  return Description;
}

CHAR16 *DescribeDiskInfoDevice(EFI_HANDLE Handle) {
  EFI_DISK_INFO_PROTOCOL *Info = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDiskInfoProtocolGuid, (VOID **)&Info))) {
    return nullptr;
  }
  if (CompareGuid(&Info->Interface, &gEfiDiskInfoIdeInterfaceGuid) ||
      CompareGuid(&Info->Interface, &gEfiDiskInfoAhciInterfaceGuid)) {
    UINT8 Identify[512] = {};
    UINT32 Size = sizeof(Identify);
    if (EFI_ERROR(Info->Identify(Info, Identify, &Size))) {
      return nullptr;
    }
    // 40 model characters, a space, 20 serial characters and the NUL make 62.
    auto *Text = (CHAR16 *)PoolAllocateZeroed(62 * sizeof(CHAR16));
    if (Text == nullptr) return nullptr;
    // ATA identify data keeps the model at byte 54 and the serial number at byte 20, with the two
    // characters of each 16-bit word swapped.
    WidenBytes(Text, Identify + 54, 40, TRUE);
    Text[40] = u' ';
    WidenBytes(Text + 41, Identify + 20, 20, TRUE);
    Text[61] = 0;
    DescriptionTrimSpaces(Text);
    return Text;
  }
  if (CompareGuid(&Info->Interface, &gEfiDiskInfoScsiInterfaceGuid)) {
    UINT8 Inquiry[96] = {};
    UINT32 Size = sizeof(Inquiry);
    if (EFI_ERROR(Info->Inquiry(Info, Inquiry, &Size))) {
      return nullptr;
    }
    auto *Text = (CHAR16 *)PoolAllocateZeroed(26 * sizeof(CHAR16));
    if (Text == nullptr) return nullptr;
    // SCSI inquiry data has an 8-byte vendor at offset 8 and a 16-byte product at 16, in plain
    // order. With the space and the NUL that needs at most 26 characters.
    UINTN Length = WidenAscii(Text, Inquiry + 8, 8);
    Text[Length++] = u' ';
    Length += WidenAscii(Text + Length, Inquiry + 16, 16);
    Text[Length] = 0;
    DescriptionTrimSpaces(Text);
    return Text;
  }
  if (CompareGuid(&Info->Interface, &gEfiDiskInfoSdMmcInterfaceGuid)) {
    for (const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePathOfHandle(Handle);
         Node != nullptr && !DevicePathNodeIsEndType(Node); Node = DevicePathNodeNext(Node)) {
      if (DevicePathType(Node) == MESSAGING_DEVICE_PATH) {
        if (DevicePathSubType(Node) == kMsgSd) return CopyOf(u"SD Device");
        if (DevicePathSubType(Node) == kMsgEmmc) return CopyOf(u"eMMC Device");
        // The first messaging node decides; nodes behind it are not searched.
        return nullptr;
      }
    }
  }
  return nullptr;
}

CHAR16 *DescribeNetworkDevice(EFI_HANDLE Handle) {
  const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePathOfHandle(Handle);
  if (Node == nullptr || !Has(Handle, &gEfiLoadFileProtocolGuid)) {
    return nullptr;
  }
  // Stops at the end node as well, so a path without a MAC node leaves the loop and is rejected
  // below.
  while (!DevicePathNodeIsEndType(Node) && !IsNode(Node, MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP)) {
    Node = DevicePathNodeNext(Node);
  }
  // A 4-byte node header and the 6 address bytes printed later make 10.
  if (DevicePathNodeIsEndType(Node) || DevicePathNodeSize(Node) < 10) {
    return nullptr;
  }
  const UINT8 *Mac = (const UINT8 *)Node + 4;
  Node = DevicePathNodeNext(Node);
  BOOLEAN HasVlan = FALSE;
  UINT16 Vlan = 0;
  UINTN IpVersion = 4;
  // The optional nodes are tested in the order in which they follow the MAC: VLAN, Wi-Fi, IP, DNS,
  // URI. A missing one leaves Node in place for the next test; without an IP node the version
  // stays 4.
  if (IsNode(Node, MESSAGING_DEVICE_PATH, MSG_VLAN_DP)) {
    HasVlan = TRUE;
    Vlan = UnalignedRead16((const UINT8 *)Node + 4);
    Node = DevicePathNodeNext(Node);
  }
  if (IsNode(Node, MESSAGING_DEVICE_PATH, kMsgWiFi)) Node = DevicePathNodeNext(Node);
  if (IsNode(Node, MESSAGING_DEVICE_PATH, MSG_IPv4_DP)) {
    Node = DevicePathNodeNext(Node);
  } else if (IsNode(Node, MESSAGING_DEVICE_PATH, MSG_IPv6_DP)) {
    IpVersion = 6;
    Node = DevicePathNodeNext(Node);
  }
  if (IsNode(Node, MESSAGING_DEVICE_PATH, BM_MSG_DNS)) Node = DevicePathNodeNext(Node);
  const CHAR16 *Kind = IsNode(Node, MESSAGING_DEVICE_PATH, MSG_URI_DP) ? u"HTTP" : u"PXE";
  // Fits the longest text: "HTTPv6 (MAC:" is 12, the address 12, " VLAN65535)" 11, and the NUL
  // makes 36.
  constexpr UINTN kCharacters = 36;
  auto *Text = (CHAR16 *)PoolAllocateZeroed(kCharacters * sizeof(CHAR16));
  if (Text == nullptr) return nullptr;
  if (HasVlan) {
    UnicodeBufferPrint(Text, kCharacters * sizeof(CHAR16), u"%sv%d (MAC:%02x%02x%02x%02x%02x%02x VLAN%d)", Kind,
                       IpVersion, Mac[0], Mac[1], Mac[2], Mac[3], Mac[4], Mac[5], (UINTN)Vlan);
  } else {
    UnicodeBufferPrint(Text, kCharacters * sizeof(CHAR16), u"%sv%d (MAC:%02x%02x%02x%02x%02x%02x)", Kind, IpVersion,
                       Mac[0], Mac[1], Mac[2], Mac[3], Mac[4], Mac[5]);
  }
  return Text;
}

CHAR16 *DescribeLoadFileDevice(EFI_HANDLE Handle) {
  const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePathOfHandle(Handle);
  if (Node == nullptr || !Has(Handle, &gEfiLoadFileProtocolGuid)) {
    return nullptr;
  }
  for (; !DevicePathNodeIsEndType(Node); Node = DevicePathNodeNext(Node)) {
    if (IsNode(Node, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP) && DevicePathNodeSize(Node) >= 6) {
      UINTN Size = DevicePathNodeSize(Node) - 4;
      // The extra zeroed character terminates the name even if the node's text has no NUL of its
      // own.
      auto *Name = (CHAR16 *)PoolAllocateZeroed(Size + sizeof(CHAR16));
      if (Name != nullptr) MemCopy(Name, (const UINT8 *)Node + 4, Size);
      return Name;
    }
  }
  return nullptr;
}

CHAR16 *DescribeDeviceByType(EFI_HANDLE Handle) {
  const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePathOfHandle(Handle);
  EFI_BLOCK_IO_PROTOCOL *BlockIo = BlockIoOf(Handle);
  for (; Node != nullptr && !DevicePathNodeIsEndType(Node); Node = DevicePathNodeNext(Node)) {
    // The upper half of the 32-bit ACPI hardware id is the product number; 0x0604 is the PNP id of
    // a floppy controller.
    if (DevicePathType(Node) == ACPI_DEVICE_PATH && DevicePathNodeSize(Node) >= 8 &&
        (UnalignedRead32((const UINT8 *)Node + 4) >> 16) == 0x0604) {
      return CopyOf(u"Floppy");
    }
    if (DevicePathType(Node) == MESSAGING_DEVICE_PATH) {
      const EFI_DEVICE_PATH_PROTOCOL *Rest = DevicePathNodeNext(Node);
      while (IsNode(Rest, MESSAGING_DEVICE_PATH, kMsgLogicalUnit)) Rest = DevicePathNodeNext(Rest);
      // Only the last messaging node, logical units aside, names the device. On a path of two USB
      // nodes the first is passed over because the second follows it.
      if (DevicePathNodeIsEndType(Rest)) {
        UINT8 SubType = DevicePathSubType(Node);
        if ((SubType == kMsgAtapi || SubType == kMsgSata) && BlockIo != nullptr) {
          return CopyOf(BlockIo->Media->RemovableMedia ? u"DVD/CDROM" : u"Hard Drive");
        }
        if (SubType == MSG_USB_DP) return CopyOf(u"USB Device");
        if (SubType == MSG_SCSI_DP) return CopyOf(u"SCSI Device");
      }
    }
    if (IsNode(Node, HARDWARE_DEVICE_PATH, BM_HW_CONTROLLER)) {
      if (BlockIo == nullptr) return CopyOf(u"Misc Device");
      return CopyOf(BlockIo->Media->RemovableMedia ? u"Removable Disk" : u"Hard Drive");
    }
  }
  // Ends the search with a generic name, so this handler returns null only when the copy fails.
  return CopyOf(Has(Handle, &gEfiSimpleFileSystemProtocolGuid) ? u"Non-Block Boot Device" : u"Misc Device");
}

CHAR16 *BuildBootDescription(EFI_HANDLE Handle) {
  // Order matters: DescribeDeviceByType has an answer for nearly any handle and would hide the
  // more specific handlers if it came earlier.
  CHAR16 *(*const Handlers[])(EFI_HANDLE) = {DescribeUsbDevice, DescribeDiskInfoDevice, DescribeNetworkDevice,
                                             DescribeLoadFileDevice, DescribeDeviceByType};
  for (auto *Handler : Handlers) {
    CHAR16 *Answer = Handler(Handle);
    if (Answer == nullptr) {
      continue;
    }
    // StrSize already includes the NUL, and "UEFI " needs 10 more bytes. "Floppy" gives 14 + 12 =
    // 26 bytes for a result of 24.
    UINTN Size = StrSize(Answer) + 12;
    auto *Description = (CHAR16 *)PoolAllocateZeroed(Size);
    if (Description != nullptr) {
      StrCopySafe(Description, Size / sizeof(CHAR16), u"UEFI ");
      StrAppendSafe(Description, Size / sizeof(CHAR16), Answer);
    }
    PoolFree(Answer);
    // Null here means the allocation failed; later handlers are not tried. Otherwise the caller
    // owns the buffer.
    return Description;
  }
  return nullptr;
}

}  // extern "C"
