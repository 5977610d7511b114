// Ports: the configuration mechanism at 0xCF8 (address: bit 31 enable, bus 23:16, device 15:11,
// function 10:8, register 7:2) and 0xCFC-0xCFF (data, segment 0), and the POST-code latch at
// 0x80, whose writes are logged.
#include "library/cpu/CpuHostPorts.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/pci/PciInternal.h"

namespace kapuhost::pci {
namespace {

constexpr uint16_t kAddressPort = 0xCF8;
constexpr uint16_t kDataPort = 0xCFC;
constexpr uint16_t kPostPort = 0x80;

uint32_t mAddress = 0;
uint8_t mPostCode = 0xFF;

uint32_t AllOnes(unsigned Width) { return Width >= 32 ? 0xFFFFFFFFu : (1u << Width) - 1; }

// The ECAM offset the latched address names for a data port, or false when it is disabled.
bool DataOffset(uint16_t Port, uint64_t &Offset) {
  if ((mAddress & 0x80000000u) == 0) return false;
  Offset = uint64_t((mAddress >> 16) & 0xFF) << 20 | uint64_t((mAddress >> 11) & 0x1F) << 15 |
           uint64_t((mAddress >> 8) & 7) << 12 | (mAddress & 0xFC) | (Port - kDataPort);
  return true;
}

}  // namespace

void PortsInstall() {
  mAddress = 0;
  mPostCode = 0xFF;
  // Only dword accesses reach the address register.
  cpuhost::SetPortHandler(
      kAddressPort, [](uint16_t, unsigned Width) { return Width == 32 ? mAddress : AllOnes(Width); },
      [](uint16_t, unsigned Width, uint32_t Value) {
        if (Width == 32) mAddress = Value & 0x80FFFFFCu;
      });
  for (uint16_t Port = kDataPort; Port < kDataPort + 4; Port++) {
    cpuhost::SetPortHandler(
        Port,
        [](uint16_t At, unsigned Width) -> uint32_t {
          uint64_t Offset;
          return DataOffset(At, Offset) ? uint32_t(ConfigRead(0, Offset, Width / 8)) : AllOnes(Width);
        },
        [](uint16_t At, unsigned Width, uint32_t Value) {
          uint64_t Offset;
          if (DataOffset(At, Offset)) ConfigWrite(0, Offset, Width / 8, Value);
        });
  }
  cpuhost::SetPortHandler(
      kPostPort, [](uint16_t, unsigned Width) { return uint32_t(mPostCode) | (AllOnes(Width) & ~0xFFu); },
      [](uint16_t, unsigned, uint32_t Value) {
        mPostCode = uint8_t(Value);
        DebugLogWrite("kapu-host: port 0x80 " + HexText(mPostCode) + "\n");
      });
}

void PortsShutdown() {
  cpuhost::ClearPortHandler(kAddressPort);
  for (uint16_t Port = kDataPort; Port < kDataPort + 4; Port++) cpuhost::ClearPortHandler(Port);
  cpuhost::ClearPortHandler(kPostPort);
}

}  // namespace kapuhost::pci
