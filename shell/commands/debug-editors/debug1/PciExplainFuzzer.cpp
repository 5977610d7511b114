// Any configuration space, header and extended space alike, is dumped and explained without a
// read outside the copy and without an endless walk.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "shell/commands/debug-editors/debug1/FuzzConsole.h"
#include "shell/commands/debug-editors/debug1/PciInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  debug1fuzz::Firmware();
  static PCI_CONFIG_COPY Config;
  std::memset(&Config, 0, sizeof(Config));
  std::memcpy(Config.Bytes, Data, std::min(Size, sizeof(Config.Bytes)));
  Config.HasExtended = Size > 0x100;
  const uint16_t Only = Size >= 2 ? (uint16_t)(Data[0] | Data[1] << 8) : 0xFFFF;
  const UINTN Capability = FindPcieCapability(Config);
  ExplainPciHeader(Config);
  if (Capability != 0) {
    ExplainPcieCapability(Config, Capability);
    ExplainPcieExtendedCapabilities(Config, Capability, (Only & 1) != 0 ? 0xFFFF : Only);
  }
  return 0;
}
