// The MTRRs of the processor: capability, reading and writing them all, the change protocol
// around writes (interrupts off, caches off, global pages off, MTRRs off), and the hardware form
// of MtrrApplyMemoryAttributes.
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/mtrr/MtrrInternal.h"

namespace {

// What MtrrChangeBegin found and MtrrChangeEnd puts back; one context belongs to one pair of
// calls.
struct MTRR_CONTEXT {
  BOOLEAN InterruptsWereOn;
  UINT64 Cr4;
};

#if KAPU_HOST_BUILD
// Host programs run no privileged code: the change protocol is the MSR writes alone.
BOOLEAN SaveAndDisableInterrupts() { return FALSE; }
VOID RestoreInterrupts(BOOLEAN) {}
VOID CacheDisable() {}
VOID CacheEnable() {}
UINT64 ReadCr4() { return 0; }
VOID WriteCr4(UINT64) {}
VOID FlushTlb() {}
#else
BOOLEAN SaveAndDisableInterrupts() {
  UINT64 Flags;
  // The flags are copied before cli, so the result tells whether interrupts were on beforehand;
  // 0x200 is the interrupt flag.
  __asm__ __volatile__("pushfq; popq %0; cli" : "=r"(Flags) : : "memory");
  return (Flags & 0x200) != 0;
}
VOID RestoreInterrupts(BOOLEAN On) {
  // Interrupts that were already off on entry stay off, so the protocol can run inside a section
  // that has disabled them.
  if (On) __asm__ __volatile__("sti" : : : "memory");
}
// CR0.CD set, CR0.NW clear, then write back and invalidate.
VOID CacheDisable() {
  UINT64 Cr0;
  __asm__ __volatile__("movq %%cr0, %0" : "=r"(Cr0));
  Cr0 = (Cr0 | (1ULL << 30)) & ~(1ULL << 29);
  // The write-back comes after caching is switched off; the other way round, lines could be filled
  // again between the two steps.
  __asm__ __volatile__("movq %0, %%cr0; wbinvd" : : "r"(Cr0) : "memory");
}
VOID CacheEnable() {
  UINT64 Cr0;
  __asm__ __volatile__("movq %%cr0, %0" : "=r"(Cr0));
  Cr0 &= ~((1ULL << 30) | (1ULL << 29));
  __asm__ __volatile__("movq %0, %%cr0" : : "r"(Cr0) : "memory");
}
UINT64 ReadCr4() {
  UINT64 Cr4;
  __asm__ __volatile__("movq %%cr4, %0" : "=r"(Cr4));
  return Cr4;
}
VOID WriteCr4(UINT64 Cr4) { __asm__ __volatile__("movq %0, %%cr4" : : "r"(Cr4) : "memory"); }
VOID FlushTlb() {
  UINT64 Cr3;
  // Reloading CR3 drops the TLB entries that are not global. Global ones survive it while CR4.PGE
  // is set, so both callers run it with that bit clear.
  __asm__ __volatile__("movq %%cr3, %0; movq %0, %%cr3" : "=r"(Cr3) : : "memory");
}
#endif

// The order matters: interrupts go off first so that no handler runs in the middle of the change,
// and CR4.PGE (bit 7) is cleared before the TLB flush so that the flush reaches global entries
// too.
VOID MtrrChangeBegin(MTRR_CONTEXT *Context) {
  Context->InterruptsWereOn = SaveAndDisableInterrupts();
  CacheDisable();
  Context->Cr4 = ReadCr4();
  WriteCr4(Context->Cr4 & ~(1ULL << 7));
  FlushTlb();
  // Only the enable bit is cleared. Base and mask are separate registers, and with MTRRs off a
  // half-written pair has no effect.
  AsmWriteMsr64(MSR_IA32_MTRR_DEF_TYPE, AsmReadMsr64(MSR_IA32_MTRR_DEF_TYPE) & ~MTRR_DEF_TYPE_ENABLE);
}

// Undoes MtrrChangeBegin, except that it leaves MTRRs as they are: the caller must write the
// default type register before this call. The TLB is flushed while global pages are still off, and
// interrupts come back last.
VOID MtrrChangeEnd(MTRR_CONTEXT *Context) {
  FlushTlb();
  CacheEnable();
  WriteCr4(Context->Cr4);
  RestoreInterrupts(Context->InterruptsWereOn);
}

}  // namespace

