// EFI_CPU_IO2_PROTOCOL: Mem over processor memory as the root bridge sees it, Io over the ports
// trapped in/out reach (0x402, 0xCF8/0xCFC, 0x80; the others read all ones).
#include "library/cpu/CpuLib.h"
#include "platform/host/pci/PciInternal.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost::pci {
namespace {

// Publishes one static protocol instance, whose address each entry point compares with This before
// doing anything else. Memory calls go on to MemoryTransfer and port calls to PortAccess, which
// has no This to check and so can also be called from outside. The table is filled before it is
// installed.
EFI_CPU_IO2_PROTOCOL mCpuIo2{};
EFI_HANDLE mHandle = nullptr;

// Any size but 1 or 2 is taken as 4, so 8 must be refused beforehand, as PortAccess does.
uint32_t ReadPort(uint16_t Port, unsigned Bytes) {
  return Bytes == 1 ? IoRead8(Port) : Bytes == 2 ? IoRead16(Port) : IoRead32(Port);
}

void WritePort(uint16_t Port, unsigned Bytes, uint32_t Value) {
  if (Bytes == 1) {
    IoWrite8(Port, uint8_t(Value));
  } else if (Bytes == 2) {
    IoWrite16(Port, uint16_t(Value));
  } else {
    IoWrite32(Port, Value);
  }
}

// A null Buffer is refused even when Count is 0; the address range is left to MemoryTransfer,
// whose status is returned as it is.
EFI_STATUS MemAccess(EFI_CPU_IO2_PROTOCOL *This, UINT32 Width, UINT64 Address, UINTN Count, VOID *Buffer, bool Write) {
  AccessShape Shape;
  if (This != &mCpuIo2 || !Buffer || !ShapeOf(Width, Shape)) return EFI_INVALID_PARAMETER;
  return MemoryTransfer(Shape, Address, Count, Buffer, Write);
}

EFI_STATUS EFIAPI MemRead(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count,
                          VOID *Buffer) {
  return MemAccess(This, Width, Address, Count, Buffer, false);
}
EFI_STATUS EFIAPI MemWrite(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count,
                           VOID *Buffer) {
  return MemAccess(This, Width, Address, Count, Buffer, true);
}
EFI_STATUS EFIAPI IoRead(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count,
                         VOID *Buffer) {
  if (This != &mCpuIo2) return EFI_INVALID_PARAMETER;
  return PortAccess(Width, Address, Count, Buffer, false);
}
EFI_STATUS EFIAPI IoWrite(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count,
                          VOID *Buffer) {
  if (This != &mCpuIo2) return EFI_INVALID_PARAMETER;
  return PortAccess(Width, Address, Count, Buffer, true);
}

}  // namespace

EFI_STATUS PortAccess(UINT32 Width, UINT64 Address, UINTN Count, VOID *Buffer, bool Write) {
  AccessShape Shape;
  // Ports are at most 32 bits wide.
  if (!Buffer || !ShapeOf(Width, Shape) || Shape.Bytes == 8) return EFI_INVALID_PARAMETER;
  // Address is tested first so that the subtraction cannot wrap. Two plain dwords at 0xFFFC span 8
  // bytes with 4 left and are refused before any port is touched; the FIFO form stays on one port,
  // spans 4 and passes.
  if (Address > 0xFFFF || SpanOf(Shape, Count) > 0x10000 - Address) return EFI_UNSUPPORTED;
  EachElement(Shape, Address, Count, Buffer, [&](uint64_t At, uint8_t *Element) {
    if (Write) {
      // LoadElement zero-extends, so the narrowing keeps every byte of an element of up to 4.
      WritePort(uint16_t(At), Shape.Bytes, uint32_t(LoadElement(Element, Shape.Bytes)));
    } else {
      StoreElement(Element, Shape.Bytes, ReadPort(uint16_t(At), Shape.Bytes));
    }
  });
  return EFI_SUCCESS;
}

EFI_STATUS CpuIo2Install() {
  mCpuIo2 = {{MemRead, MemWrite}, {IoRead, IoWrite}};
  mHandle = nullptr;
  return devices::Install(&mHandle, {{&gEfiCpuIo2ProtocolGuid, &mCpuIo2}});
}

// Clearing the handle makes a second call do nothing, as does a call before any install.
void CpuIo2Shutdown() {
  if (mHandle) devices::Uninstall(mHandle, {{&gEfiCpuIo2ProtocolGuid, &mCpuIo2}});
  mHandle = nullptr;
}

}  // namespace kapuhost::pci
