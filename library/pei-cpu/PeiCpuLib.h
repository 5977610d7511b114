// Processor services of the PEI platform modules, one copy per module that links it: the local
// APIC (xAPIC and x2APIC) with inter-processor interrupts, processor identification and topology,
// control-register, cache and descriptor-table primitives, atomics and spin locks, the ACPI
// power-management timer, PCI configuration access through ports 0xCF8/0xCFC, and the PEI
// exception handlers that report a fault on the serial port and stop.
//
// The host build simulates the registers and memory-mapped I/O (PeiCpuHost.h); CPUID and MSRs
// come from library/cpu's host seam.
//
//   if (!AcpiTimerLibConstructor ()) { ...unknown host bridge... }
//   UINT64 Current, Total = 0;
//   UINT64 Limit = StartTimeout (20000, &Current);           // 20 ms in PM-timer ticks
//   while (!Done && !TimeoutElapsed (&Current, &Total, Limit)) CpuPause ();
//   LocalApicSendIpi (0x000C4500, 0);                        // INIT to all but self
//   SetupExceptionVectors (nullptr);
#pragma once

#include "Pi/PiPeiCis.h"
#include "library/pei/PeiLib.h"

// Local APIC registers (offsets in the xAPIC page).
inline constexpr UINTN kApicIdRegister = 0x020;
inline constexpr UINTN kApicSvrRegister = 0x0F0;
inline constexpr UINTN kApicIcrLowRegister = 0x300;
inline constexpr UINTN kApicIcrHighRegister = 0x310;
inline constexpr UINTN kApicLvtTimerRegister = 0x320;
inline constexpr UINTN kApicLvtLint0Register = 0x350;
inline constexpr UINTN kApicLvtLint1Register = 0x360;
inline constexpr UINTN kApicTimerInitialCountRegister = 0x380;
inline constexpr UINTN kApicTimerCurrentCountRegister = 0x390;
inline constexpr UINTN kApicTimerDivideRegister = 0x3E0;
inline constexpr UINT32 kMsrApicBase = 0x1B;
inline constexpr UINT64 kApicBaseBsp = 1ULL << 8;
inline constexpr UINT64 kApicBaseX2Apic = 1ULL << 10;
inline constexpr UINT64 kApicBaseEnable = 1ULL << 11;

#define LOCAL_APIC_MODE_XAPIC 1
#define LOCAL_APIC_MODE_X2APIC 2

// The PM timer counts 24 bits at 3,579,545 Hz.
inline constexpr UINT64 kPmTimerFrequency = 3579545;

// A spin lock: 1 released, 2 acquired.
typedef volatile UINTN SPIN_LOCK;

// One entry of a vector hand-off list; Attribute 0x80000000 ends the list.
struct EFI_VECTOR_HANDOFF_INFO {
  UINT32 VectorNumber;
  UINT32 Attribute;
  EFI_GUID Owner;
};
#define EFI_VECTOR_HANDOFF_DO_NOT_HOOK 0x00000000
#define EFI_VECTOR_HANDOFF_HOOK_BEFORE 0x00000001
#define EFI_VECTOR_HANDOFF_HOOK_AFTER 0x00000002
#define EFI_VECTOR_HANDOFF_LAST_ENTRY 0x80000000

// What an exception stub saves (the UEFI x64 system-context layout).
struct EXCEPTION_CONTEXT_X64 {
  UINT64 ExceptionData;
  UINT8 FxSaveState[512];
  UINT64 Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
  UINT64 Cr0, Cr1, Cr2, Cr3, Cr4, Cr8;
  UINT64 Rflags;
  UINT64 Ldtr, Tr;
  UINT64 Gdtr[2], Idtr[2];
  UINT64 Rip;
  UINT64 Gs, Fs, Es, Ds, Cs, Ss;
  UINT64 Rdi, Rsi, Rbp, Rsp, Rbx, Rdx, Rcx, Rax;
  UINT64 R8, R9, R10, R11, R12, R13, R14, R15;
};
static_assert(sizeof(EXCEPTION_CONTEXT_X64) == 8 + 512 + 42 * 8, "system context");

// A 16-byte interrupt gate.
struct IA32_IDT_GATE {
  UINT16 OffsetLow;
  UINT16 Selector;
  UINT8 Ist;
  UINT8 Type;
  UINT16 OffsetHigh;
  UINT32 OffsetUpper;
  UINT32 Reserved;
};
static_assert(sizeof(IA32_IDT_GATE) == 16, "IDT gate");

// PCI configuration addresses: bus << 20 | device << 15 | function << 12 | register.
constexpr UINTN PciCfgAddress(UINTN Bus, UINTN Device, UINTN Function, UINTN Register) {
  return (Bus << 20) | (Device << 15) | (Function << 12) | Register;
}

