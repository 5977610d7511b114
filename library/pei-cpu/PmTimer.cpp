// The ACPI power-management timer of the two supported chipsets: the constructor enables the PM
// I/O space (PIIX4 function 00:01.3 or ICH9 LPC 00:1F.0) and notes the timer port, base + 8.
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/pei-cpu/PeiCpuLib.h"

namespace {

// Holds 0 until AcpiTimerLibConstructor succeeds, so the constructor has to run before the first
// PmTimerRead, which would otherwise read I/O port 0.
UINT32 mPmTimerPort = 0;

struct PM_CHIPSET {
  UINT16 HostBridgeId;
  UINTN BaseRegister;
  // Bits set here survive the write of Base: 0xFFFF003F clears bits 6 to 15 and 0xFFFF007F clears
  // bits 7 to 15.
  UINT32 BaseMask;
  UINT32 Base;
  UINTN EnableRegister;
  UINT8 EnableBit;
};

constexpr PM_CHIPSET kChipsets[] = {
    {0x1237, PciCfgAddress(0, 1, 3, 0x40), 0xFFFF003F, 0xB000, PciCfgAddress(0, 1, 3, 0x80), 0x01},
    {0x29C0, PciCfgAddress(0, 0x1F, 0, 0x40), 0xFFFF007F, 0x600, PciCfgAddress(0, 0x1F, 0, 0x44), 0x80},
};

}  // namespace

extern "C" {

BOOLEAN AcpiTimerLibConstructor() {
  UINT16 HostBridge = PciCfgRead16(PciCfgAddress(0, 0, 0, 0x02));
  const PM_CHIPSET *Chipset = nullptr;
  for (const PM_CHIPSET &Candidate : kChipsets) {
    if (Candidate.HostBridgeId == HostBridge) {
      Chipset = &Candidate;
    }
  }
  if (Chipset == nullptr) {
    DEBUG((DEBUG_ERROR, "%a: Unknown Host Bridge Device ID: 0x%04x\n", "AcpiTimerLibConstructor", HostBridge));
    ASSERT(FALSE);
    return FALSE;
  }
  // An enable bit that is already set means the base is in use, so it is kept. Otherwise the base
  // is written before the space is switched on, so that it never decodes at a stale address.
  if ((PciCfgRead8(Chipset->EnableRegister) & Chipset->EnableBit) == 0) {
    PciCfgAndThenOr32(Chipset->BaseRegister, Chipset->BaseMask, Chipset->Base);
    PciCfgOr8(Chipset->EnableRegister, Chipset->EnableBit);
  }
  // Read back rather than taken from the table, so both paths give the port in force. Bit 0 is a
  // flag, not address: 0xB001 gives 0xB008.
  mPmTimerPort = (PciCfgRead32(Chipset->BaseRegister) & ~1u) + 8;
  return TRUE;
}

UINT32 PmTimerPort() { return mPmTimerPort; }

UINT32 PmTimerRead() { return Io32Read(static_cast<UINT16>(mPmTimerPort)) & 0xFFFFFF; }

VOID PmTimerDelay(UINTN Microseconds) {
  UINT64 Ticks = static_cast<UINT64>(Microseconds) * kPmTimerFrequency / 1000000;
  // The wait below can only tell "not yet" from "passed" within half the 24-bit range, so long
  // delays go in steps of 2^22 ticks. 7159090 ticks become a remainder of 2964786 and one whole
  // chunk.
  UINT64 Chunks = Ticks >> 22;
  UINT32 Chunk = static_cast<UINT32>(Ticks & ((1u << 22) - 1));
  for (;;) {
    UINT32 Target = PmTimerRead() + Chunk;
    // Bit 23 of the difference turns on once the counter has gone past Target. A carry of Target
    // into bit 24 does no harm, because that bit is not looked at.
    while (((Target - PmTimerRead()) & (1u << 23)) == 0) {
      CpuPause();
    }
    if (Chunks == 0) {
      break;
    }
    Chunks--;
    Chunk = 1u << 22;
  }
}

UINT64 StartTimeout(UINT64 TimeLimit, UINT64 *Current) {
  *Current = PmTimerRead();
  // 0 is "no limit", checked first: the tick conversion below divides by the limit.
  if (TimeLimit == 0) {
    return 0;
  }
  // True when the product fits in 64 bits. Larger limits are divided first, which drops the
  // fraction of a second.
  if (~UINT64{0} / TimeLimit >= kPmTimerFrequency) {
    return TimeLimit * kPmTimerFrequency / 1000000;
  }
  UINT64 Seconds = TimeLimit / 1000000;
  ASSERT(Seconds <= ~UINT64{0} / kPmTimerFrequency);
  return Seconds * kPmTimerFrequency;
}

BOOLEAN TimeoutElapsed(UINT64 *Previous, UINT64 *Total, UINT64 Limit) {
  UINT64 Now = PmTimerRead();
  // Corrects for a single wrap, so callers must poll more often than the counter wraps, about
  // every 4.6 seconds.
  UINT64 Delta = Now >= *Previous ? Now - *Previous : Now + 0x1000000 - *Previous;
  *Total += Delta;
  *Previous = Now;
  return *Total > Limit;
}

}  // extern "C"
