// Host build only: the simulated processor state behind PeiCpuLib.h's primitives, and memory-
// mapped devices (a local APIC page, say) that tests place at physical addresses. An address no
// device claims is host memory.
//
//   peicpuhost::SetMmioDevice (0xFEE00000, 0x1000, Read, Write);
//   peicpuhost::Cpu ().Cr0 = 0x80000011;
#pragma once

#include <cstdint>
#include <functional>

#include "library/pei-cpu/PeiCpuLib.h"

namespace peicpuhost {

struct Registers {
  UINTN Cr0 = 0x80000011, Cr2 = 0, Cr3 = 0x800000, Cr4 = 0x620;
  UINTN Dr[8] = {};
  IA32_DESCRIPTOR Gdtr = {0, 0};
  UINT16 Tr = 0, Cs = 0x18, Ds = 0x10;
  bool InterruptFlag = false;
  unsigned WriteBackInvalidates = 0;
  unsigned Halts = 0;
  unsigned TlbFlushes = 0;
};
Registers &Cpu();

using MmioRead = std::function<uint32_t(UINTN Offset)>;
using MmioWrite = std::function<void(UINTN Offset, uint32_t Value)>;
void SetMmioDevice(UINTN Base, UINTN Size, MmioRead Read, MmioWrite Write);
// Back to the default processor state, no devices.
void Reset();

}  // namespace peicpuhost
