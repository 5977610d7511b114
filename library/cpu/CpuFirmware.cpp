// Processor instructions for the firmware build.
#include "library/cpu/CpuInternal.h"
#include "library/cpu/CpuLib.h"

extern "C" {

// Issues the x86 port, CPUID, MSR and pause instructions through inline assembly behind C-linkage
// functions. The constraints tie each operand to the register its instruction demands, and
// volatile keeps accesses whose result goes unused. "Nd" lets a constant port up to 255 be encoded
// in the instruction; other ports go through DX.
UINT8 IoRead8(UINT16 Port) {
  UINT8 Value;
  __asm__ __volatile__("inb %w1, %b0" : "=a"(Value) : "Nd"(Port));
  return Value;
}
UINT16 IoRead16(UINT16 Port) {
  UINT16 Value;
  __asm__ __volatile__("inw %w1, %w0" : "=a"(Value) : "Nd"(Port));
  return Value;
}
UINT32 IoRead32(UINT16 Port) {
  UINT32 Value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}
VOID IoWrite8(UINT16 Port, UINT8 Value) { __asm__ __volatile__("outb %b0, %w1" : : "a"(Value), "Nd"(Port)); }
VOID IoWrite16(UINT16 Port, UINT16 Value) { __asm__ __volatile__("outw %w0, %w1" : : "a"(Value), "Nd"(Port)); }
VOID IoWrite32(UINT16 Port, UINT32 Value) { __asm__ __volatile__("outl %0, %w1" : : "a"(Value), "Nd"(Port)); }

VOID IoStringRead8(UINT16 Port, UINTN Count, VOID *Buffer) {
  // The instruction advances RDI and counts RCX down to zero, hence the read-write constraints.
  // cld makes the addresses ascend, and the memory clobber tells the compiler that the buffer
  // changes.
  __asm__ __volatile__("cld; rep insb" : "+D"(Buffer), "+c"(Count) : "d"(Port) : "memory");
}
VOID IoStringRead16(UINT16 Port, UINTN Count, VOID *Buffer) {
  __asm__ __volatile__("cld; rep insw" : "+D"(Buffer), "+c"(Count) : "d"(Port) : "memory");
}
VOID IoStringRead32(UINT16 Port, UINTN Count, VOID *Buffer) {
  // Count is in elements: 4 fills 16 bytes.
  __asm__ __volatile__("cld; rep insl" : "+D"(Buffer), "+c"(Count) : "d"(Port) : "memory");
}
VOID IoStringWrite8(UINT16 Port, UINTN Count, const VOID *Buffer) {
  // Here the memory clobber makes the compiler finish pending stores to Buffer before the
  // instruction reads it.
  __asm__ __volatile__("cld; rep outsb" : "+S"(Buffer), "+c"(Count) : "d"(Port) : "memory");
}
VOID IoStringWrite16(UINT16 Port, UINTN Count, const VOID *Buffer) {
  __asm__ __volatile__("cld; rep outsw" : "+S"(Buffer), "+c"(Count) : "d"(Port) : "memory");
}
VOID IoStringWrite32(UINT16 Port, UINTN Count, const VOID *Buffer) {
  __asm__ __volatile__("cld; rep outsl" : "+S"(Buffer), "+c"(Count) : "d"(Port) : "memory");
}

VOID AsmCpuidEx(UINT32 Leaf, UINT32 SubLeaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  UINT32 A, B, C, D;
  // ECX is loaded for every leaf, so a leaf with subleaves never sees a stale value.
  __asm__ __volatile__("cpuid" : "=a"(A), "=b"(B), "=c"(C), "=d"(D) : "a"(Leaf), "c"(SubLeaf));
  CpuidStoreResult(A, B, C, D, Eax, Ebx, Ecx, Edx);
}
UINT64 AsmReadMsr64(UINT32 Index) {
  UINT32 Low, High;
  __asm__ __volatile__("rdmsr" : "=a"(Low), "=d"(High) : "c"(Index));
  // The instruction returns the halves in EDX:EAX: High 1 and Low 2 give 0x100000002.
  return ((UINT64)High << 32) | Low;
}
VOID AsmWriteMsr64(UINT32 Index, UINT64 Value) {
  __asm__ __volatile__("wrmsr" : : "c"(Index), "a"((UINT32)Value), "d"((UINT32)(Value >> 32)));
}
VOID CpuBreakpoint() { __asm__ __volatile__("int3"); }
VOID CpuPause() { __asm__ __volatile__("pause"); }
VOID CpuDeadLoop() {
  for (;;) {
    __asm__ __volatile__("pause");
  }
}

}  // extern "C"
