// Private to MultiProcEarly: the one record of the processors (CPU_MP_DATA, in the MP allocation),
// the per-processor records, the exchange record the start-up code reads, and the routines the
// PPI members, the start-up path and the host tests share.
#pragma once

#include <stddef.h>

#include "Ppi/MpServices.h"
#include "library/mtrr/MtrrLib.h"
#include "library/pei-cpu/PeiCpuLib.h"

inline constexpr EFI_GUID gCpuMpDataHobGuid = {
    0x58EB6A19, 0x3699, 0x4C68, {0xA8, 0x36, 0xDA, 0xCD, 0x8E, 0xDC, 0xAD, 0x4A}};
inline constexpr EFI_GUID gS3SmmInitDoneGuid = {
    0x8F9D4825, 0x797D, 0x48FC, {0x84, 0x71, 0x84, 0x50, 0x25, 0x79, 0x2E, 0xF6}};
inline constexpr EFI_GUID gEfiPeiVectorHandoffInfoPpiGuid = {
    0x3CD652B4, 0x6D33, 0x4DCE, {0x89, 0xDB, 0x83, 0xDF, 0x97, 0x66, 0xFC, 0xCA}};
inline constexpr EFI_GUID gEfiSecPlatformInformation2PpiGuid = {
    0x9E9F374B, 0x8F16, 0x4230, {0x98, 0x24, 0x58, 0x46, 0xEE, 0x76, 0x6A, 0x97}};
inline constexpr EFI_GUID gEfiSecPlatformInformationPpiGuid = {
    0x6F8C2B35, 0xFEF4, 0x448D, {0x82, 0x56, 0xE1, 0x1B, 0x19, 0xD6, 0x10, 0x77}};
inline constexpr EFI_GUID gMpBistCallerIdGuid = {
    0xEDADEB9D, 0xDDBA, 0x48BD, {0x9D, 0x22, 0xC1, 0xC1, 0x69, 0xC8, 0xC5, 0xC6}};

inline constexpr UINTN kApStackSize = 0x8000;
inline constexpr UINT32 kStartSignal = 0x50415453;  // "STAP"
inline constexpr UINT32 kConfigTokenMaxProcessors = 15;
inline constexpr UINT32 kConfigTokenApInitTimeout = 16;

enum MP_INIT_FLAG : UINT32 {
  ApInitConfig = 1,
  ApInitReconfig = 2,
  ApInitDone = 3
};
enum CPU_STATE : UINT32 {
  CpuStateIdle = 0,
  CpuStateReady = 1,
  CpuStateBusy = 2,
  CpuStateFinished = 3,
  CpuStateDisabled = 4
};

#pragma pack(push, 1)
struct CPU_INFO_IN_HOB {
  UINT32 InitialApicId;
  UINT32 ApicId;
  UINT32 Health;
  UINT64 ApTopOfStack;
};
static_assert(sizeof(CPU_INFO_IN_HOB) == 20, "per-processor HOB record");

// Read by the start-up code at fixed offsets.
struct AP_START_EXCHANGE {
  UINT64 Lock;               // 0x00 AP numbering: 0 free, 0xFF taken
  UINT64 StackStart;         // 0x08
  UINT64 StackSize;          // 0x10
  UINT64 ApWakeupMain;       // 0x18
  IA32_DESCRIPTOR Gdtr;      // 0x20
  IA32_DESCRIPTOR Idtr;      // 0x2A
  UINT64 BufferStart;        // 0x34
  UINT64 Entry64Offset;      // 0x3C
  UINT64 NumberingCounter;   // 0x44
  UINT64 CodeSelector;       // 0x4C
  UINT64 DataSelector;       // 0x54
  UINT64 EnableNx;           // 0x5C
  UINT64 Cr3;                // 0x64
  UINT64 InitFlag;           // 0x6C
  UINT64 CpuInfo;            // 0x74
  UINT64 RunningCount;       // 0x7C (32-bit counter in the low half)
  UINT64 CpuMpData;          // 0x84
  UINT64 InitFloatingPoint;  // 0x8C
  UINT32 Far32Offset;        // 0x94
  UINT16 Far32Selector;      // 0x98
  UINT32 Far64Offset;        // 0x9A
  UINT16 Far64Selector;      // 0x9E
};
#pragma pack(pop)
static_assert(sizeof(AP_START_EXCHANGE) == 160, "exchange record");
static_assert(offsetof(AP_START_EXCHANGE, Gdtr) == 0x20 && offsetof(AP_START_EXCHANGE, Idtr) == 0x2A, "GDTR, IDTR");
static_assert(offsetof(AP_START_EXCHANGE, BufferStart) == 0x34 && offsetof(AP_START_EXCHANGE, InitFlag) == 0x6C,
              "buffer, InitFlag");
