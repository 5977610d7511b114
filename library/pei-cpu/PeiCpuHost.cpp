// Processor primitives of the host build: registers are variables, memory-mapped I/O goes to the
// devices a test placed (or to host memory).
#include "library/pei-cpu/PeiCpuHost.h"

#include <vector>

#include "library/pei-cpu/PeiCpuInternal.h"

namespace peicpuhost {
namespace {

struct Device {
  UINTN Base, Size;
  MmioRead Read;
  MmioWrite Write;
};

struct Machine {
  Registers Cpu;
  std::vector<Device> Devices;
};

// The state is built on first use, so it is ready even for a caller that runs during static
// initialisation. All the primitives below share this one instance.
Machine &TheMachine() {
  static Machine M;
  return M;
}

// Devices are searched in the order they were placed, so the earlier one wins where two overlap.
Device *DeviceAt(UINTN Address) {
  for (Device &D : TheMachine().Devices) {
    // Comparing the offset avoids computing Base + Size, which could overflow. For a page of
    // 0x1000 at 0xFEE00000, 0xFEE00FFF is inside and 0xFEE01000 is not.
    if (Address >= D.Base && Address - D.Base < D.Size) {
      return &D;
    }
  }
  return nullptr;
}

}  // namespace

Registers &Cpu() { return TheMachine().Cpu; }
void SetMmioDevice(UINTN Base, UINTN Size, MmioRead Read, MmioWrite Write) {
  TheMachine().Devices.push_back({Base, Size, std::move(Read), std::move(Write)});
}
// Assigns over the existing object, so references from Cpu() stay valid. Devices are dropped as
// well and have to be placed after the reset.
void Reset() { TheMachine() = Machine{}; }

}  // namespace peicpuhost

using peicpuhost::Cpu;

extern "C" {

UINTN ReadCr0() { return Cpu().Cr0; }
VOID WriteCr0(UINTN Value) { Cpu().Cr0 = Value; }
UINTN ReadCr2() { return Cpu().Cr2; }
UINTN ReadCr3() { return Cpu().Cr3; }
VOID WriteCr3(UINTN Value) { Cpu().Cr3 = Value; }
UINTN ReadCr4() { return Cpu().Cr4; }
VOID WriteCr4(UINTN Value) { Cpu().Cr4 = Value; }
// Slots 4 and 5 are ordinary storage here, while the firmware build reads them as 0.
UINTN ReadDr(UINTN Index) { return Index < 8 ? Cpu().Dr[Index] : 0; }
VOID WriteDr(UINTN Index, UINTN Value) {
  if (Index < 8) {
    Cpu().Dr[Index] = Value;
  }
}
VOID WriteBackInvalidateCaches() { Cpu().WriteBackInvalidates++; }
// Counts and returns at once, so code after a halt does run in the host build.
VOID CpuHalt() { Cpu().Halts++; }
VOID CpuDisableInterrupts() { Cpu().InterruptFlag = false; }
BOOLEAN SaveAndClearInterruptFlag() {
  bool Old = Cpu().InterruptFlag;
  Cpu().InterruptFlag = false;
  return Old;
}
VOID RestoreInterruptFlag(BOOLEAN State) { Cpu().InterruptFlag = State != 0; }
VOID ReadGdtr(IA32_DESCRIPTOR *Descriptor) { *Descriptor = Cpu().Gdtr; }
VOID WriteGdtr(const IA32_DESCRIPTOR *Descriptor) { Cpu().Gdtr = *Descriptor; }
UINT16 ReadTr() { return Cpu().Tr; }
VOID WriteTr(UINT16 Selector) { Cpu().Tr = Selector; }
UINT16 ReadCs() { return Cpu().Cs; }
UINT16 ReadDs() { return Cpu().Ds; }

UINT32 MmioRawRead32(UINTN Address) {
  if (auto *D = peicpuhost::DeviceAt(Address)) {
    // A device sees offsets, not addresses: 0xFEE00300 arrives as 0x300. One without a read
    // function answers all ones.
    return D->Read ? D->Read(Address - D->Base) : 0xFFFFFFFF;
  }
  // The address is used as a host pointer, so it must be mapped in the test process.
  return *reinterpret_cast<volatile UINT32 *>(Address);
}
VOID MmioRawWrite32(UINTN Address, UINT32 Value) {
  if (auto *D = peicpuhost::DeviceAt(Address)) {
    // A device without a write function swallows the value; the write does not fall through to
    // host memory.
    if (D->Write) {
      D->Write(Address - D->Base, Value);
    }
    return;
  }
  *reinterpret_cast<volatile UINT32 *>(Address) = Value;
}

}  // extern "C"
