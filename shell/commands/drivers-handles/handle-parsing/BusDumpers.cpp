// Dumpers of block I/O, partition information, PCI root bridges, PCI and USB functions.
// The definitions below are the dumpers themselves, not weak stand-ins.
#define HANDLE_PARSING_DUMPER

#include "HandleParsingStrings.h"
#include "Protocol/BlockIo.h"
#include "Protocol/PartitionInfo.h"
#include "Protocol/PciIo.h"
#include "Protocol/PciRootBridgeIo.h"
#include "Protocol/UsbIo.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/drivers-handles/handle-parsing/DumperSupport.h"
#include "shell/commands/drivers-handles/handle-parsing/ProtocolDumpers.h"

extern "C" {

// Turns five bus and storage protocols of a handle into text for the shell's handle listings. Each
// dumper fetches its interface, reads the fields and builds the text with DumperAppend or
// StringAppendPrint, both of which free the old text when they fail. A NULL result therefore needs
// no cleanup of the text, and a text that is returned is a pool block the caller frees. Without
// Verbose only the root bridge dumper gives a text, its short name; the others return NULL. The
// table at the end holds the dumpers, closed by a NULL entry.
CHAR16 *DumpBlockIoInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose) {
  if (!Verbose) {
    return nullptr;
  }
  auto *BlockIo = (EFI_BLOCK_IO_PROTOCOL *)DumperOpen(TheHandle, &gEfiBlockIoProtocolGuid);
  if (BlockIo == nullptr || BlockIo->Media == nullptr) {
    return nullptr;
  }
  const EFI_BLOCK_IO_MEDIA *Media = BlockIo->Media;
  // Asks the device to look at its media (a read of nothing), as a media change shows then.
  BlockIo->ReadBlocks(BlockIo, Media->MediaId, 0, 0, nullptr);
  CHAR16 *Text = nullptr;
  // These fields are read after the empty read above, whose status is ignored, so they show what
  // the driver found. LastBlock is the number of the last block, not a count, hence the + 1:
  // LastBlock 2047 with 512-byte blocks gives 2048 * 512 = 1048576 bytes. The result needs no
  // check, as a failure leaves Text NULL.
  DumperAppend(&Text, STR_BLOCK_IO_DUMP, Media->RemovableMedia ? u"Removable " : u"Fixed ",
               Media->MediaPresent ? u"" : u"not-present ", (UINTN)Media->MediaId, (UINTN)Media->BlockSize,
               Media->LastBlock, (Media->LastBlock + 1) * Media->BlockSize,
               Media->LogicalPartition ? u"partition" : u"raw", Media->ReadOnly ? u"ro" : u"rw",
               Media->WriteCaching ? u"cached" : u"!cached");
  return Text;
}

CHAR16 *DumpPartitionInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose) {
  if (!Verbose) {
    return nullptr;
  }
  auto *Info = (EFI_PARTITION_INFO_PROTOCOL *)DumperOpen(TheHandle, &gEfiPartitionInfoProtocolGuid);
  if (Info == nullptr) {
    return nullptr;
  }
  static constexpr EFI_STRING_ID kTypes[] = {STR_PARTINFO_TYPE_OTHER, STR_PARTINFO_TYPE_MBR, STR_PARTINFO_TYPE_GPT};
  // The type indexes kTypes, whose order must follow the protocol's values: 0 other, 1 MBR, 2 GPT.
  // A larger value ends the dump here, before anything is allocated.
  if (Info->Type >= ARRAY_SIZE(kTypes)) {
    return nullptr;
  }
  CHAR16 *Type = DumperFormat(kTypes[Info->Type]);
  CHAR16 *System = DumperFormat(Info->System == 1 ? STR_PARTINFO_SYSTEM_YES : STR_PARTINFO_SYSTEM_NO);
  // Both parts must be there for a text to be made. They are copied into it, so both are freed
  // below whether or not the text came about.
  CHAR16 *Text = Type != nullptr && System != nullptr ? StringAppendPrint(nullptr, u"%s\r\n%s", Type, System) : nullptr;
  if (Type != nullptr) {
    PoolFree(Type);
  }
  if (System != nullptr) {
    PoolFree(System);
  }
  return Text;
}

