// The ECAM window the MCFG describes: where q35 machines keep it, 256 buses of 1 MiB.
#include "platform/host/tables/HostTables.h"

namespace kapuhost {

EcamWindow PlatformEcamWindow() { return EcamWindow{0xB0000000ull, 0, 0, 255}; }

}  // namespace kapuhost
