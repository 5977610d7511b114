// Builds the configuration space from its sources and serves it.
#include "platform/host/pci/HostPci.h"
#include "platform/host/pci/PciInternal.h"
#include "platform/host/services/HostServices.h"

namespace kapuhost {

PciEcam PciEcamWindow() { return PciEcam{pci::EcamBase(), 0, 0, 255, pci::EcamMapped()}; }

bool PciInstall(const PciOptions &Options, std::string &Error) {
  PciShutdown();
  // kapu-host's own functions first: an image at one of their addresses is refused, a host
  // function there skipped.
  bool Built = pci::AddOwnFunctions(Error);
  for (size_t Index = 0; Built && Index < Options.Sources.size(); Index++) {
    if (Options.Sources[Index] == "host") {
      pci::LoadHostFunctions(Options.HostRoot);
    } else {
      Built = pci::LoadImageFolder(Options.Sources[Index], Error);
    }
  }
  if (Built) Built = pci::RamWindowsOpen(Options.RamWindows, Error);
  EFI_STATUS Status = EFI_SUCCESS;
  if (Built) Status = pci::RootBridgesInstall(Options.Parent);
  if (Built && !EFI_ERROR(Status)) Status = pci::PciIoInstall();
  if (Built && !EFI_ERROR(Status)) Status = pci::CpuIo2Install();
  if (Built && EFI_ERROR(Status)) Error = "cannot install the PCI protocols";
  if (!Built || EFI_ERROR(Status)) {
    PciShutdown();
    return false;
  }
  pci::PortsInstall();
  // The window holds the copy when it could be placed; the memory map lists it either way, as
  // the protocols reach it.
  pci::EcamFill(PciEcamWindow().Segment);
  AddListedMemory({EfiMemoryMappedIO, PciEcamWindow().Base, 0, EFI_SIZE_TO_PAGES(pci::kEcamBytes), EFI_MEMORY_UC});
  pci::RamWindowsList();
  return true;
}

void PciShutdown() {
  pci::PortsShutdown();
  pci::CpuIo2Shutdown();
  pci::PciIoShutdown();
  pci::RootBridgesShutdown();
  pci::Functions().clear();
  pci::EcamRelease();
  pci::RamWindowsClose();
}

}  // namespace kapuhost
