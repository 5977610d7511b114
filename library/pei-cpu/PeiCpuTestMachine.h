// Host tests of the PEI processor library: a processor with a local APIC page whose registers are
// a table, and the PM timer and PCI configuration ports of a chipset.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "library/cpu/CpuHostDevices.h"
#include "library/cpu/CpuHostMachine.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/pei-cpu/PeiCpuHost.h"
#include "library/testing/TestSupport.h"

namespace peicputest {

struct ApicPage {
  std::map<UINTN, uint32_t> Registers;
  std::vector<std::pair<uint32_t, uint32_t>> Ipis;  // ICR high, ICR low at each ICR-low write
  ApicPage() {
    peicpuhost::SetMmioDevice(
        0xFEE00000, 0x1000, [this](UINTN Offset) { return Registers[Offset]; },
        [this](UINTN Offset, uint32_t Value) {
          Registers[Offset] = Value;
          if (Offset == 0x300) {
            Ipis.push_back({Registers[0x310], Value});
          }
        });
  }
};

// A family-6 processor with the APIC base MSR (enabled, BSP) and leaf 1 answering Ebx/Edx.
inline void SetUpProcessor(uint32_t Leaf1Ebx = 0, uint32_t Leaf1Edx = 0, uint32_t MaxLeaf = 1) {
  testsupport::ResetAll();
  cpuhost::ResetProcessor();
  peicpuhost::Reset();
  cpuhost::SetCpuidLeaf(0, {MaxLeaf, 0x756E6547, 0x6C65746E, 0x49656E69});  // "GenuineIntel"
  cpuhost::SetCpuidLeaf(1, {0x663, Leaf1Ebx, 0, Leaf1Edx});
  cpuhost::Msrs()[0x1B] = 0xFEE00900;
}

// The PM timer at port 0x608 (q35, base 0x600), advancing Step ticks at every read.
struct PmTimerPort {
  uint32_t Count = 0;
  uint32_t Step;
  uint64_t Reads = 0;
  explicit PmTimerPort(uint32_t StepTicks = 1000, uint16_t Port = 0x608) : Step(StepTicks) {
    cpuhost::SetPortHandler(
        Port,
        [this](uint16_t, unsigned) {
          Reads++;
          Count = (Count + Step) & 0xFFFFFF;
          return Count;
        },
        nullptr);
  }
};

// A q35 chipset whose PM I/O space is enabled at 0x600: the timer port becomes 0x608.
inline void UseQ35PmTimer() {
  cpuhost::PciConfigSpace Pci;
  Pci.Write16(0, 0, 0, 0x02, 0x29C0);
  Pci.Write32(0, 0x1F, 0, 0x40, 0x601);
  Pci.Write8(0, 0x1F, 0, 0x44, 0x80);
  AcpiTimerLibConstructor();
}

}  // namespace peicputest