CHAR16 *DumpRootBridgeIoInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose) {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(TheHandle, &gEfiPciRootBridgeIoProtocolGuid, (VOID **)&Bridge)) ||
      Bridge == nullptr) {
    return nullptr;
  }
  if (!Verbose) {
    // The literal is copied because the caller frees the result. sizeof counts the terminator: 16
    // characters, 32 bytes.
    return (CHAR16 *)PoolAllocateCopy(sizeof(u"PciRootBridgeIo"), u"PciRootBridgeIo");
  }
  CHAR16 *Text = nullptr;
  if (!DumperAppend(&Text, STR_PCIRB_DUMP_PH, Bridge->ParentHandle) ||
      !DumperAppend(&Text, STR_PCIRB_DUMP_SEG, (UINTN)Bridge->SegmentNumber)) {
    return nullptr;
  }
  UINT64 Supports = 0, Attributes = 0;
  // A bridge that can't report its attributes only loses these two lines; the dump goes on.
  if (!EFI_ERROR(Bridge->GetAttributes(Bridge, &Supports, &Attributes))) {
    if (!DumperAppend(&Text, STR_PCIRB_DUMP_ATT, Attributes) ||
        !DumperAppend(&Text, STR_PCIRB_DUMP_SUPPORTS, Supports)) {
      return nullptr;
    }
  }
  VOID *Resources = nullptr;
  if (EFI_ERROR(Bridge->Configuration(Bridge, &Resources)) || Resources == nullptr) {
    return Text;
  }
  if (!DumperAppend(&Text, STR_PCIRB_DUMP_TITLE)) {
    return nullptr;
  }
  // The resources are a run of descriptors without a count. The walk ends at the first one whose
  // leading byte is not the address space tag, normally the ACPI end tag, and each step skips
  // exactly one descriptor.
  for (const UINT8 *Walk = (const UINT8 *)Resources; *Walk == ACPI_ADDRESS_SPACE_DESCRIPTOR;
       Walk += sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR)) {
    EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Descriptor;
    // Works on a copy, since the descriptors are packed and their 64-bit fields need not be
    // aligned in the list.
    MemCopy(&Descriptor, Walk, sizeof(Descriptor));
    static constexpr EFI_STRING_ID kLabels[] = {STR_PCIRB_DUMP_MEM, STR_PCIRB_DUMP_IO, STR_PCIRB_DUMP_BUS};
    // Resource types 0, 1 and 2 are memory, I/O and bus numbers. Another type gets an empty label
    // but still its data line.
    CHAR16 *Label = Descriptor.ResType < ARRAY_SIZE(kLabels) ? DumperFormat(kLabels[Descriptor.ResType]) : nullptr;
    Text = StringAppendPrint(Text, u"\r\n%s", Label != nullptr ? Label : u"");
    if (Label != nullptr) {
      PoolFree(Label);
    }
    if (Text == nullptr ||
        !DumperAppend(&Text, STR_PCIRB_DUMP_DATA, (UINTN)Descriptor.SpecificFlag, Descriptor.AddrRangeMin,
                      Descriptor.AddrRangeMax, (UINTN)Descriptor.AddrSpaceGranularity)) {
      return nullptr;
    }
  }
  return Text;
}

CHAR16 *DumpPciIoInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose) {
  if (!Verbose) {
    return nullptr;
  }
  auto *PciIo = (EFI_PCI_IO_PROTOCOL *)DumperOpen(TheHandle, &gEfiPciIoProtocolGuid);
  if (PciIo == nullptr) {
    return nullptr;
  }
  // With byte-wide access the count passed to the read is in bytes, so it takes in the whole
  // 64-byte standard header. The array starts zeroed, and the read's status is not looked at, so
  // bytes the read doesn't fill show as 00.
  UINT8 Config[64] = {};
  UINTN Segment = 0, Bus = 0, Device = 0, Function = 0;
  PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, 0, sizeof(Config), Config);
  PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function);
  CHAR16 *Text = nullptr;
  // Configuration space is little-endian: bytes 0x86 0x80 at offset 0 give vendor 0x8086. Offsets
  // 2 and 3 hold the device ID, and 9 to 11 the class code from programming interface up to base
  // class.
  if (!DumperAppend(&Text, STR_PCIIO_DUMP_MAIN, Segment, Bus, Device, Function, PciIo->RomSize,
                    (UINTN)(UINTN)PciIo->RomImage, (UINTN)(Config[0] | Config[1] << 8),
                    (UINTN)(Config[2] | Config[3] << 8), (UINTN)Config[9], (UINTN)Config[10], (UINTN)Config[11])) {
    return nullptr;
  }
  // Prints four rows of 16 bytes: indexes 0, 16, 32 and 48 start a new line. Testing Text stops
  // the loop at the first failed append, which has already freed the text.
  for (UINTN Index = 0; Index < sizeof(Config) && Text != nullptr; Index++) {
    Text = StringAppendPrint(Text, Index % 16 == 0 ? u"\r\n       %02x" : u"%02x", (UINTN)Config[Index]);
  }
  return Text;
}

CHAR16 *DumpUsbIoInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose) {
  if (!Verbose) {
    return nullptr;
  }
  auto *UsbIo = (EFI_USB_IO_PROTOCOL *)DumperOpen(TheHandle, &gEfiUsbIoProtocolGuid);
  if (UsbIo == nullptr) {
    return nullptr;
  }
  // Zeroed because the status of the next call is ignored; a descriptor the device doesn't deliver
  // shows as zeros.
  EFI_USB_INTERFACE_DESCRIPTOR Interface = {};
  UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface);
  CHAR16 *Text = nullptr;
  DumperAppend(&Text, STR_USBIO_DUMP_MAIN, (UINTN)Interface.InterfaceNumber, (UINTN)Interface.InterfaceClass,
               (UINTN)Interface.InterfaceSubClass, (UINTN)Interface.InterfaceProtocol);
  return Text;
}

// Named by the table of every dumper (DumperLinks.cpp), which links this file.
extern constinit const DUMP_PROTOCOL_INFO gBusDumpers[] = {DumpBlockIoInfo, DumpPartitionInfo, DumpRootBridgeIoInfo,
                                                           DumpPciIoInfo,   DumpUsbIoInfo,     nullptr};

}  // extern "C"
