// MultiProcEarly's entry (the ACPI timer and the permanent-memory notification) and the start-up of
// every processor once permanent memory exists: the MP allocation, the first count of the APs,
// the CPU_MP_DATA HOB, the BIST report and the MP services PPI.
#include "MpInternal.h"
#include "Ppi/MemoryDiscovered.h"
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"

namespace {

const EFI_PEI_NOTIFY_DESCRIPTOR mMemoryDiscoveredNotify = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiMemoryDiscoveredPpiGuid,
    MpInitOnMemoryDiscovered};
const EFI_PEI_NOTIFY_DESCRIPTOR mS3SmmInitDoneNotify = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gS3SmmInitDoneGuid,
    S3SmmInitDoneNotify};
const EFI_PEI_PPI_DESCRIPTOR mMpServicesDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiMpServicesPpiGuid, &gMpServicesPpi};

// The HOB carries the address of the record, not the record itself. Null means that no earlier
// start-up has published one.
CPU_MP_DATA *ExistingMpData() {
  VOID *Hob = NextGuidHobOf(&gCpuMpDataHobGuid, HobListFromServices());
  if (Hob == nullptr) {
    return nullptr;
  }
  CPU_MP_DATA *MpData;
  MemCopy(&MpData, static_cast<UINT8 *>(Hob) + sizeof(EFI_HOB_GUID_TYPE), sizeof MpData);
  return MpData;
}

// Selection sort of CPU_INFO_IN_HOB by APIC ID; the start words move with their processors.
VOID SortByApicId(CPU_MP_DATA *MpData) {
  auto *Info = reinterpret_cast<CPU_INFO_IN_HOB *>(MpData->CpuInfoInHob);
  // Writing the bound as I + 1 keeps it from wrapping when the count is 0 or 1.
  for (UINTN I = 0; I + 1 < MpData->CpuCount; I++) {
    UINTN Lowest = I;
    for (UINTN J = I + 1; J < MpData->CpuCount; J++) {
      if (Info[J].ApicId < Info[Lowest].ApicId) {
        Lowest = J;
      }
    }
    if (Lowest != I) {
      CPU_INFO_IN_HOB Swap = Info[I];
      Info[I] = Info[Lowest];
      Info[Lowest] = Swap;
      volatile UINT32 *Signal = MpData->CpuData[I].StartupApSignal;
      MpData->CpuData[I].StartupApSignal = MpData->CpuData[Lowest].StartupApSignal;
      MpData->CpuData[Lowest].StartupApSignal = Signal;
    }
  }
  // Sorting can move the BSP away from index 0. IDs 2, 0, 1 with the BSP first become 0, 2, 1 and
  // then 0, 1, 2, so BspNumber ends as 2.
  UINT32 BspId = InitialApicId();
  for (UINTN Index = 0; Index < MpData->CpuCount; Index++) {
    if (Info[Index].ApicId == BspId) {
      MpData->BspNumber = static_cast<UINT32>(Index);
    }
  }
}

// Spins without a time limit until every counted AP has reported through FinishedCount at the end
// of ApRunOnce. The BSP is in CpuCount but does not report, hence the minus 1.
VOID WaitForFinishers(CPU_MP_DATA *MpData) {
  while (MpData->FinishedCount < MpData->CpuCount - 1) {
    CpuPause();
  }
}

// A procedure run leaves an AP in CpuStateFinished; this returns each record, the BSP's included,
// to idle.
VOID SetAllIdle(CPU_MP_DATA *MpData) {
  for (UINTN Index = 0; Index < MpData->CpuCount; Index++) {
    SetApStateLocked(&MpData->CpuData[Index], CpuStateIdle);
  }
}

}  // namespace

