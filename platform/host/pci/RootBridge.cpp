// EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, one per segment on PciRoot(segment): Pci over the
// configuration copy, Mem over processor memory (arena, ECAM), Io over the ports, the decoded
// resources; the rest answers EFI_UNSUPPORTED.
#include <algorithm>
#include <vector>

#include "library/cpu/CpuLib.h"
#include "platform/host/pci/HostPci.h"
#include "platform/host/pci/PciInternal.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost::pci {
namespace {

#pragma pack(push, 1)
// Packed because a reader steps from one descriptor to the next by its length, so no padding may
// come between them.
struct Resources {
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Buses;
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Ports;
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Ecam;  // segment 0 only; an end tag in its place elsewhere
  EFI_ACPI_END_TAG_DESCRIPTOR End;
};
#pragma pack(pop)

// The installed interfaces point into this object (Protocol, and Path when OwnHandle is set) and
// Configuration hands out Decoded, so it must not move while installed. Holding it by unique_ptr
// keeps its address when mBridges grows.
struct RootBridge {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL Protocol{};
  Resources Decoded{};
  dp::Bytes Path;
  EFI_HANDLE Handle = nullptr;
  bool OwnHandle = false;  // made here (else a bus handle of the placed devices)
};

std::vector<std::unique_ptr<RootBridge>> mBridges;

// Compares addresses only and never reads through This, so a null or unknown pointer is turned
// down without being dereferenced.
RootBridge *FromProtocol(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This) {
  for (auto &Bridge : mBridges) {
    if (&Bridge->Protocol == This) return Bridge.get();
  }
  return nullptr;
}

// The ECAM offset of a root-bridge configuration address (Bus << 24 | Dev << 16 | Func << 8 |
// Reg, the register in bits 63:32 when those are not zero).
uint64_t EcamOffsetOf(UINT64 Address) {
  // With bits 63:32 set, the low byte is ignored. Device 2, function 1, register 0x10 comes as
  // 0x20110 and gives 0x11010; the same function with 0x100 in the upper half gives 0x11100.
  const uint64_t Register = (Address >> 32) != 0 ? (Address >> 32) & 0xFFF : Address & 0xFF;
  return ((Address >> 24) & 0xFF) << 20 | ((Address >> 16) & 0x1F) << 15 | ((Address >> 8) & 7) << 12 | Register;
}

EFI_STATUS ConfigAccess(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINT32 Width, UINT64 Address, UINTN Count, VOID *Buffer,
                        bool Write) {
  AccessShape Shape;
  // Must come before This->SegmentNumber is read below, as only a pointer found in mBridges is
  // known to be a bridge.
  if (!FromProtocol(This) || !Buffer || !ShapeOf(Width, Shape)) return EFI_INVALID_PARAMETER;
  const uint64_t Offset = EcamOffsetOf(Address);
  // The start alone may be in range while Count carries the access past the end of the segment's
  // configuration space, so the whole span is tested before any element is touched.
  if (Offset + SpanOf(Shape, Count) > kEcamBytes) return EFI_INVALID_PARAMETER;
  const uint16_t Segment = uint16_t(This->SegmentNumber);
  EachElement(Shape, Offset, Count, Buffer, [&](uint64_t At, uint8_t *Element) {
    if (Write) {
      ConfigWrite(Segment, At, Shape.Bytes, LoadElement(Element, Shape.Bytes));
    } else {
      StoreElement(Element, Shape.Bytes, ConfigRead(Segment, At, Shape.Bytes));
    }
  });
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                          UINT64 Address, UINTN Count, VOID *Buffer) {
  return ConfigAccess(This, Width, Address, Count, Buffer, false);
}
EFI_STATUS EFIAPI PciWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                           UINT64 Address, UINTN Count, VOID *Buffer) {
  return ConfigAccess(This, Width, Address, Count, Buffer, true);
}

// Address is a processor address, used as it stands: This is only checked, so every bridge reaches
// the same memory whatever its segment. MemoryTransfer tests the full range before moving the
// first element.
EFI_STATUS MemAccess(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINT32 Width, UINT64 Address, UINTN Count, VOID *Buffer,
                     bool Write) {
  AccessShape Shape;
  if (!FromProtocol(This) || !Buffer || !ShapeOf(Width, Shape)) return EFI_INVALID_PARAMETER;
  return MemoryTransfer(Shape, Address, Count, Buffer, Write);
}