static_assert(offsetof(AP_START_EXCHANGE, RunningCount) == 0x7C && offsetof(AP_START_EXCHANGE, CpuMpData) == 0x84,
              "running count, CpuMpData");
static_assert(offsetof(AP_START_EXCHANGE, Far32Offset) == 0x94 && offsetof(AP_START_EXCHANGE, Far64Offset) == 0x9A,
              "far pointers");

struct CPU_CONTROL_STATE {
  UINTN Cr0, Cr3, Cr4;
  UINTN Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
  IA32_DESCRIPTOR Gdtr;
  IA32_DESCRIPTOR Idtr;
  UINT16 Tr;
};

struct CPU_AP_DATA {
  SPIN_LOCK ApLock;
  volatile UINT32 *StartupApSignal;
  volatile UINTN ApFunction;
  volatile UINTN ApFunctionArgument;
  BOOLEAN CpuHealthy;
  volatile UINT32 State;
  CPU_CONTROL_STATE VolatileRegisters;
  BOOLEAN Waiting;
  BOOLEAN *Finished;
  UINT64 ExpectedTime;
  UINT64 CurrentTime;
  UINT64 TotalTime;
  UINT64 Reserved;
};

// The start-up code's map: where it is, its 64-bit entry, its size, and its 32-bit part.
struct MP_STARTUP_CODE_MAP {
  UINTN Start;
  UINTN Entry64Offset;
  UINTN Size;
  UINTN RelocateApLoopStart;
  UINTN RelocateApLoopSize;
  UINTN Entry32Offset;
};

struct CPU_MP_DATA {
  UINT64 CpuInfoInHob;
  UINT32 CpuCount;
  UINT32 BspNumber;
  UINT32 MaxProcessors;  // read by the start-up code (offset 16): an AP numbered past it parks
  UINT32 ApInitTimeout;  // microseconds the first count may take (0: only the running count is awaited)
  SPIN_LOCK MpLock;
  UINTN Buffer;
  UINTN ApStackSize;
  MP_STARTUP_CODE_MAP CodeMap;
  UINTN WakeupBuffer;
  UINTN WakeupBufferHigh;
  UINTN BackupBuffer;
  UINTN BackupBufferSize;
  volatile UINT32 FinishedCount;
  volatile UINT32 RunningCount;
  BOOLEAN SingleThread;
  EFI_AP_PROCEDURE Procedure;
  VOID *ProcArguments;
  UINT64 ExpectedTime;
  UINT64 CurrentTime;
  UINT64 TotalTime;
  UINTN *FailedCpuList;
  volatile UINT32 InitFlag;
  BOOLEAN X2ApicEnable;
  BOOLEAN SwitchBspFlag;
  UINTN NewBspNumber;
  MTRR_SETTINGS Mtrrs;  // the BSP's, written on every AP at its first count
  BOOLEAN MtrrsSaved;
  UINT8 ApLoopMode;
  UINT8 ApTargetCState;
  CPU_AP_DATA *CpuData;
  AP_START_EXCHANGE *ExchangeInfo;
  UINT32 CurrentTimerCount;
  UINTN DivideValue;
  UINT8 Vector;
  BOOLEAN PeriodicMode;
  BOOLEAN TimerInterruptState;
  UINTN MicrocodePatchAddress;
  UINTN MicrocodePatchRegionSize;
  BOOLEAN WakeUpByInitSipiSipi;
  BOOLEAN AmdCpu;
};
static_assert(offsetof(CPU_MP_DATA, CpuCount) == 8 && offsetof(CPU_MP_DATA, MaxProcessors) == 16,
              "fields the start-up code reads");

// The SEC platform-information record, version 2: NumberOfCpus, then 64-byte CPU instances.
inline constexpr UINTN kSecCpuInstanceSize = 64;
inline constexpr UINTN kSecCpuInstancesOffset = 8;