extern "C" {

// Only registers the callback; the processors are started from MpInitOnMemoryDiscovered, when the
// memory-discovered PPI is there.
EFI_STATUS EFIAPI MpEarlyEntry(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **) {
  AcpiTimerLibConstructor();
  EFI_STATUS Status = PeiServicesNotifyPpi(&mMemoryDiscoveredNotify);
  ASSERT_EFI_ERROR(Status);
  return Status;
}

// The order matters: the allocation and the BSP's registers and MTRRs must be ready before an AP
// wakes, and the APs must be finished before their records are sorted, published and used for the
// BIST report.
EFI_STATUS EFIAPI MpInitOnMemoryDiscovered(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *) {
  UINT32 MaxLeaf = 0;
  CpuidRead(0, &MaxLeaf, nullptr, nullptr, nullptr);
  if (MaxLeaf >= 1) {
    CpuidRead(1, nullptr, nullptr, nullptr, nullptr);
  }

  VOID *VectorPpi = nullptr;
  const EFI_VECTOR_HANDOFF_INFO *VectorInfo = nullptr;
  if (!EFI_ERROR(PeiServicesLocatePpi(&gEfiPeiVectorHandoffInfoPpiGuid, 0, nullptr, &VectorPpi)) &&
      VectorPpi != nullptr) {
    VectorInfo = *static_cast<const EFI_VECTOR_HANDOFF_INFO *const *>(VectorPpi);
  }
  // Done before the IDTR is captured and the IDT copied below, so the copy the APs run on includes
  // whatever this call sets up.
  EFI_STATUS Status = SetupExceptionVectors(VectorInfo);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  CPU_MP_DATA *Earlier = ExistingMpData();
  // A repeated start-up sizes everything for the processors already found; a first one uses the
  // configured limit, or 1 if none is set.
  UINT32 Max = Earlier != nullptr ? Earlier->CpuCount : LibPcdGet32(kConfigTokenMaxProcessors, 1);
  ASSERT_TEXT(Max != 0, "MaxLogicalProcessorNumber != 0");
  if (Max == 0) {
    Max = 1;
  }

  MP_STARTUP_CODE_MAP CodeMap;
  GetStartupCodeMap(&CodeMap);
  CPU_CONTROL_STATE BspRegisters;
  CaptureCpuControlState(&BspRegisters);
  IA32_DESCRIPTOR Idtr = BspRegisters.Idtr;

  // Layout of the allocation, in order: AP stacks, start signals, backup area, padding, IDT copy,
  // CPU_MP_DATA, the CPU_AP_DATA array, the CPU_INFO_IN_HOB array.
  UINTN StacksSize = Max * kApStackSize;
  UINTN SignalsSize = Max * sizeof(UINT32);
  UINTN BackupSize = CodeMap.Size + sizeof(AP_START_EXCHANGE);
  UINTN Head = StacksSize + SignalsSize + BackupSize;
  // Rounds the IDT copy up to 8 bytes: a remainder of 4 gives 4 bytes of padding, a remainder of 0
  // gives (8 - 0) & 7 = 0.
  UINTN Padding = (8 - (Head & 7)) & 7;
  // An IDT limit is the offset of the last byte, so the size is one more: 0xFFF means 0x1000
  // bytes.
  UINTN IdtSize = static_cast<UINTN>(Idtr.Limit) + 1;
  UINTN BufferSize =
      Head + Padding + IdtSize + sizeof(CPU_MP_DATA) + Max * sizeof(CPU_AP_DATA) + Max * sizeof(CPU_INFO_IN_HOB);
  // Rounds up to 4 KiB pages: 0x1001 bytes take 2.
  auto *Buffer = static_cast<UINT8 *>(AllocateBootPages((BufferSize + 0xFFF) >> 12));
  ASSERT_TEXT(Buffer != nullptr, "MpBuffer != ((void *) 0)");
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  MemZero(Buffer, BufferSize);
  UINT8 *IdtCopy = Buffer + Head + Padding;
  // The record must follow the IDT copy with no gap: on an AP, CurrentCpuMpData finds it at IDTR
  // base + limit + 1.
  auto *MpData = reinterpret_cast<CPU_MP_DATA *>(IdtCopy + IdtSize);
  MpData->CpuData = reinterpret_cast<CPU_AP_DATA *>(MpData + 1);
  MpData->CpuInfoInHob = reinterpret_cast<UINTN>(MpData->CpuData + Max);
  ASSERT_TEXT(
      MpData->CpuInfoInHob + sizeof(CPU_INFO_IN_HOB) * Max == reinterpret_cast<UINTN>(Buffer) + BufferSize,
      "(CpuMpData->CpuInfoInHob + sizeof (CPU_INFO_IN_HOB) * MaxLogicalProcessorNumber) == Buffer + BufferSize");
  MpData->Buffer = reinterpret_cast<UINTN>(Buffer);
  MpData->ApStackSize = kApStackSize;
  MpData->CodeMap = CodeMap;
  MpData->BackupBuffer = reinterpret_cast<UINTN>(Buffer + StacksSize + SignalsSize);
  MpData->BackupBufferSize = BackupSize;
  MpData->WakeupBuffer = ~UINTN{0};
  // The BSP counts itself here; each AP adds one in ApRunOnce.
  MpData->CpuCount = 1;
  MpData->BspNumber = 0;
  MpData->MaxProcessors = Max;
  MpData->ApInitTimeout = Earlier != nullptr ? 0 : LibPcdGet32(kConfigTokenApInitTimeout, 0);
  SpinLockInit(&MpData->MpLock);
  MpData->AmdCpu = CpuIsAuthenticAmd();

  MemCopy(IdtCopy, reinterpret_cast<const VOID *>(Idtr.Base), IdtSize);
  // The APs get this IDT base when they apply the BSP's registers. The BSP's own IDTR is not
  // changed.
  BspRegisters.Idtr.Base = reinterpret_cast<UINTN>(IdtCopy);
  // With a zero selector ApplyCpuControlState skips the task register, so the APs do not load the
  // BSP's task-state segment.
  BspRegisters.Tr = 0;
  auto *Info = reinterpret_cast<CPU_INFO_IN_HOB *>(MpData->CpuInfoInHob);
  for (UINTN Index = 0; Index < Max; Index++) {
    SpinLockInit(&MpData->CpuData[Index].ApLock);
    MpData->CpuData[Index].StartupApSignal = reinterpret_cast<volatile UINT32 *>(Buffer + StacksSize) + Index;
  }
  // Must be set before the first wake-up, as every counting AP loads its control registers from
  // entry 0.
  MpData->CpuData[0].VolatileRegisters = BspRegisters;
  Info[0].InitialApicId = InitialApicId();
  Info[0].ApicId = CurrentApicId();
  Info[0].Health = 0;
  // Slot 0 belongs to the BSP, and stacks grow down from the end of their slot. Slot 2 would end
  // at Buffer + 3 * 0x8000.
  Info[0].ApTopOfStack = MpData->Buffer + kApStackSize;
  MpData->CpuData[0].CpuHealthy = TRUE;

  // In mode 1 ApRunOnce reloads the AP's saved registers and the MTRRs at a later wake-up; in
  // other modes it only flushes the TLB.
  MpData->ApLoopMode = 1;
  DEBUG((DEBUG_INFO, "AP Loop Mode is %d\n", MpData->ApLoopMode));
  MpData->WakeUpByInitSipiSipi = TRUE;
  // The processor microcode is not updated: this build has no microcode region.
  if (MtrrFeatureAvailable()) {
    ASSERT(ReadVariableMtrrCount() <= MTRR_NUMBER_OF_VARIABLE_MTRR);
    MtrrReadAll(&MpData->Mtrrs);
    // SyncApMicrocodeAndMtrrs writes nothing while this is FALSE, so APs are not given the zeroed
    // settings when MTRRs are unavailable.
    MpData->MtrrsSaved = TRUE;
  }
  ProgramVirtualWire();

  // With a limit of 1 and no earlier record neither branch runs: the count stays 1 and the BSP
  // stays number 0.
  if (Earlier == nullptr && Max > 1) {
    MpData->X2ApicEnable = FALSE;
    // This value makes ApRunOnce take its counting path, where an AP records itself instead of
    // running a procedure.
    MpData->InitFlag = ApInitConfig;
    WakeApsAndWait(MpData, TRUE, 0, nullptr, nullptr, TRUE);
    MpData->InitFlag = ApInitDone;
    ASSERT_TEXT(MpData->CpuCount <= Max, "CpuMpData->CpuCount <= LibPcdGet32(15U)");
    // An AP raises CpuCount before it fills its record and FinishedCount afterwards, so the count
    // alone does not show that the records are complete.
    WaitForFinishers(MpData);
    if (MpData->CpuCount > 255) {
      MpData->X2ApicEnable = TRUE;
    }
    if (MpData->X2ApicEnable) {
      DEBUG((DEBUG_INFO, "Force x2APIC mode!\n"));
      // The APs run this first and the BSP changes mode only after they have finished. ApRunOnce
      // then stores any APIC ID that changed, so sorting comes after this step.
      WakeApsAndWait(MpData, TRUE, 0, ForceX2ApicIfSupported, nullptr, TRUE);
      WaitForFinishers(MpData);
      if (ApicBaseMsrSupported()) {
        EnterX2ApicMode();
      }
      SetAllIdle(MpData);
    }
    DEBUG((DEBUG_INFO, "APIC MODE is %d\n", (UINT32)QueryApicMode()));
    SortByApicId(MpData);
    DEBUG((DEBUG_INFO, "MpInitLib: Find %d processors in system.\n", MpData->CpuCount));
  } else if (Earlier != nullptr) {
    MpData->CpuCount = Earlier->CpuCount;
    MpData->BspNumber = Earlier->BspNumber;
    // Switches to the earlier per-processor array, which holds the known APIC IDs, health and
    // stack tops; the new one has only the BSP's entry.
    MpData->CpuInfoInHob = Earlier->CpuInfoInHob;
    MpData->InitFlag = ApInitReconfig;
    for (UINTN Index = 0; Index < MpData->CpuCount; Index++) {
      CPU_AP_DATA &Ap = MpData->CpuData[Index];
      const CPU_INFO_IN_HOB &Old = reinterpret_cast<CPU_INFO_IN_HOB *>(MpData->CpuInfoInHob)[Index];
      SpinLockRelease(&Ap.ApLock);
      if (Old.InitialApicId > 254 || Index > 254) {
        MpData->X2ApicEnable = TRUE;
      }
      Ap.CpuHealthy = Old.Health == 0;
      Ap.ApFunction = 0;
      // These APs skip the counting path and so have saved nothing in the new record. Without the
      // BSP's values they would load zeros, CR3 included, at the wake-up below.
      Ap.VolatileRegisters = MpData->CpuData[0].VolatileRegisters;
    }
    if (Max > 1) {
      WakeApsAndWait(MpData, TRUE, 0, SyncApMicrocodeAndMtrrs, MpData, TRUE);
      WaitForFinishers(MpData);
    }
    MpData->InitFlag = ApInitDone;
    SetAllIdle(MpData);
  }

  // Stores the pointer, not the structure. CurrentCpuMpData on the BSP and a later start-up both
  // find the record through this HOB.
  BuildGuidHobWithData(&gCpuMpDataHobGuid, &MpData, sizeof MpData);
  Status = PeiServicesNotifyPpi(&mS3SmmInitDoneNotify);
  ASSERT_EFI_ERROR(Status);
  // Runs after sorting, so the BIST instances follow the final processor numbers.
  CollectBistData(MpData);
  Status = PeiServicesInstallPpi(&mMpServicesDescriptor);
  ASSERT_EFI_ERROR(Status);
  return Status;
}

EFI_STATUS EFIAPI S3SmmInitDoneNotify(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *) {
  CPU_MP_DATA *MpData = CurrentCpuMpData();
  // Mode 1 already has the flag set by the start-up above, so only another loop mode needs it
  // turned on here.
  if (MpData != nullptr && MpData->ApLoopMode != 1) {
    MpData->WakeUpByInitSipiSipi = TRUE;
  }
  return EFI_SUCCESS;
}

}  // extern "C"