EFI_STATUS EFIAPI MemRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                          UINT64 Address, UINTN Count, VOID *Buffer) {
  return MemAccess(This, Width, Address, Count, Buffer, false);
}
EFI_STATUS EFIAPI MemWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                           UINT64 Address, UINTN Count, VOID *Buffer) {
  return MemAccess(This, Width, Address, Count, Buffer, true);
}

// Only This is checked here; Width, Address, Count and Buffer go to PortAccess as given. The
// segment plays no part, so all bridges share the same ports.
EFI_STATUS EFIAPI IoRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                         UINT64 Address, UINTN Count, VOID *Buffer) {
  if (!FromProtocol(This)) return EFI_INVALID_PARAMETER;
  return PortAccess(Width, Address, Count, Buffer, false);
}
EFI_STATUS EFIAPI IoWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                          UINT64 Address, UINTN Count, VOID *Buffer) {
  if (!FromProtocol(This)) return EFI_INVALID_PARAMETER;
  return PortAccess(Width, Address, Count, Buffer, true);
}

// The caller gets a pointer into the bridge itself, not a copy: it must not free it, and it is
// valid only until RootBridgesShutdown.
EFI_STATUS EFIAPI Configuration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID **Out) {
  RootBridge *Bridge = FromProtocol(This);
  if (!Bridge || !Out) return EFI_INVALID_PARAMETER;
  *Out = &Bridge->Decoded;
  return EFI_SUCCESS;
}

// Either pointer may be null, but not both. Zero supported attributes agrees with SetAttributes
// being refused.
EFI_STATUS EFIAPI GetAttributes(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINT64 *Supports, UINT64 *Attributes) {
  if (!FromProtocol(This) || (!Supports && !Attributes)) return EFI_INVALID_PARAMETER;
  if (Supports) *Supports = 0;
  if (Attributes) *Attributes = 0;
  return EFI_SUCCESS;
}

// One body for every unsupported member: the template arguments spell out the parameters after
// This, so each instance matches the exact function pointer type of its slot.
template <typename... Parameters>
EFI_STATUS EFIAPI Refused(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, Parameters...) {
  return EFI_UNSUPPORTED;
}

// Max is inclusive, hence the + 1 in the length: buses 0 to 0xFF give AddrLen 0x100.
EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Range(uint8_t Type, uint64_t Min, uint64_t Max) {
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Descriptor{};
  Descriptor.Desc = ACPI_ADDRESS_SPACE_DESCRIPTOR;
  // ACPI counts the length from after the tag byte and the two length bytes, so those 3 are left
  // out.
  Descriptor.Len = sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR) - 3;
  Descriptor.ResType = Type;
  Descriptor.AddrSpaceGranularity = Type == ACPI_ADDRESS_SPACE_TYPE_MEM ? 64 : 0;
  Descriptor.AddrRangeMin = Min;
  Descriptor.AddrRangeMax = Max;
  Descriptor.AddrLen = Max - Min + 1;
  return Descriptor;
}

