// Processor primitives of the firmware build.
#include "library/pei-cpu/PeiCpuLib.h"

extern "C" {

UINTN ReadCr0() {
  UINTN Value;
  __asm__ __volatile__("mov %%cr0, %0" : "=r"(Value));
  return Value;
}
// The memory clobber keeps the compiler from moving memory accesses across the write, which can
// switch paging, write protection or caching.
VOID WriteCr0(UINTN Value) { __asm__ __volatile__("mov %0, %%cr0" : : "r"(Value) : "memory"); }
UINTN ReadCr2() {
  UINTN Value;
  __asm__ __volatile__("mov %%cr2, %0" : "=r"(Value));
  return Value;
}
UINTN ReadCr3() {
  UINTN Value;
  __asm__ __volatile__("mov %%cr3, %0" : "=r"(Value));
  return Value;
}
// Loading CR3 also drops the non-global TLB entries, even when the value is unchanged. The code
// and stack in use must be mapped by the new tables too.
VOID WriteCr3(UINTN Value) { __asm__ __volatile__("mov %0, %%cr3" : : "r"(Value) : "memory"); }
UINTN ReadCr4() {
  UINTN Value;
  __asm__ __volatile__("mov %%cr4, %0" : "=r"(Value));
  return Value;
}
VOID WriteCr4(UINTN Value) { __asm__ __volatile__("mov %0, %%cr4" : : "r"(Value) : "memory"); }

// The register number is part of the instruction encoding, so each register needs its own case.
// Any other index, 4 and 5 included, reads as 0.
UINTN ReadDr(UINTN Index) {
  UINTN Value = 0;
  switch (Index) {
    case 0:
      __asm__ __volatile__("mov %%dr0, %0" : "=r"(Value));
      break;
    case 1:
      __asm__ __volatile__("mov %%dr1, %0" : "=r"(Value));
      break;
    case 2:
      __asm__ __volatile__("mov %%dr2, %0" : "=r"(Value));
      break;
    case 3:
      __asm__ __volatile__("mov %%dr3, %0" : "=r"(Value));
      break;
    case 6:
      __asm__ __volatile__("mov %%dr6, %0" : "=r"(Value));
      break;
    case 7:
      __asm__ __volatile__("mov %%dr7, %0" : "=r"(Value));
      break;
    default:
      break;
  }
  return Value;
}
// Indexes other than 0-3, 6 and 7 are ignored without a report.
VOID WriteDr(UINTN Index, UINTN Value) {
  switch (Index) {
    case 0:
      __asm__ __volatile__("mov %0, %%dr0" : : "r"(Value));
      break;
    case 1:
      __asm__ __volatile__("mov %0, %%dr1" : : "r"(Value));
      break;
    case 2:
      __asm__ __volatile__("mov %0, %%dr2" : : "r"(Value));
      break;
    case 3:
      __asm__ __volatile__("mov %0, %%dr3" : : "r"(Value));
      break;
    case 6:
      __asm__ __volatile__("mov %0, %%dr6" : : "r"(Value));
      break;
    case 7:
      __asm__ __volatile__("mov %0, %%dr7" : : "r"(Value));
      break;
    default:
      break;
  }
}

// Modified lines are written to memory before they are dropped, so no data is lost, in contrast to
// a plain invalidate.
VOID WriteBackInvalidateCaches() { __asm__ __volatile__("wbinvd" : : : "memory"); }
// An interrupt, if enabled, or an NMI resumes execution after the instruction, so a caller that
// means to stop for good has to loop.
VOID CpuHalt() { __asm__ __volatile__("hlt"); }
VOID CpuDisableInterrupts() { __asm__ __volatile__("cli" : : : "memory"); }
BOOLEAN SaveAndClearInterruptFlag() {
  UINTN Flags;
  // The flags are copied before cli runs, so they still show the caller's state.
  __asm__ __volatile__("pushfq; popq %0; cli" : "=r"(Flags) : : "memory");
  // 0x200 is bit 9 of RFLAGS, the interrupt flag.
  return (Flags & 0x200) != 0;
}
// Takes the value SaveAndClearInterruptFlag returned. Nested pairs work because an inner pair that
// found interrupts off leaves them off.
VOID RestoreInterruptFlag(BOOLEAN State) {
  if (State) {
    __asm__ __volatile__("sti" : : : "memory");
  } else {
    __asm__ __volatile__("cli" : : : "memory");
  }
}
VOID ReadGdtr(IA32_DESCRIPTOR *Descriptor) { __asm__ __volatile__("sgdt %0" : "=m"(*Descriptor)); }
// Segment registers keep their cached descriptors after this; a new table takes effect for each
// one only when its selector is loaded again.
VOID WriteGdtr(const IA32_DESCRIPTOR *Descriptor) { __asm__ __volatile__("lgdt %0" : : "m"(*Descriptor)); }
UINT16 ReadTr() {
  UINT16 Value;
  __asm__ __volatile__("str %0" : "=r"(Value));
  return Value;
}
// The selector must name an available TSS in the current GDT, so the GDT has to be loaded first.
// The processor marks the descriptor busy, and loading a busy one faults.
VOID WriteTr(UINT16 Selector) { __asm__ __volatile__("ltr %0" : : "r"(Selector)); }
UINT16 ReadCs() {
  UINT16 Value;
  __asm__ __volatile__("mov %%cs, %0" : "=r"(Value));
  return Value;
}
UINT16 ReadDs() {
  UINT16 Value;
  __asm__ __volatile__("mov %%ds, %0" : "=r"(Value));
  return Value;
}

// Volatile makes the compiler perform every access once and in program order, which device
// registers need because a read or write can have side effects.
UINT32 MmioRawRead32(UINTN Address) { return *reinterpret_cast<volatile UINT32 *>(Address); }
VOID MmioRawWrite32(UINTN Address, UINT32 Value) { *reinterpret_cast<volatile UINT32 *>(Address) = Value; }

}  // extern "C"
