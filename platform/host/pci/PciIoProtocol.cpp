// EFI_PCI_IO_PROTOCOL per function that has a path: PciRoot(segment)/Pci(d,f) on bus 0, below
// its bridge's path on another bus (a type-1 header whose secondary bus is that bus). Pci over
// the function's copy, GetLocation, Attributes; no BARs, no ROM; the rest EFI_UNSUPPORTED.
#include "platform/host/pci/PciInternal.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost::pci {
namespace {

constexpr UINT64 kSupportedAttributes =
    EFI_PCI_IO_ATTRIBUTE_IO | EFI_PCI_IO_ATTRIBUTE_MEMORY | EFI_PCI_IO_ATTRIBUTE_BUS_MASTER;

// OwnHandle is true when PciIoInstall created the handle and put the device path on it, so that
// PciIoShutdown takes off exactly what was installed.
struct Handled {
  PciFunction *Function;
  bool OwnHandle;
};
std::vector<Handled> mHandled;

// Finds the function by comparing addresses, without dereferencing This. An unknown pointer gives
// nullptr, which the callers report as EFI_INVALID_PARAMETER. The functions are held by
// unique_ptr, so the address of Io stays put while the map changes.
PciFunction *FromProtocol(EFI_PCI_IO_PROTOCOL *This) {
  for (const Handled &Each : mHandled) {
    if (&Each.Function->Io == This) return Each.Function;
  }
  return nullptr;
}

EFI_STATUS ConfigAccess(EFI_PCI_IO_PROTOCOL *This, UINT32 Width, UINT32 Offset, UINTN Count, VOID *Buffer, bool Write) {
  PciFunction *Function = FromProtocol(This);
  AccessShape Shape;
  if (!Function || !Buffer || !ShapeOf(Width, Shape)) return EFI_INVALID_PARAMETER;
  // The sum is made in 64 bits so that a large Offset cannot wrap. A dword at 0xFFE ends at 0x1002
  // and is refused, while a two-element FIFO read at 0xFFC spans only 4 bytes and ends exactly at
  // 0x1000.
  if (uint64_t(Offset) + SpanOf(Shape, Count) > kConfigBytes) return EFI_UNSUPPORTED;
  const uint64_t Base = Function->Address.EcamOffset();
  // Goes through ConfigRead and ConfigWrite at the function's ECAM offset, so a change made here
  // shows in the other views of the configuration space.
  EachElement(Shape, Offset, Count, Buffer, [&](uint64_t At, uint8_t *Element) {
    if (Write) {
      ConfigWrite(Function->Address.Segment, Base + At, Shape.Bytes, LoadElement(Element, Shape.Bytes));
    } else {
      StoreElement(Element, Shape.Bytes, ConfigRead(Function->Address.Segment, Base + At, Shape.Bytes));
    }
  });
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count,
                          VOID *Buffer) {
  return ConfigAccess(This, Width, Offset, Count, Buffer, false);
}
EFI_STATUS EFIAPI PciWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count,
                           VOID *Buffer) {
  return ConfigAccess(This, Width, Offset, Count, Buffer, true);
}

EFI_STATUS EFIAPI GetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device,
                              UINTN *FunctionNumber) {
  PciFunction *Function = FromProtocol(This);
  // All four pointers are required, and nothing is stored unless all are present.
  if (!Function || !Segment || !Bus || !Device || !FunctionNumber) return EFI_INVALID_PARAMETER;
  *Segment = Function->Address.Segment;
  *Bus = Function->Address.Bus;
  *Device = Function->Address.Device;
  *FunctionNumber = Function->Address.Function;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Attributes(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation, UINT64 Value,
                             UINT64 *Result) {
  PciFunction *Function = FromProtocol(This);
  // With the range checked here, the default case below can only be Disable.
  if (!Function || Operation >= EfiPciIoAttributeOperationMaximum) return EFI_INVALID_PARAMETER;
  switch (Operation) {
    case EfiPciIoAttributeOperationGet:
    case EfiPciIoAttributeOperationSupported:
      if (!Result) return EFI_INVALID_PARAMETER;
      *Result = Operation == EfiPciIoAttributeOperationGet ? Function->Attributes : kSupportedAttributes;
      return EFI_SUCCESS;
    case EfiPciIoAttributeOperationSet:
    case EfiPciIoAttributeOperationEnable:
      if (Value & ~kSupportedAttributes) return EFI_UNSUPPORTED;
      // Set replaces the bits and Enable adds to them: with 0x200 held, setting 0x100 leaves 0x100
      // and enabling it leaves 0x300. The bits are only remembered; the command register is not
      // touched.
      Function->Attributes = Operation == EfiPciIoAttributeOperationSet ? Value : Function->Attributes | Value;
      return EFI_SUCCESS;
    default:
      if (Value & ~kSupportedAttributes) return EFI_UNSUPPORTED;
      Function->Attributes &= ~Value;
      return EFI_SUCCESS;
  }
}

// One body for the members that are not served. The parameter list must match the member's
// signature exactly, or the instance does not convert to its function pointer.
template <typename... Parameters>
EFI_STATUS EFIAPI Refused(EFI_PCI_IO_PROTOCOL *, Parameters...) {
  return EFI_UNSUPPORTED;
}

// The function's path: bus 0 right below the root, else below the bridge to its bus.
bool PathOf(const PciFunction &Function, dp::Bytes &Path, unsigned Depth = 0) {
  dp::Bytes Node = dp::Pci(Function.Address.Device, Function.Address.Function);
  if (Function.Address.Bus == 0) {
    Path = dp::Path({dp::PciRoot(Function.Address.Segment), Node});
    return true;
  }
  // Stops the recursion on a long chain of bridges. Such a function gets no path and therefore no
  // handle.
  if (Depth > 32) return false;
  for (const auto &[Key, Bridge] : Functions()) {
    // The mask drops the multi-function bit from the header type. Byte 0x19 is the secondary bus.
    // Requiring the bridge to sit on a lower bus makes each step move towards bus 0, so a bridge
    // that names its own bus cannot send the search in circles.
    if (Bridge->Address.Segment != Function.Address.Segment || (Bridge->Bytes[0x0E] & 0x7F) != 1 ||
        Bridge->Bytes[0x19] != Function.Address.Bus || Bridge->Address.Bus >= Function.Address.Bus) {
      continue;
    }
    dp::Bytes Above;
    if (!PathOf(*Bridge, Above, Depth + 1)) return false;
    // The end node of the bridge's path is cut off before this function's node goes on, then a new
    // end node closes the whole.
    Path.assign(Above.begin(), Above.end() - END_DEVICE_PATH_LENGTH);
    Path.insert(Path.end(), Node.begin(), Node.end());
    const dp::Bytes End = dp::Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE);
    Path.insert(Path.end(), End.begin(), End.end());
    return true;
  }
  // No bridge leads to this bus. PciIoInstall then skips the function, which stays reachable
  // through ConfigRead.
  return false;
}

}  // namespace

