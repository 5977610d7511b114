// The local APIC in xAPIC mode (memory-mapped page) and x2APIC mode (MSR 0x800 + offset / 16),
// inter-processor interrupts and the virtual-wire set-up.
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/pei-cpu/PeiCpuLib.h"

namespace {
constexpr UINT32 kX2ApicMsrBase = 0x800;
// The ICR's place by the general rule: 0x800 + 0x300 / 16 = 0x830.
constexpr UINT32 kX2ApicIcrMsr = 0x830;
constexpr UINT32 kIcrDeliveryPending = 1u << 12;
constexpr UINT32 kLvtMasked = 1u << 16;
}  // namespace

extern "C" {

BOOLEAN ApicBaseMsrSupported() {
  UINT32 Eax;
  CpuidRead(1, &Eax, nullptr, nullptr, nullptr);
  UINT32 Family = (Eax >> 8) & 0xF;
  // Only the base family in bits 11:8 is looked at: signature 0x663 gives 6 and has the MSR, 0x543
  // gives 5 and has not.
  return Family != 4 && Family != 5;
}

UINTN LocalApicBase() {
  if (!ApicBaseMsrSupported()) {
    return 0xFEE00000;
  }
  // The low 12 bits hold flags such as enable and BSP, not address: 0xFEE00900 gives 0xFEE00000.
  return static_cast<UINTN>(AsmReadMsr64(kMsrApicBase) & ~UINT64{0xFFF});
}

UINTN QueryApicMode() {
  if (!ApicBaseMsrSupported()) {
    return LOCAL_APIC_MODE_XAPIC;
  }
  UINT64 Base = AsmReadMsr64(kMsrApicBase);
  ASSERT_TEXT((Base & kApicBaseEnable) != 0, "ApicBaseMsr.Bits.EN != 0");
  return (Base & kApicBaseX2Apic) != 0 ? LOCAL_APIC_MODE_X2APIC : LOCAL_APIC_MODE_XAPIC;
}

VOID EnterX2ApicMode() {
  // The mode is checked first, so a repeated call leaves the MSR unwritten.
  if (QueryApicMode() == LOCAL_APIC_MODE_XAPIC) {
    AsmWriteMsr64(kMsrApicBase, AsmReadMsr64(kMsrApicBase) | kApicBaseX2Apic);
  }
}

VOID EFIAPI ForceX2ApicIfSupported(VOID *) {
  // QueryApicMode also answers xAPIC for families without the base MSR, so EnterX2ApicMode alone
  // would go on to access an MSR that is not there.
  if (ApicBaseMsrSupported()) {
    EnterX2ApicMode();
  }
}

UINT32 ReadLocalApicReg(UINTN Offset) {
  if (QueryApicMode() == LOCAL_APIC_MODE_XAPIC) {
    return Mmio32Read(LocalApicBase() + Offset);
  }
  // x2APIC mode has no destination format register (0x0E0), and no separate high ICR half, since
  // the ICR is one 64-bit MSR there.
  ASSERT_TEXT(Offset != 0x0E0, "MmioOffset != 0x0e0");
  ASSERT_TEXT(Offset != 0x310, "MmioOffset != 0x310");
  // Registers lie 16 bytes apart in the page but one MSR number apart here: offset 0x350 becomes
  // MSR 0x835.
  return static_cast<UINT32>(AsmReadMsr64(kX2ApicMsrBase + static_cast<UINT32>(Offset >> 4)));
}

VOID LocalApicRegWrite(UINTN Offset, UINT32 Value) {
  if (QueryApicMode() == LOCAL_APIC_MODE_XAPIC) {
    Mmio32Write(LocalApicBase() + Offset, Value);
    return;
  }
  // The 32-bit value is widened to 64 bits, so writing the ICR this way would send to destination
  // 0. LocalApicSendIpi builds the whole 64-bit value instead.
  ASSERT_TEXT(Offset != 0x300, "MmioOffset != 0x300");
  ASSERT_TEXT(Offset != 0x310, "MmioOffset != 0x310");
  AsmWriteMsr64(kX2ApicMsrBase + static_cast<UINT32>(Offset >> 4), Value);
}

VOID LocalApicSendIpi(UINT32 IcrLow, UINT32 ApicId) {
  if (QueryApicMode() == LOCAL_APIC_MODE_X2APIC) {
    // Destination and command go out in a single write, so neither the interrupt guard nor the
    // pending poll of the xAPIC path is needed. ID 0x1FF with command 0x4500 is written as
    // 0x1FF00004500.
    AsmWriteMsr64(kX2ApicIcrMsr, (static_cast<UINT64>(ApicId) << 32) | IcrLow);
    return;
  }
  ASSERT_TEXT(ApicId <= 0xFF, "ApicId <= 0xff");
  UINTN Base = LocalApicBase();
  // An interrupt handler that sent an IPI of its own between the two ICR writes would change the
  // destination, so interrupts stay off until the high half is restored.
  BOOLEAN Interrupts = SaveAndClearInterruptFlag();
  UINT32 SavedHigh = Mmio32Read(Base + kApicIcrHighRegister);
  // An IPI sent earlier may still be on its way; the ICR must be idle before it is reused.
  while ((Mmio32Read(Base + kApicIcrLowRegister) & kIcrDeliveryPending) != 0) {
    CpuPause();
  }
  // The high half must come first because writing the low half is what sends. The ID sits in bits
  // 31:24, so ID 3 is written as 0x03000000.
  Mmio32Write(Base + kApicIcrHighRegister, ApicId << 24);
  Mmio32Write(Base + kApicIcrLowRegister, IcrLow);
  // The old destination is put back only after this IPI has been delivered.
  while ((Mmio32Read(Base + kApicIcrLowRegister) & kIcrDeliveryPending) != 0) {
    CpuPause();
  }
  Mmio32Write(Base + kApicIcrHighRegister, SavedHigh);
  RestoreInterruptFlag(Interrupts);
}

UINT32 InitialApicId() {
  UINT32 MaxLeaf;
  CpuidRead(0, &MaxLeaf, nullptr, nullptr, nullptr);
  if (MaxLeaf >= 0x0B) {
    UINT32 Ebx, Edx;
    CpuidReadEx(0x0B, 0, nullptr, &Ebx, nullptr, &Edx);
    // EBX[15:0] of 0 means the leaf reports no topology, and the 8-bit ID of leaf 1 is used
    // instead. Otherwise EDX holds the full 32-bit ID.
    if ((Ebx & 0xFFFF) != 0) {
      return Edx;
    }
  }
  UINT32 Ebx;
  CpuidRead(1, nullptr, &Ebx, nullptr, nullptr);
  return Ebx >> 24;
}

UINT32 CurrentApicId() {
  if (QueryApicMode() == LOCAL_APIC_MODE_X2APIC) {
    return ReadLocalApicReg(kApicIdRegister);
  }
  UINT32 Initial = InitialApicId();
  // The xAPIC ID register has only 8 bits for the ID, so a wider one can come only from CPUID.
  if (Initial > 0xFF) {
    return Initial;
  }
  return ReadLocalApicReg(kApicIdRegister) >> 24;
}

VOID ProgramVirtualWire() {
  // Clears the vector and the software-enable bit (8), then sets that bit with spurious vector
  // 0x0F: 0xFF becomes 0x10F.
  LocalApicRegWrite(kApicSvrRegister, (ReadLocalApicReg(kApicSvrRegister) & ~0x1FFu) | 0x10F);
  // The AND clears delivery mode (10:8), polarity (13), trigger mode (15) and mask (16) but keeps
  // the vector. 0x700 then selects ExtINT, which passes on the interrupts of the legacy
  // controller.
  LocalApicRegWrite(kApicLvtLint0Register, (ReadLocalApicReg(kApicLvtLint0Register) & 0xFFFE58FF) | 0x700);
  // The same fields are cleared, and 0x400 makes LINT1 deliver an NMI.
  LocalApicRegWrite(kApicLvtLint1Register, (ReadLocalApicReg(kApicLvtLint1Register) & 0xFFFE58FF) | 0x400);
}

VOID MaskLvtLint() {
  // Only the mask bit is added, so the delivery mode set by ProgramVirtualWire survives.
  LocalApicRegWrite(kApicLvtLint0Register, ReadLocalApicReg(kApicLvtLint0Register) | kLvtMasked);
  LocalApicRegWrite(kApicLvtLint1Register, ReadLocalApicReg(kApicLvtLint1Register) | kLvtMasked);
}

VOID MaskApicTimer() { LocalApicRegWrite(kApicLvtTimerRegister, ReadLocalApicReg(kApicLvtTimerRegister) | kLvtMasked); }

}  // extern "C"
