// PCI root bridge I/O protocol: configuration, memory and I/O access below one root bridge, and
// the resources it decodes (ACPI address-space descriptors).
#pragma once

#include "Uefi/UefiTables.h"

// Gives callers the binary interface to one PCI root bridge: a table found by GUID whose functions
// take the table itself back as This. Register access picks one of the Mem, Io and Pci pairs and
// passes an element width, an address and a count. Bus-master transfers follow an order:
// AllocateBuffer when a shared buffer is needed, Map, the device's own transfer, Flush after
// device writes, Unmap, then FreeBuffer. Configuration returns a byte-packed descriptor list that
// callers walk up to the end tag. The assertions pin the offsets that separately built drivers
// rely on.
inline constexpr EFI_GUID gEfiPciRootBridgeIoProtocolGuid = {
    0x2F707EBB, 0x4A1A, 0x11D4, {0x9A, 0x38, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

// Widths of an access: plain (address and buffer advance), FIFO (the address stays) and fill
// (the buffer stays), each in 1, 2, 4 and 8 bytes.
enum EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH : UINT32 {
  // The order carries meaning: value & 3 is the base-2 log of the element size and value >> 2 is
  // the kind of access. EfiPciWidthFifoUint32 is 6, so 6 & 3 = 2 gives 4 bytes and 6 >> 2 = 1
  // gives FIFO.
  EfiPciWidthUint8,
  EfiPciWidthUint16,
  EfiPciWidthUint32,
  EfiPciWidthUint64,
  EfiPciWidthFifoUint8,
  EfiPciWidthFifoUint16,
  EfiPciWidthFifoUint32,
  EfiPciWidthFifoUint64,
  EfiPciWidthFillUint8,
  EfiPciWidthFillUint16,
  EfiPciWidthFillUint32,
  EfiPciWidthFillUint64,
  // An exclusive upper bound (12) for range checks, not a width.
  EfiPciWidthMaximum
};

// Directions are seen from the device: BusMasterRead means the device reads system memory,
// BusMasterWrite that it writes there. A common buffer is used by processor and device at the same
// time.
enum EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION : UINT32 {
  EfiPciOperationBusMasterRead,
  EfiPciOperationBusMasterWrite,
  EfiPciOperationBusMasterCommonBuffer,
  // The 64 variants are for devices that can address memory above 4 GB.
  EfiPciOperationBusMasterRead64,
  EfiPciOperationBusMasterWrite64,
  EfiPciOperationBusMasterCommonBuffer64,
  EfiPciOperationMaximum
};

// A configuration address: Bus << 24 | Device << 16 | Function << 8 | Register; a register
// above 0xFF goes in ExtendedRegister (bits 63:32) instead.
#define EFI_PCI_ADDRESS(Bus, Device, Function, Register) \
  ((UINT64)((((UINTN)(Bus)) << 24) | (((UINTN)(Device)) << 16) | (((UINTN)(Function)) << 8) | ((UINTN)(Register))))

struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL;

// Count is in elements of Width, not bytes: 4 elements of EfiPciWidthUint32 move 16 bytes. A fill
// width still makes Count accesses but uses a single element of Buffer.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                   EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                                                   UINT64 Address, UINTN Count, VOID *Buffer);
// Reads repeatedly until (data & Mask) == Value or Delay runs out. Delay is in units of 100 ns, so
// 10,000,000 is one second. Result receives the last data read, on a timeout too.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_POLL_IO_MEM)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                        EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                                                        UINT64 Address, UINT64 Mask, UINT64 Value,
                                                                        UINT64 Delay, UINT64 *Result);
// Both addresses lie in the root bridge's memory space, which is why there is no host Buffer
// parameter.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_COPY_MEM)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                     EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                                                     UINT64 DestAddress, UINT64 SrcAddress,
                                                                     UINTN Count);
// NumberOfBytes is read and written: it may come back smaller than requested, and the caller must
// then transfer the rest with further mappings. The device is given DeviceAddress, never
// HostAddress, as the two can differ. Keep Mapping for Unmap.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_MAP)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION Operation,
                                                                VOID *HostAddress, UINTN *NumberOfBytes,
                                                                EFI_PHYSICAL_ADDRESS *DeviceAddress, VOID **Mapping);
