// Processor primitives over the instruction seams: CPUID, caches, checked I/O, atomics and
// arithmetic helpers.
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/pei-cpu/PeiCpuInternal.h"
#include "library/pei-cpu/PeiCpuLib.h"

extern "C" {

VOID CpuidRead(UINT32 Leaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  // Subleaf 0 is passed explicitly, so a leaf with subleaves reports its first one.
  AsmCpuidEx(Leaf, 0, Eax, Ebx, Ecx, Edx);
}
VOID CpuidReadEx(UINT32 Leaf, UINT32 SubLeaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  AsmCpuidEx(Leaf, SubLeaf, Eax, Ebx, Ecx, Edx);
}
BOOLEAN CpuIsAuthenticAmd() {
  UINT32 Ebx, Ecx, Edx;
  CpuidRead(0, nullptr, &Ebx, &Ecx, &Edx);
  // "AuthenticAMD" in EBX, EDX, ECX.
  return Ebx == 0x68747541 && Edx == 0x69746E65 && Ecx == 0x444D4163;
}

VOID CacheDisable() {
  // Sets CD and clears NW before the flush: with CD set no new lines are filled, so the write-back
  // leaves the caches empty.
  WriteCr0((ReadCr0() | (1u << 30)) & ~(UINTN{1} << 29));
  WriteBackInvalidateCaches();
}
VOID CacheEnable() {
  // Flushed while caching is still off, so that it restarts without lines left from before.
  WriteBackInvalidateCaches();
  WriteCr0(ReadCr0() & ~((UINTN{1} << 30) | (UINTN{1} << 29)));
}
// Reloading CR3 with its own value drops the TLB entries except those of global pages.
VOID TlbFlush() { WriteCr3(ReadCr3()); }

UINT32 Mmio32Read(UINTN Address) {
  ASSERT((Address & 3) == 0);
  return MmioRawRead32(Address);
}
VOID Mmio32Write(UINTN Address, UINT32 Value) {
  ASSERT((Address & 3) == 0);
  MmioRawWrite32(Address, Value);
}
UINT32 Io32Read(UINT16 Port) {
  ASSERT((Port & 3) == 0);
  return IoRead32(Port);
}
// This read and the write below skip the alignment assertion, for ports that are not on a 4-byte
// boundary.
UINT32 Io32ReadNoCheck(UINT16 Port) { return IoRead32(Port); }
VOID Io32WriteNoCheck(UINT16 Port, UINT32 Value) { IoWrite32(Port, Value); }

UINT32 AtomicIncrement32(volatile UINT32 *Value) { return __atomic_add_fetch(Value, 1, __ATOMIC_SEQ_CST); }
UINT32 AtomicDecrement32(volatile UINT32 *Value) { return __atomic_sub_fetch(Value, 1, __ATOMIC_SEQ_CST); }
// The exchange took place exactly when the result equals the Compare passed in. On a mismatch the
// builtin stores the value it found into the local Compare, which is why that is returned.
UINT32 AtomicCompareExchange32(volatile UINT32 *Value, UINT32 Compare, UINT32 Exchange) {
  __atomic_compare_exchange_n(Value, &Compare, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return Compare;  // the value found
}
UINT8 AtomicExchange8(volatile UINT8 *Value, UINT8 Exchange) {
  return __atomic_exchange_n(Value, Exchange, __ATOMIC_SEQ_CST);
}

// Zero is handled apart because the builtin is undefined for it. 0x10 has 27 leading zeros, giving
// 31 - 27 = 4.
INTN HighestSetBit32(UINT32 Value) { return Value == 0 ? -1 : 31 - __builtin_clz(Value); }
INTN HighestSetBit64(UINT64 Value) { return Value == 0 ? -1 : 63 - __builtin_clzll(Value); }
// Keeps only the top set bit: 0x5000 gives 0x4000.
UINT64 PowerOfTwoFloor64(UINT64 Value) { return Value == 0 ? 0 : UINT64{1} << HighestSetBit64(Value); }
UINT64 LShiftU64(UINT64 Value, UINTN Count) {
  ASSERT(Count < 64);
  // A shift by 64 or more is undefined in C++, so it yields 0 if the assertion returns.
  return Count < 64 ? Value << Count : 0;
}
UINT64 RShiftU64(UINT64 Value, UINTN Count) {
  ASSERT(Count < 64);
  return Count < 64 ? Value >> Count : 0;
}
UINT64 DivU64x64Remainder(UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder) {
  ASSERT(Divisor != 0);
  // If the assertion returns, quotient and remainder are both 0 instead of a divide fault.
  if (Divisor == 0) {
    if (Remainder != nullptr) {
      *Remainder = 0;
    }
    return 0;
  }
  if (Remainder != nullptr) {
    *Remainder = Dividend % Divisor;
  }
  return Dividend / Divisor;
}
UINT32 Sum32(const VOID *Buffer, UINTN Length) {
  ASSERT((reinterpret_cast<UINTN>(Buffer) & 3) == 0 && (Length & 3) == 0);
  // ~Buffer + 1 is the number of bytes from Buffer to the top of the address space, so the range
  // must not wrap. For address 0 that count itself wraps to 0, hence the exception.
  ASSERT(Length <= ~reinterpret_cast<UINTN>(Buffer) + 1 || reinterpret_cast<UINTN>(Buffer) == 0);
  UINT32 Sum = 0;
  const auto *Words = static_cast<const UINT32 *>(Buffer);
  for (UINTN Index = 0; Index < Length / 4; Index++) {
    // Wraps modulo 2^32.
    Sum += Words[Index];
  }
  return Sum;
}

}  // extern "C"
