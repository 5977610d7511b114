// Package, core and thread of an APIC ID: from CPUID leaf 0x0B when it exists, else from the
// logical-processor counts of leaves 1 and 4 (or AMD's extended leaves).
#include "library/debug/DebugLib.h"
#include "library/pei-cpu/PeiCpuLib.h"

namespace {

// Treats an APIC ID as three adjacent bit fields: thread lowest, core above it, package in what
// remains. ApicIdToLocation first finds the two field widths, by walking CPUID leaf 0x0B or
// through LegacyTopologyBits, then shifts and masks. CPUID describes the processor that executes
// it, so an ID of another processor is split by the caller's layout.
constexpr UINT32 kLevelTypeSmt = 1;
constexpr UINT32 kLevelTypeCore = 2;

// Bits needed to number Count items from zero: 6 items give 5, whose highest set bit is 2, hence 3
// bits. A Count of 1 passes 0 to HighestSetBit32 and needs -1 back to yield 0 bits.
UINT32 BitsFor(UINT32 Count) { return static_cast<UINT32>(HighestSetBit32(Count - 1) + 1); }

VOID LegacyTopologyBits(UINT32 *ThreadBits, UINT32 *CoreBits) {
  UINT32 Ebx;
  CpuidRead(1, nullptr, &Ebx, nullptr, nullptr);
  UINT32 LogicalPerPackage = (Ebx >> 16) & 0xFF;
  UINT32 CoresPerPackage = 1;
  UINT32 MaxLeaf, MaxExtended;
  CpuidRead(0, &MaxLeaf, nullptr, nullptr, nullptr);
  CpuidRead(0x80000000, &MaxExtended, nullptr, nullptr, nullptr);
  UINT32 ExtendedEcx = 0;
  if (MaxExtended >= 0x80000001) {
    CpuidRead(0x80000001, nullptr, nullptr, &ExtendedEcx, nullptr);
  }
  if (CpuIsAuthenticAmd() && MaxExtended >= 0x8000001E && (ExtendedEcx & (1u << 22)) != 0) {
    UINT32 Ecx8, Ebx1E;
    CpuidRead(0x80000008, nullptr, nullptr, &Ecx8, nullptr);
    CpuidRead(0x8000001E, nullptr, &Ebx1E, nullptr, nullptr);
    LogicalPerPackage = 1u << ((Ecx8 >> 12) & 0xF);
    // An ID size field of 4 gives 16 logical processors; a threads field of 1 means 2 per core, so
    // 8 cores, 1 thread bit and 3 core bits.
    CoresPerPackage = LogicalPerPackage / (((Ebx1E >> 8) & 0xFF) + 1);
  } else if (MaxLeaf >= 4) {
    UINT32 Eax4;
    CpuidReadEx(4, 0, &Eax4, nullptr, nullptr, nullptr);
    CoresPerPackage = (Eax4 >> 26) + 1;
  }
  if (CoresPerPackage == 0 || LogicalPerPackage < CoresPerPackage) {
    // Counts that contradict each other: one thread per core.
    *ThreadBits = 0;
    *CoreBits = CoresPerPackage > 1 ? BitsFor(CoresPerPackage) : 0;
    return;
  }
  *ThreadBits = BitsFor(LogicalPerPackage / CoresPerPackage);
  *CoreBits = BitsFor(CoresPerPackage);
}

}  // namespace

extern "C" VOID ApicIdToLocation(UINT32 ApicId, UINT32 *Package, UINT32 *Core, UINT32 *Thread) {
  UINT32 Edx1;
  CpuidRead(1, nullptr, nullptr, nullptr, &Edx1);
  if ((Edx1 & (1u << 28)) == 0) {
    *Package = 0;
    *Core = 0;
    *Thread = 0;
    return;
  }
  UINT32 MaxLeaf;
  CpuidRead(0, &MaxLeaf, nullptr, nullptr, nullptr);
  UINT32 ThreadBits = 0, CoreBits = 0;
  UINT32 Eax, Ebx, Ecx;
  BOOLEAN Leaf0B = FALSE;
  if (MaxLeaf > 10) {
    CpuidReadEx(0x0B, 0, &Eax, &Ebx, &Ecx, nullptr);
    Leaf0B = (Ebx & 0xFFFF) != 0;
  }
  if (Leaf0B) {
    ASSERT_TEXT(((Ecx >> 8) & 0xFF) == kLevelTypeSmt, "LevelType == 0x01");
    ThreadBits = Eax & 0x1F;
    for (UINT32 SubLeaf = 1; SubLeaf < 256; SubLeaf++) {
      CpuidReadEx(0x0B, SubLeaf, &Eax, nullptr, &Ecx, nullptr);
      UINT32 LevelType = (Ecx >> 8) & 0xFF;
      if (LevelType == 0) {
        break;
      }
      if (LevelType == kLevelTypeCore) {
        // The core level's shift covers the thread bits too: shift 4 with 1 thread bit leaves 3,
        // so ID 0x15 is thread 1, core 2, package 1.
        CoreBits = (Eax & 0x1F) - ThreadBits;
        break;
      }
    }
  } else {
    LegacyTopologyBits(&ThreadBits, &CoreBits);
  }
  UINT64 Id = ApicId;
  // The two widths are capped to add up to at most 32, and the 64-bit Id keeps a shift by 32
  // defined.
  ThreadBits = ThreadBits > 32 ? 32 : ThreadBits;
  CoreBits = CoreBits > 32 - ThreadBits ? 32 - ThreadBits : CoreBits;
  *Thread = static_cast<UINT32>(Id & ((UINT64{1} << ThreadBits) - 1));
  *Core = static_cast<UINT32>((Id >> ThreadBits) & ((UINT64{1} << CoreBits) - 1));
  *Package = static_cast<UINT32>(Id >> (ThreadBits + CoreBits));
}