EFI_STATUS PciIoInstall() {
  for (auto &[Key, Entry] : Functions()) {
    PciFunction &Function = *Entry;
    // Vendor 0xFFFF is what an absent function reads as, so an image starting that way gets no
    // handle.
    if (Function.Bytes[0] == 0xFF && Function.Bytes[1] == 0xFF) continue;  // no function there
    // The path is kept in the function because the installed protocol points at its bytes; it must
    // not change until PciIoShutdown.
    if (!PathOf(Function, Function.Path)) continue;
    EFI_PCI_IO_PROTOCOL &Io = Function.Io;
    Io = {};
    Io.PollMem = Refused<EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT64, UINT64, UINT64, UINT64 *>;
    Io.PollIo = Refused<EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT64, UINT64, UINT64, UINT64 *>;
    Io.Mem.Read = Io.Mem.Write = Io.Io.Read = Io.Io.Write =
        Refused<EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINTN, VOID *>;
    Io.Pci = {PciRead, PciWrite};
    Io.CopyMem = Refused<EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT8, UINT64, UINTN>;
    Io.Map = Refused<EFI_PCI_IO_PROTOCOL_OPERATION, VOID *, UINTN *, EFI_PHYSICAL_ADDRESS *, VOID **>;
    Io.Unmap = Refused<VOID *>;
    Io.AllocateBuffer = Refused<EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE, UINTN, VOID **, UINT64>;
    Io.FreeBuffer = Refused<UINTN, VOID *>;
    Io.Flush = Refused<>;
    Io.GetLocation = GetLocation;
    Io.Attributes = Attributes;
    Io.GetBarAttributes = Refused<UINT8, UINT64 *, VOID **>;
    Io.SetBarAttributes = Refused<UINT64, UINT8, UINT64 *, UINT64 *>;
    Io.RomSize = 0;
    Io.RomImage = nullptr;
    Function.Attributes = 0;
    // When a handle already has exactly this path, PCI I/O joins it there; otherwise a new handle
    // receives both the path and the protocol.
    Function.Handle = HandleWithPath(Function.Path);
    const bool Own = Function.Handle == nullptr;
    EFI_STATUS Status = Own ? devices::Install(&Function.Handle, {{&gEfiDevicePathProtocolGuid, Function.Path.data()},
                                                                  {&gEfiPciIoProtocolGuid, &Function.Io}})
                            : devices::Install(&Function.Handle, {{&gEfiPciIoProtocolGuid, &Function.Io}});
    // Functions installed before the failure remain in mHandled, and PciInstall answers the error
    // with PciShutdown, which removes them.
    if (EFI_ERROR(Status)) return Status;
    mHandled.push_back({&Function, Own});
  }
  return EFI_SUCCESS;
}

void PciIoShutdown() {
  // Undoes the installs last to first. It has to run before Functions() is cleared, as PciShutdown
  // does, because mHandled holds plain pointers into that map.
  for (auto It = mHandled.rbegin(); It != mHandled.rend(); ++It) {
    PciFunction &Function = *It->Function;
    if (It->OwnHandle) {
      devices::Uninstall(Function.Handle,
                         {{&gEfiPciIoProtocolGuid, &Function.Io}, {&gEfiDevicePathProtocolGuid, Function.Path.data()}});
    } else {
      devices::Uninstall(Function.Handle, {{&gEfiPciIoProtocolGuid, &Function.Io}});
    }
    Function.Handle = nullptr;
  }
  mHandled.clear();
}

}  // namespace kapuhost::pci