// For a bus-master write the data is sure to be in the host buffer only after this call, so read
// the buffer afterwards.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_UNMAP)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID *Mapping);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ALLOCATE_BUFFER)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                            EFI_ALLOCATE_TYPE Type,
                                                                            EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                                                            VOID **HostAddress, UINT64 Attributes);
// Pages must repeat the count given to AllocateBuffer; the address alone does not carry it.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_FREE_BUFFER)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                        UINTN Pages, VOID *HostAddress);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_FLUSH)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GET_ATTRIBUTES)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                           UINT64 *Supports, UINT64 *Attributes);
// ResourceBase and ResourceLength are pointers because the call may widen the range to what the
// hardware can cover and report the result.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_SET_ATTRIBUTES)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                           UINT64 Attributes, UINT64 *ResourceBase,
                                                                           UINT64 *ResourceLength);
// Resources: ACPI QWORD address-space descriptors ended by an end tag, owned by the protocol.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_CONFIGURATION)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                          VOID **Resources);

// Three of these 16-byte pairs sit back to back in the protocol, so adding a member here would
// shift everything from Io onwards.
struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM Read;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM Write;
};

struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL {
  EFI_HANDLE ParentHandle;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_POLL_IO_MEM PollMem;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_POLL_IO_MEM PollIo;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Mem;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Io;
  // Takes addresses built by EFI_PCI_ADDRESS: bus 1, device 2, function 3, register 0x10 gives
  // 0x01020310. A register of 0x100 passed to the macro would spill into the function bits.
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Pci;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_COPY_MEM CopyMem;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_MAP Map;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_UNMAP Unmap;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ALLOCATE_BUFFER AllocateBuffer;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_FREE_BUFFER FreeBuffer;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_FLUSH Flush;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GET_ATTRIBUTES GetAttributes;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_SET_ATTRIBUTES SetAttributes;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_CONFIGURATION Configuration;
  // Bus numbers are unique only within a segment, so a device is identified by segment, bus,
  // device and function together.
  UINT32 SegmentNumber;
};
static_assert(offsetof(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, Mem) == 24, "root bridge Mem");
static_assert(offsetof(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, Pci) == 56, "root bridge Pci");
// Pci ends at 56 + 16 = 72, and the eight pointers from CopyMem to SetAttributes take 64 more.
static_assert(offsetof(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, Configuration) == 136, "root bridge Configuration");
static_assert(offsetof(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, SegmentNumber) == 144, "root bridge SegmentNumber");
// 144 + 4 bytes of SegmentNumber + 4 of tail padding.
static_assert(sizeof(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL) == 152, "root bridge protocol");

// ACPI resource descriptors Configuration returns.
#define ACPI_ADDRESS_SPACE_DESCRIPTOR 0x8A
#define ACPI_END_TAG_DESCRIPTOR 0x79
#define ACPI_ADDRESS_SPACE_TYPE_MEM 0x00
#define ACPI_ADDRESS_SPACE_TYPE_IO 0x01
#define ACPI_ADDRESS_SPACE_TYPE_BUS 0x02

#pragma pack(push, 1)
// Packing is required: Len sits at the odd offset 1. A walker steps from one descriptor to the
// next by Len + 3, here 43 + 3 = 46 bytes, and looks at Desc before anything else, since the end
// tag is only 2 bytes long.
struct EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR {
  UINT8 Desc;
  UINT16 Len;  // bytes after this field: 0x2B
  UINT8 ResType;
  UINT8 GenFlag;
  UINT8 SpecificFlag;
  UINT64 AddrSpaceGranularity;
  UINT64 AddrRangeMin;
  UINT64 AddrRangeMax;
  UINT64 AddrTranslationOffset;
  // For a window with both ends fixed this is AddrRangeMax - AddrRangeMin + 1, the maximum being
  // inclusive: buses 0 to 0xFF give 0x100.
  UINT64 AddrLen;
};
struct EFI_ACPI_END_TAG_DESCRIPTOR {
  UINT8 Desc;
  UINT8 Checksum;
};
#pragma pack(pop)
static_assert(sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR) == 46, "QWORD address-space descriptor");
static_assert(sizeof(EFI_ACPI_END_TAG_DESCRIPTOR) == 2, "end tag");