extern "C" {
// Local APIC.
BOOLEAN ApicBaseMsrSupported();
UINTN LocalApicBase();
UINTN QueryApicMode();
VOID EnterX2ApicMode();
VOID EFIAPI ForceX2ApicIfSupported(VOID *Argument);
UINT32 ReadLocalApicReg(UINTN Offset);
VOID LocalApicRegWrite(UINTN Offset, UINT32 Value);
VOID LocalApicSendIpi(UINT32 IcrLow, UINT32 ApicId);
UINT32 CurrentApicId();
UINT32 InitialApicId();
VOID ProgramVirtualWire();
VOID MaskLvtLint();
VOID MaskApicTimer();
VOID ApicIdToLocation(UINT32 ApicId, UINT32 *Package, UINT32 *Core, UINT32 *Thread);

// Processor identification. CpuidRead asks subleaf 0 (a leaf with subleaves answers its first).
VOID CpuidRead(UINT32 Leaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx);
VOID CpuidReadEx(UINT32 Leaf, UINT32 SubLeaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx);
BOOLEAN CpuIsAuthenticAmd();

// Control registers, caches, interrupts, descriptor tables (simulated in the host build).
UINTN ReadCr0();
VOID WriteCr0(UINTN Value);
UINTN ReadCr2();
UINTN ReadCr3();
VOID WriteCr3(UINTN Value);
UINTN ReadCr4();
VOID WriteCr4(UINTN Value);
UINTN ReadDr(UINTN Index);  // 0-3, 6, 7
VOID WriteDr(UINTN Index, UINTN Value);
VOID CacheDisable();
VOID CacheEnable();
VOID WriteBackInvalidateCaches();
VOID TlbFlush();
VOID CpuHalt();
VOID CpuDisableInterrupts();
BOOLEAN SaveAndClearInterruptFlag();
VOID RestoreInterruptFlag(BOOLEAN State);
VOID ReadGdtr(IA32_DESCRIPTOR *Descriptor);
VOID WriteGdtr(const IA32_DESCRIPTOR *Descriptor);
UINT16 ReadTr();
VOID WriteTr(UINT16 Selector);
UINT16 ReadCs();
UINT16 ReadDs();

// Memory-mapped and port I/O with alignment checks.
UINT32 Mmio32Read(UINTN Address);
VOID Mmio32Write(UINTN Address, UINT32 Value);
UINT32 Io32Read(UINT16 Port);
UINT32 Io32ReadNoCheck(UINT16 Port);
VOID Io32WriteNoCheck(UINT16 Port, UINT32 Value);

// Atomics (locked instructions) and spin locks.
UINT32 AtomicIncrement32(volatile UINT32 *Value);
UINT32 AtomicDecrement32(volatile UINT32 *Value);
UINT32 AtomicCompareExchange32(volatile UINT32 *Value, UINT32 Compare, UINT32 Exchange);
UINT8 AtomicExchange8(volatile UINT8 *Value, UINT8 Exchange);
VOID SpinLockInit(SPIN_LOCK *Lock);
BOOLEAN SpinLockTryAcquire(SPIN_LOCK *Lock);
VOID SpinLockAcquireTimed(SPIN_LOCK *Lock);
VOID SpinLockRelease(SPIN_LOCK *Lock);

// Arithmetic and buffers.
INTN HighestSetBit32(UINT32 Value);
INTN HighestSetBit64(UINT64 Value);
UINT64 PowerOfTwoFloor64(UINT64 Value);
UINT64 LShiftU64(UINT64 Value, UINTN Count);
UINT64 RShiftU64(UINT64 Value, UINTN Count);
UINT64 DivU64x64Remainder(UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder);
UINT32 Sum32(const VOID *Buffer, UINTN Length);

// HOBs, memory and configuration tokens.
VOID *NextGuidHobOf(const EFI_GUID *Guid, const VOID *HobStart);
VOID *BuildGuidHobWithData(const EFI_GUID *Guid, const VOID *Data, UINTN Length);
VOID *AllocateBootPages(UINTN Pages);
// Token Token through PCD_PPI's Get32; without the PPI (no token service in this volume) an
// error message and Fallback.
UINT32 LibPcdGet32(UINTN Token, UINT32 Fallback);

// The ACPI power-management timer. The constructor enables the chipset's PM I/O space and
// remembers the timer port; FALSE for an unknown host bridge (after the fatal assertion).
BOOLEAN AcpiTimerLibConstructor();
UINT32 PmTimerPort();
UINT32 PmTimerRead();
VOID PmTimerDelay(UINTN Microseconds);
UINT64 StartTimeout(UINT64 TimeLimit, UINT64 *Current);
BOOLEAN TimeoutElapsed(UINT64 *Previous, UINT64 *Total, UINT64 Limit);

// PCI configuration space through 0xCF8/0xCFC; the old 0xCF8 value and the interrupt flag are
// restored after each access.
UINT8 PciCfgRead8(UINTN Address);
UINT16 PciCfgRead16(UINTN Address);
UINT32 PciCfgRead32(UINTN Address);
VOID PciCfgWrite8(UINTN Address, UINT8 Value);
VOID PciCfgWrite16(UINTN Address, UINT16 Value);
VOID PciCfgWrite32(UINTN Address, UINT32 Value);
VOID PciCfgOr8(UINTN Address, UINT8 Bits);
VOID PciCfgAndThenOr32(UINTN Address, UINT32 AndMask, UINT32 OrMask);

// Exceptions: stubs for vectors 0-31 in the current IDT; a fault is reported on COM1, then the
// processor stops (or the earlier handler runs, for a vector handed over as hook-before).
EFI_STATUS SetupExceptionVectors(const EFI_VECTOR_HANDOFF_INFO *VectorInfo);
VOID EFIAPI ExceptionDumpHandler(UINTN ExceptionType, EXCEPTION_CONTEXT_X64 *SystemContext);
// The report's parts, for tests: the name of a vector and the image lookup from an address.
const CHAR8 *ExceptionName(UINTN ExceptionType);
VOID DumpImageAtIp(UINTN Rip);
}