extern "C" {
// Lookup of the record: the HOB on the BSP, the IDT copy on an AP.
CPU_MP_DATA *CurrentCpuMpData();
EFI_STATUS ProcessorNumberOfCaller(CPU_MP_DATA *MpData, UINTN *ProcessorNumber);
VOID SetApStateLocked(CPU_AP_DATA *Ap, UINT32 State);
UINT32 ApStateLocked(CPU_AP_DATA *Ap);

// PPI members.
EFI_STATUS EFIAPI MpGetNumberOfProcessors(const EFI_PEI_SERVICES **, EFI_PEI_MP_SERVICES_PPI *, UINTN *Number,
                                          UINTN *Enabled);
EFI_STATUS EFIAPI MpGetProcessorInfo(const EFI_PEI_SERVICES **, EFI_PEI_MP_SERVICES_PPI *, UINTN ProcessorNumber,
                                     EFI_PROCESSOR_INFORMATION *Buffer);
EFI_STATUS EFIAPI MpStartupAllAPs(const EFI_PEI_SERVICES **, EFI_PEI_MP_SERVICES_PPI *, EFI_AP_PROCEDURE Procedure,
                                  BOOLEAN SingleThread, UINTN TimeoutInMicroSeconds, VOID *Argument);
EFI_STATUS EFIAPI MpStartupThisAP(const EFI_PEI_SERVICES **, EFI_PEI_MP_SERVICES_PPI *, EFI_AP_PROCEDURE Procedure,
                                  UINTN ProcessorNumber, UINTN TimeoutInMicroseconds, VOID *Argument);
EFI_STATUS EFIAPI MpSwitchBSP(const EFI_PEI_SERVICES **, EFI_PEI_MP_SERVICES_PPI *, UINTN ProcessorNumber,
                              BOOLEAN EnableOldBSP);
EFI_STATUS EFIAPI MpEnableDisableAP(const EFI_PEI_SERVICES **, EFI_PEI_MP_SERVICES_PPI *, UINTN ProcessorNumber,
                                    BOOLEAN EnableAP, UINT32 *HealthFlag);
EFI_STATUS EFIAPI MpWhoAmI(const EFI_PEI_SERVICES **, EFI_PEI_MP_SERVICES_PPI *, UINTN *ProcessorNumber);
extern EFI_PEI_MP_SERVICES_PPI gMpServicesPpi;

// Start-up.
EFI_STATUS EFIAPI MpEarlyEntry(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices);
EFI_STATUS EFIAPI MpInitOnMemoryDiscovered(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *Notify,
                                           VOID *Ppi);
EFI_STATUS EFIAPI S3SmmInitDoneNotify(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *Notify, VOID *Ppi);
VOID WakeApsAndWait(CPU_MP_DATA *MpData, BOOLEAN Broadcast, UINTN ProcessorNumber, EFI_AP_PROCEDURE Procedure,
                    VOID *Argument, BOOLEAN WakeDisabledAps);
VOID ResetApToIdle(UINTN ProcessorNumber);
// The wake-up buffer below 1 MiB for Size bytes, from the resource and allocation HOBs; 0 when none.
UINTN ChooseWakeupBuffer(UINTN Size);
VOID EFIAPI ApWakeupMain(AP_START_EXCHANGE *ExchangeInfo, UINTN ApIndex);
// One pass of an AP's work without the final halt (ApWakeupMain = this, then the park).
VOID ApRunOnce(AP_START_EXCHANGE *ExchangeInfo, UINTN ApIndex);
VOID ParkAp(CPU_MP_DATA *MpData, UINTN ProcessorNumber);
VOID EFIAPI SyncApMicrocodeAndMtrrs(VOID *MpData);
VOID CaptureCpuControlState(CPU_CONTROL_STATE *Registers);
VOID ApplyCpuControlState(const CPU_CONTROL_STATE *Registers, BOOLEAN RestoreDebugRegisters);
VOID GetStartupCodeMap(MP_STARTUP_CODE_MAP *Map);
VOID EFIAPI InitializeFloatingPointUnits();
// BIST collection: the platform-information HOB and PPI.
VOID CollectBistData(CPU_MP_DATA *MpData);
EFI_STATUS EFIAPI PlatformInformation2(const EFI_PEI_SERVICES **PeiServices, UINT64 *StructureSize, VOID *Record);
}
