// One access of 1, 2, 4 or 8 bytes to memory, memory-mapped I/O, I/O ports or PCI configuration
// space, for mm. Private to this folder.
#pragma once

#include "Protocol/CpuIo2.h"
#include "Protocol/PciRootBridgeIo.h"
#include "Uefi/Uefi.h"

enum MM_SPACE_KIND : UINT8 {
  MmAccessMem = 0,
  MmAccessMmio = 1,
  MmAccessIo = 2,
  MmAccessPci = 3,
  MmAccessPcie = 4
};

// A PCI or PCIE address of mm, taken apart.
struct MM_PCI_ADDRESS {
  UINT64 Segment;  // with the bits above the layout: a segment above 0xFFFF names no segment
  UINT64 Bus;
  UINT64 Device;
  UINT64 Function;
  UINT64 Register;
};
MM_PCI_ADDRESS SplitPciAddress(MM_SPACE_KIND Kind, UINT64 Address);
// The root bridge's configuration address: bus, device, function and register (a PCIE register
// above 0xFF in bits 63:32).
UINT64 RootBridgePciAddress(const MM_PCI_ADDRESS &Pci);

// MEM copies directly; PCI and PCIE go through RootBridge (required); MMIO and IO try the root
// bridge, then CPU I/O 2, then a direct access. EFI_UNSUPPORTED for an 8-byte direct port access.
EFI_STATUS AccessAddressSpace(MM_SPACE_KIND Kind, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge,
                              EFI_CPU_IO2_PROTOCOL *CpuIo, BOOLEAN Read, UINT64 Address, UINTN Size, VOID *Buffer);
