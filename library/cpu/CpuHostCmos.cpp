// The simulated CMOS of host tests (CpuHostDevices.h).
#include "library/cpu/CpuHostDevices.h"
#include "library/cpu/CpuHostPorts.h"

namespace cpuhost {

// Serves the CMOS index and data ports from Registers. The index keeps seven bits, so writing 0x8F
// selects register 0x0F and cannot leave the 128 entries. The handlers capture this, so the
// destructor removes them.
CmosDevice::CmosDevice() {
  SetPortHandler(0x70, nullptr, [this](uint16_t, unsigned, uint32_t Value) { mIndex = Value & 0x7F; });
  SetPortHandler(
      0x71, [this](uint16_t, unsigned) -> uint32_t { return Registers[mIndex]; },
      [this](uint16_t, unsigned, uint32_t Value) {
        Registers[mIndex] = static_cast<uint8_t>(Value);
        Writes.emplace_back(mIndex, static_cast<uint8_t>(Value));
      });
}

CmosDevice::~CmosDevice() {
  ClearPortHandler(0x70);
  ClearPortHandler(0x71);
}

}  // namespace cpuhost
