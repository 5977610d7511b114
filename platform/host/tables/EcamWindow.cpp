// The ECAM window the MCFG describes: the one the PCI configuration space serves.
#include "platform/host/pci/HostPci.h"
#include "platform/host/tables/HostTables.h"

namespace kapuhost {

EcamWindow PlatformEcamWindow() {
  const PciEcam Ecam = PciEcamWindow();
  return EcamWindow{Ecam.Base, Ecam.Segment, Ecam.StartBus, Ecam.EndBus};
}

}  // namespace kapuhost