EFI_STATUS AddBridge(uint16_t Segment, EFI_HANDLE Parent) {
  auto Bridge = std::make_unique<RootBridge>();
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL &P = Bridge->Protocol;
  P.ParentHandle = Parent;
  P.PollMem = Refused<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH, UINT64, UINT64, UINT64, UINT64, UINT64 *>;
  P.PollIo = Refused<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH, UINT64, UINT64, UINT64, UINT64, UINT64 *>;
  P.Mem = {MemRead, MemWrite};
  P.Io = {IoRead, IoWrite};
  P.Pci = {PciRead, PciWrite};
  P.CopyMem = Refused<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH, UINT64, UINT64, UINTN>;
  P.Map = Refused<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION, VOID *, UINTN *, EFI_PHYSICAL_ADDRESS *, VOID **>;
  P.Unmap = Refused<VOID *>;
  P.AllocateBuffer = Refused<EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE, UINTN, VOID **, UINT64>;
  P.FreeBuffer = Refused<UINTN, VOID *>;
  P.Flush = Refused<>;
  P.GetAttributes = GetAttributes;
  P.SetAttributes = Refused<UINT64, UINT64 *, UINT64 *>;
  P.Configuration = Configuration;
  P.SegmentNumber = Segment;
  Bridge->Decoded.Buses = Range(ACPI_ADDRESS_SPACE_TYPE_BUS, 0, 0xFF);
  Bridge->Decoded.Ports = Range(ACPI_ADDRESS_SPACE_TYPE_IO, 0, 0xFFFF);
  const PciEcam Ecam = PciEcamWindow();
  if (Segment == Ecam.Segment) {
    Bridge->Decoded.Ecam = Range(ACPI_ADDRESS_SPACE_TYPE_MEM, Ecam.Base, Ecam.Base + kEcamBytes - 1);
    Bridge->Decoded.End = {ACPI_END_TAG_DESCRIPTOR, 0};
  } else {
    // A reader arriving here after Ports expects either a descriptor or the end, so the end tag is
    // written over the start of the unused Ecam slot; left zeroed, the slot would be neither.
    auto *End = reinterpret_cast<EFI_ACPI_END_TAG_DESCRIPTOR *>(&Bridge->Decoded.Ecam);
    *End = {ACPI_END_TAG_DESCRIPTOR, 0};
  }
  Bridge->Path = dp::Path({dp::PciRoot(Segment)});
  // A handle that already carries this path is reused and gets the root bridge protocol alone.
  // Otherwise Handle stays null, and the path is installed along with the protocol on a new
  // handle.
  Bridge->Handle = HandleWithPath(Bridge->Path);
  Bridge->OwnHandle = Bridge->Handle == nullptr;
  EFI_STATUS Status = Bridge->OwnHandle
                          ? devices::Install(&Bridge->Handle, {{&gEfiDevicePathProtocolGuid, Bridge->Path.data()},
                                                               {&gEfiPciRootBridgeIoProtocolGuid, &Bridge->Protocol}})
                          : devices::Install(&Bridge->Handle, {{&gEfiPciRootBridgeIoProtocolGuid, &Bridge->Protocol}});
  if (EFI_ERROR(Status)) return Status;
  // Kept only once installed; on the error return above, the unique_ptr frees the bridge. The move
  // passes on the pointer, so the installed addresses still hold.
  mBridges.push_back(std::move(Bridge));
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS RootBridgesInstall(EFI_HANDLE Parent) {
  // The ECAM segment comes first and gets a bridge even when no function lies in it.
  std::vector<uint16_t> Segments{PciEcamWindow().Segment};
  for (const auto &[Key, Function] : Functions()) {
    const uint16_t Segment = Function->Address.Segment;
    // Comparing with the last entry spares the search while functions of one segment follow each
    // other; find catches a segment that comes back later.
    if (Segments.back() != Segment && std::find(Segments.begin(), Segments.end(), Segment) == Segments.end()) {
      Segments.push_back(Segment);
    }
  }
  for (uint16_t Segment : Segments) {
    // Bridges added before a failure stay installed and in mBridges until RootBridgesShutdown
    // takes them down.
    if (EFI_STATUS Status = AddBridge(Segment, Parent); EFI_ERROR(Status)) return Status;
  }
  return EFI_SUCCESS;
}

void RootBridgesShutdown() {
  for (auto It = mBridges.rbegin(); It != mBridges.rend(); ++It) {
    RootBridge &Bridge = **It;
    // Takes off just what AddBridge put on: on a reused handle the device path was there before
    // and has to stay.
    if (Bridge.OwnHandle) {
      devices::Uninstall(Bridge.Handle, {{&gEfiPciRootBridgeIoProtocolGuid, &Bridge.Protocol},
                                         {&gEfiDevicePathProtocolGuid, Bridge.Path.data()}});
    } else {
      devices::Uninstall(Bridge.Handle, {{&gEfiPciRootBridgeIoProtocolGuid, &Bridge.Protocol}});
    }
  }
  // Last, because clearing frees the Protocol and Path storage that the interfaces point to until
  // they are uninstalled.
  mBridges.clear();
}

}  // namespace kapuhost::pci
