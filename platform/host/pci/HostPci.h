// kapu-host PCI and I/O spaces: one PCI configuration space (kapu-host's own functions above
// placed devices, image folders, copies of the host's functions) served by the root bridge I/O,
// PCI I/O and CPU I/O 2 protocols, the ECAM window and ports 0xCF8/0xCFC, plus the 0x80 latch.
// The ECAM window is mapped below 4 GiB when the range is free, so an image may dereference it:
// it is the copy itself (0xFF where no function is). The memory map lists it as MMIO and each
// --ram window as reserved.
// Everything is a copy: writes change kapu-host's bytes, never a file or a device; only --ram
// windows write to their files.
//
//   kapuhost::PciOptions Pci;
//   Pci.Sources = {"fixtures/pci", "host"};       // --pci DIR, --pci host
//   if (!kapuhost::PciInstall(Pci, Error)) ...     // after the devices are placed
//   kapuhost::PciShutdown();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Uefi/Uefi.h"

namespace kapuhost {

// --ram FILE@ADDRESS: FILE's bytes as physical memory at ADDRESS (below 4 GiB), for CPU I/O 2.
struct RamWindow {
  std::string File;
  uint64_t Address = 0;
  bool operator==(const RamWindow &) const = default;
};

struct PciOptions {
  // Folders of function images named like sysfs entries ("0000:00:03.0"), or "host" for copies of
  // /sys/bus/pci/devices/*/config, in the order given.
  std::vector<std::string> Sources;
  std::string HostRoot = "/sys/bus/pci/devices";  // tests point it at a fixture
  std::vector<RamWindow> RamWindows;
  EFI_HANDLE Parent = nullptr;  // the root bridges' ParentHandle
};

// The PCI Express configuration window: segment 0, buses 0-255, 1 MiB each. Its place is decided
// at the first call (0xB0000000 when free) and kept until PciShutdown.
struct PciEcam {
  uint64_t Base;
  uint16_t Segment;
  uint8_t StartBus;
  uint8_t EndBus;
  bool Mapped = false;  // an image may dereference it (PciInstall filled it)
};
PciEcam PciEcamWindow();

// Builds the space and installs the protocols and port handlers (after the devices are placed
// and the traps installed). False with a one-line Error for an unusable folder or image, or two
// functions at one address; nothing stays installed then.
bool PciInstall(const PciOptions &Options, std::string &Error);
void PciShutdown();

}  // namespace kapuhost
