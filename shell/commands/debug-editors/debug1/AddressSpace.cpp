// The address spaces mm reads and writes.
#include "shell/commands/debug-editors/debug1/AddressSpace.h"

#include "library/cpu/CpuLib.h"
#include "library/memory/MemoryLib.h"

namespace {

// The base-2 logarithm of the size, which is how both the root bridge and CPU I/O 2 number their
// plain widths: 1, 2, 4 and 8 bytes give 0, 1, 2 and 3. Any other size also gives 3, so callers
// must pass one of these four.
UINT32 WidthCode(UINTN Size) { return Size == 1 ? 0 : Size == 2 ? 1 : Size == 4 ? 2 : 3; }

// Makes one volatile access of exactly Size bytes. Device registers can react to each access and
// to its width, so this must not become a byte-wise copy or be split or merged.
EFI_STATUS DirectMmio(BOOLEAN Read, UINT64 Address, UINTN Size, VOID *Buffer) {
  volatile VOID *Unit = (volatile VOID *)(UINTN)Address;
  switch (Size) {
    case 1:
      Read ? (VOID)(*(UINT8 *)Buffer = *(volatile UINT8 *)Unit) : (VOID)(*(volatile UINT8 *)Unit = *(UINT8 *)Buffer);
      return EFI_SUCCESS;
    case 2:
      Read ? (VOID)(*(UINT16 *)Buffer = *(volatile UINT16 *)Unit)
           : (VOID)(*(volatile UINT16 *)Unit = *(UINT16 *)Buffer);
      return EFI_SUCCESS;
    case 4:
      Read ? (VOID)(*(UINT32 *)Buffer = *(volatile UINT32 *)Unit)
           : (VOID)(*(volatile UINT32 *)Unit = *(UINT32 *)Buffer);
      return EFI_SUCCESS;
    case 8:
      Read ? (VOID)(*(UINT64 *)Buffer = *(volatile UINT64 *)Unit)
           : (VOID)(*(volatile UINT64 *)Unit = *(UINT64 *)Buffer);
      return EFI_SUCCESS;
    default:
      return EFI_INVALID_PARAMETER;
  }
}

EFI_STATUS DirectPort(BOOLEAN Read, UINT64 Address, UINTN Size, VOID *Buffer) {
  const UINT16 Port = (UINT16)Address;
  switch (Size) {
    case 1:
      Read ? (VOID)(*(UINT8 *)Buffer = IoRead8(Port)) : IoWrite8(Port, *(UINT8 *)Buffer);
      return EFI_SUCCESS;
    case 2:
      Read ? (VOID)(*(UINT16 *)Buffer = IoRead16(Port)) : IoWrite16(Port, *(UINT16 *)Buffer);
      return EFI_SUCCESS;
    case 4:
      Read ? (VOID)(*(UINT32 *)Buffer = IoRead32(Port)) : IoWrite32(Port, *(UINT32 *)Buffer);
      return EFI_SUCCESS;
    default:
      // No 8-byte port instruction exists.
      if (Read) {
        // A failed read leaves zeros in the caller's buffer instead of its earlier contents; a
        // failed write leaves the buffer as it was.
        MemZero(Buffer, Size);
      }
      return EFI_UNSUPPORTED;
  }
}

}  // namespace

MM_PCI_ADDRESS SplitPciAddress(MM_SPACE_KIND Kind, UINT64 Address) {
  if (Kind == MmAccessPcie) {
    // Twelve register bits push the other fields up by four: 0x10203104 is bus 1, device 2,
    // function 3, register 0x104.
    return {Address >> 36, (Address >> 28) & 0xFF, (Address >> 20) & 0xFF, (Address >> 12) & 0xFF, Address & 0xFFF};
  }
  // Eight register bits: 0x01020310 is bus 1, device 2, function 3, register 0x10.
  return {Address >> 32, (Address >> 24) & 0xFF, (Address >> 16) & 0xFF, (Address >> 8) & 0xFF, Address & 0xFF};
}

UINT64 RootBridgePciAddress(const MM_PCI_ADDRESS &Pci) {
  // The segment has no place in this address; it must already be settled by which root bridge the
  // caller passes.
  const UINT64 Location = Pci.Bus << 24 | Pci.Device << 16 | Pci.Function << 8;
  // For bus 1, device 2, function 3, register 0x10 gives 0x01020310, while register 0x104 gives
  // 0x0000010401020300: the low byte stays 0 and the whole register number moves to the upper
  // half.
  return Pci.Register > 0xFF ? Location | Pci.Register << 32 : Location | Pci.Register;
}

EFI_STATUS AccessAddressSpace(MM_SPACE_KIND Kind, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge,
                              EFI_CPU_IO2_PROTOCOL *CpuIo, BOOLEAN Read, UINT64 Address, UINTN Size, VOID *Buffer) {
  const UINT32 Width = WidthCode(Size);
  switch (Kind) {
    case MmAccessMem:
      Read ? MemCopy(Buffer, (const VOID *)(UINTN)Address, Size) : MemCopy((VOID *)(UINTN)Address, Buffer, Size);
      return EFI_SUCCESS;
    case MmAccessPci:
    case MmAccessPcie: {
      if (RootBridge == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      const UINT64 PciAddress = RootBridgePciAddress(SplitPciAddress(Kind, Address));
      auto Member = Read ? RootBridge->Pci.Read : RootBridge->Pci.Write;
      // A count of 1 makes this a single transfer of the chosen width.
      return Member(RootBridge, (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH)Width, PciAddress, 1, Buffer);
    }
    case MmAccessMmio:
    case MmAccessIo: {
      const BOOLEAN Mmio = Kind == MmAccessMmio;
      // Starts as an error so that a null root bridge falls through to the next way.
      EFI_STATUS Status = EFI_UNSUPPORTED;
      if (RootBridge != nullptr) {
        const auto &Access = Mmio ? RootBridge->Mem : RootBridge->Io;
        Status = (Read ? Access.Read : Access.Write)(RootBridge, (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH)Width, Address,
                                                     1, Buffer);
      }
      // Each later way runs only after an error, and its status replaces the earlier one.
      if (EFI_ERROR(Status) && CpuIo != nullptr) {
        const auto &Access = Mmio ? CpuIo->Mem : CpuIo->Io;
        Status = (Read ? Access.Read : Access.Write)(CpuIo, (EFI_CPU_IO_PROTOCOL_WIDTH)Width, Address, 1, Buffer);
      }
      if (EFI_ERROR(Status)) {
        // The last resort. For MMIO of 1, 2, 4 or 8 bytes it reports success whatever answers at
        // the address, so earlier errors are no longer seen by the caller.
        Status = Mmio ? DirectMmio(Read, Address, Size, Buffer) : DirectPort(Read, Address, Size, Buffer);
      }
      return Status;
    }
  }
  // Reached only by a Kind outside the enumeration.
  return EFI_INVALID_PARAMETER;
}