extern "C" {

// The registers a calculation touched, then the default type with MTRRs and fixed ranges on.
VOID MtrrWriteModified(const MTRR_SETTINGS *Current, UINT32 VariableCount, const MTRR_MODIFIED *Modified) {
  BOOLEAN Any = FALSE;
  for (BOOLEAN Each : Modified->Fixed) Any = Any || Each;
  for (BOOLEAN Each : Modified->Variable) Any = Any || Each;
  // With no register touched, the costly change protocol is skipped, and the default type register
  // is not written either.
  if (!Any) return;
  MTRR_CONTEXT Context;
  MtrrChangeBegin(&Context);
  for (UINTN Index = 0; Index < MTRR_NUMBER_OF_FIXED_MTRR; Index++) {
    if (Modified->Fixed[Index]) AsmWriteMsr64(mMtrrLibFixedMtrrTable[Index].Msr, Current->Fixed.Mtrr[Index]);
  }
  for (UINT32 Index = 0; Index < VariableCount; Index++) {
    if (!Modified->Variable[Index]) continue;
    // Base and mask registers alternate: variable MTRR 3 has its base at offset 6 and its mask at
    // offset 7.
    AsmWriteMsr64(MSR_IA32_MTRR_PHYSBASE0 + 2 * Index, Current->Variables.Mtrr[Index].Base);
    AsmWriteMsr64(MSR_IA32_MTRR_PHYSBASE0 + 2 * Index + 1, Current->Variables.Mtrr[Index].Mask);
  }
  // Comes after the other registers because it switches MTRRs on again. Both enable bits are set
  // even if Current lacks them.
  AsmWriteMsr64(MSR_IA32_MTRR_DEF_TYPE, Current->MtrrDefType | MTRR_DEF_TYPE_FIXED_ENABLE | MTRR_DEF_TYPE_ENABLE);
  MtrrChangeEnd(&Context);
}

BOOLEAN MtrrFeatureAvailable() {
  UINT32 Edx = 0;
  AsmCpuid(1, nullptr, nullptr, nullptr, &Edx);
  // The capability MSR may be read only once CPUID has reported MTRRs, as reading an MSR that does
  // not exist faults. Support here means fixed ranges (bit 8) and at least one variable MTRR (the
  // low byte).
  if ((Edx & (1u << 12)) == 0) return FALSE;
  const UINT64 Cap = AsmReadMsr64(MSR_IA32_MTRRCAP);
  return (Cap & 0x100) != 0 && (Cap & 0xFF) != 0;
}

UINT32 ReadVariableMtrrCount() {
  const UINT32 Count = static_cast<UINT32>(AsmReadMsr64(MSR_IA32_MTRRCAP) & 0xFF);
  ASSERT_TEXT(Count <= MTRR_NUMBER_OF_VARIABLE_MTRR,
              "MtrrCap.Bits.VCNT <= (sizeof (((MTRR_VARIABLE_SETTINGS *) 0)->Mtrr) / sizeof "
              "((((MTRR_VARIABLE_SETTINGS *) 0)->Mtrr)[0]))");
  // The count is limited to the size of the settings array even where the assertion lets execution
  // go on, since the loops over Variables.Mtrr use it as their bound.
  return Count <= MTRR_NUMBER_OF_VARIABLE_MTRR ? Count : MTRR_NUMBER_OF_VARIABLE_MTRR;
}

UINT8 MtrrPhysicalAddressWidth() {
  UINT32 MaxLeaf = 0;
  AsmCpuid(0x80000000, &MaxLeaf, nullptr, nullptr, nullptr);
  // The address width comes from an extended CPUID leaf. If the processor lacks that leaf, or
  // reports a width outside 32 to 52, 36 bits are assumed.
  if (MaxLeaf < 0x80000008) return 36;
  UINT32 Eax = 0;
  AsmCpuid(0x80000008, &Eax, nullptr, nullptr, nullptr);
  const UINT8 Width = static_cast<UINT8>(Eax & 0xFF);
  return Width >= 32 && Width <= 52 ? Width : 36;
}

VOID MtrrReadAll(MTRR_SETTINGS *Settings) {
  // Clearing first means that a processor without MTRRs yields zeros, as do the variable entries
  // beyond its count.
  MemZero(Settings, sizeof *Settings);
  if (!MtrrFeatureAvailable()) return;
  for (UINTN Index = 0; Index < MTRR_NUMBER_OF_FIXED_MTRR; Index++) {
    Settings->Fixed.Mtrr[Index] = AsmReadMsr64(mMtrrLibFixedMtrrTable[Index].Msr);
  }
  const UINT32 Count = ReadVariableMtrrCount();
  for (UINT32 Index = 0; Index < Count; Index++) {
    Settings->Variables.Mtrr[Index].Base = AsmReadMsr64(MSR_IA32_MTRR_PHYSBASE0 + 2 * Index);
    Settings->Variables.Mtrr[Index].Mask = AsmReadMsr64(MSR_IA32_MTRR_PHYSBASE0 + 2 * Index + 1);
  }
  Settings->MtrrDefType = AsmReadMsr64(MSR_IA32_MTRR_DEF_TYPE);
}

VOID MtrrWriteAll(const MTRR_SETTINGS *Settings) {
  if (!MtrrFeatureAvailable()) return;
  MTRR_CONTEXT Context;
  MtrrChangeBegin(&Context);
  for (UINTN Index = 0; Index < MTRR_NUMBER_OF_FIXED_MTRR; Index++) {
    AsmWriteMsr64(mMtrrLibFixedMtrrTable[Index].Msr, Settings->Fixed.Mtrr[Index]);
  }
  const UINT32 Count = ReadVariableMtrrCount();
  for (UINT32 Index = 0; Index < Count; Index++) {
    AsmWriteMsr64(MSR_IA32_MTRR_PHYSBASE0 + 2 * Index, Settings->Variables.Mtrr[Index].Base);
    AsmWriteMsr64(MSR_IA32_MTRR_PHYSBASE0 + 2 * Index + 1, Settings->Variables.Mtrr[Index].Mask);
  }
  // Written as given, unlike in MtrrWriteModified: if the enable bit is clear in Settings, MTRRs
  // stay off afterwards.
  AsmWriteMsr64(MSR_IA32_MTRR_DEF_TYPE, Settings->MtrrDefType);
  MtrrChangeEnd(&Context);
}

VOID MtrrWriteModified(const MTRR_SETTINGS *Current, UINT32 VariableCount, const MTRR_MODIFIED *Modified);

RETURN_STATUS MtrrUncacheLowHole(UINT64 Low, MTRR_HOLE *Hole) {
  // Set before the first return, so that the caller finds defined values in Hole even when MTRRs
  // are not supported.
  Hole->From = Low;
  Hole->ReservedUsed = FALSE;
  if (!MtrrFeatureAvailable()) return RETURN_UNSUPPORTED;
  const MTRR_MACHINE Machine = {ReadVariableMtrrCount(), MtrrPhysicalAddressWidth()};
  MTRR_SETTINGS Current;
  MtrrReadAll(&Current);
  MTRR_MODIFIED Modified;
  RETURN_STATUS Status = MtrrCalculateHole(&Machine, &Current, Low, Hole, &Modified);
  // The calculation works on a copy of the registers, so a refused request leaves the processor
  // untouched.
  if (Status == RETURN_SUCCESS) MtrrWriteModified(&Current, Machine.VariableCount, &Modified);
  return Status;
}

RETURN_STATUS MtrrApplyMemoryAttributesReserving(MTRR_SETTINGS *Settings, UINT64 BaseAddress, UINT64 Length,
                                                 UINT32 Type, UINT32 ReservedForOs) {
  DEBUG((DEBUG_CACHE, "Mtrr: Set Mem Attribute to %a, ScratchSize = %x%a", Settings == nullptr ? "Hardware" : "Buffer",
         static_cast<UINT32>(MTRR_SCRATCH_SIZE), "\n"));
  DEBUG((DEBUG_CACHE, " %a: [%016lx, %016lx)\n", MtrrTypeName(Type), BaseAddress, BaseAddress + Length));
  RETURN_STATUS Status = RETURN_UNSUPPORTED;
  MTRR_MACHINE Machine = {0, 36};
  MTRR_SETTINGS Current;
  // A caller's buffer needs MTRR support as well, because the register count and address width are
  // taken from this processor. With null Settings the current registers are read and, on success,
  // written back; with a buffer only the buffer changes.
  if (MtrrFeatureAvailable()) {
    Machine = {ReadVariableMtrrCount(), MtrrPhysicalAddressWidth()};
    MTRR_SETTINGS *Target = Settings;
    if (Target == nullptr) {
      MtrrReadAll(&Current);
      Target = &Current;
    }
    MTRR_MODIFIED Modified;
    Status = MtrrCalculateAttributes(&Machine, Target, BaseAddress, Length, Type, ReservedForOs, &Modified);
    if (Status == RETURN_SUCCESS && Settings == nullptr) MtrrWriteModified(&Current, Machine.VariableCount, &Modified);
  }
  DEBUG((DEBUG_CACHE, "  Result = %r\n", Status));
  // Success can come only from the branch above, so Machine is filled in here, and so is Current
  // when Settings is null.
  if (Status == RETURN_SUCCESS) {
    MtrrDebugPrintAll(Settings != nullptr ? Settings : &Current, Machine.VariableCount, Machine.Width);
  }
  return Status;
}

RETURN_STATUS MtrrApplyMemoryAttributes(MTRR_SETTINGS *Settings, UINT64 BaseAddress, UINT64 Length, UINT32 Type) {
  // Holds back the usual number of variable MTRRs for the operating system; a caller that may use
  // those too passes 0 to the reserving form.
  return MtrrApplyMemoryAttributesReserving(Settings, BaseAddress, Length, Type, MTRR_RESERVED_FOR_OS);
}

}  // extern "C"
