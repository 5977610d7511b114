// The MP services PPI members. They run on the BSP only; an AP calling one gets EFI_DEVICE_ERROR.
#include "MpInternal.h"
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"

namespace {

// The caller check of every member but WhoAmI.
EFI_STATUS CheckCallerIsBsp(CPU_MP_DATA *MpData) {
  UINTN Caller = 0;
  // A failed lookup is passed on unchanged, so a caller that has no processor number never reaches
  // the comparison with BspNumber.
  EFI_STATUS Status = ProcessorNumberOfCaller(MpData, &Caller);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Caller == MpData->BspNumber ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

// CpuInfoInHob holds an address as an integer. The array behind it is indexed by processor number,
// like CpuData, so one number picks matching entries in both.
CPU_INFO_IN_HOB *InfoOf(CPU_MP_DATA *MpData) { return reinterpret_cast<CPU_INFO_IN_HOB *>(MpData->CpuInfoInHob); }

// Used by MpStartupThisAP, which keeps its time in the AP's own record; MpStartupAllAPs keeps the
// batch's time in MpData instead.
VOID ClearApCounters(CPU_AP_DATA *Ap) {
  Ap->Finished = nullptr;
  Ap->ExpectedTime = 0;
  Ap->CurrentTime = 0;
  Ap->TotalTime = 0;
  Ap->Reserved = 0;
}

// The lowest-numbered AP of the batch that still waits and has not been started.
BOOLEAN WakeNextWaitingAp(CPU_MP_DATA *MpData) {
  for (UINTN Index = 0; Index < MpData->CpuCount; Index++) {
    CPU_AP_DATA &Ap = MpData->CpuData[Index];
    // Waiting together with idle means not yet started: a running AP is no longer idle, and a
    // collected one has lost Waiting.
    if (Index != MpData->BspNumber && Ap.Waiting && Ap.State == CpuStateIdle) {
      // The procedure and argument are taken from MpData, so the batch must be stored there before
      // the first call.
      WakeApsAndWait(MpData, FALSE, Index, MpData->Procedure, MpData->ProcArguments, TRUE);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

extern "C" {

EFI_STATUS EFIAPI MpGetNumberOfProcessors(const EFI_PEI_SERVICES **, EFI_PEI_MP_SERVICES_PPI *, UINTN *Number,
                                          UINTN *Enabled) {
  if (Number == nullptr || Enabled == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CPU_MP_DATA *MpData = CurrentCpuMpData();
  EFI_STATUS Status = CheckCallerIsBsp(MpData);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The BSP counts as enabled too. With four processors and one AP disabled, Number becomes 4 and
  // Enabled 3.
  UINTN Count = 0;
  for (UINTN Index = 0; Index < MpData->CpuCount; Index++) {
    if (MpData->CpuData[Index].State != CpuStateDisabled) {
      Count++;
    }
  }
  *Number = MpData->CpuCount;
  *Enabled = Count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MpGetProcessorInfo(const EFI_PEI_SERVICES **, EFI_PEI_MP_SERVICES_PPI *, UINTN ProcessorNumber,
                                     EFI_PROCESSOR_INFORMATION *Buffer) {
  CPU_MP_DATA *MpData = CurrentCpuMpData();
  EFI_STATUS Status = CheckCallerIsBsp(MpData);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Must come before the two arrays are indexed below.
  if (ProcessorNumber >= MpData->CpuCount) {
    return EFI_NOT_FOUND;
  }
  const CPU_INFO_IN_HOB &Info = InfoOf(MpData)[ProcessorNumber];
  const CPU_AP_DATA &Ap = MpData->CpuData[ProcessorNumber];
  Buffer->ProcessorId = Info.ApicId;
  // The bits are gathered from zero: a healthy, enabled BSP ends with 7, a healthy, enabled AP
  // with 6.
  Buffer->StatusFlag = 0;
  if (ProcessorNumber == MpData->BspNumber) {
    Buffer->StatusFlag |= PROCESSOR_AS_BSP_BIT;
  }
  if (Ap.CpuHealthy) {
    Buffer->StatusFlag |= PROCESSOR_HEALTH_STATUS_BIT;
  }
  if (Ap.State != CpuStateDisabled) {
    Buffer->StatusFlag |= PROCESSOR_ENABLED_BIT;
  }
  ApicIdToLocation(Info.ApicId, &Buffer->Location.Package, &Buffer->Location.Core, &Buffer->Location.Thread);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MpStartupAllAPs(const EFI_PEI_SERVICES **, EFI_PEI_MP_SERVICES_PPI *, EFI_AP_PROCEDURE Procedure,
                                  BOOLEAN SingleThread, UINTN TimeoutInMicroSeconds, VOID *Argument) {
  CPU_MP_DATA *MpData = CurrentCpuMpData();
  // Tested before the arguments and the caller, so a machine with one processor answers
  // EFI_NOT_STARTED even for a null procedure.
  if (MpData->CpuCount == 1) {
    return EFI_NOT_STARTED;
  }
  if (Procedure == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = CheckCallerIsBsp(MpData);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // This pass changes nothing: one busy AP refuses the whole request before any other has been
  // marked or woken. Disabled APs neither block the batch nor count towards it.
  BOOLEAN AnyIdle = FALSE;
  for (UINTN Index = 0; Index < MpData->CpuCount; Index++) {
    if (Index == MpData->BspNumber) {
      continue;
    }
    UINT32 State = MpData->CpuData[Index].State;
    if (State == CpuStateDisabled) {
      continue;
    }
    if (State != CpuStateIdle) {
      return EFI_NOT_READY;
    }
    AnyIdle = TRUE;
  }
  if (!AnyIdle) {
    return EFI_NOT_STARTED;
  }
  // RunningCount is the number of batch members not yet collected and Waiting marks which they
  // are. Both are rebuilt here, so marks left from an earlier batch cannot count.
  MpData->RunningCount = 0;
  for (UINTN Index = 0; Index < MpData->CpuCount; Index++) {
    CPU_AP_DATA &Ap = MpData->CpuData[Index];
    Ap.Waiting = FALSE;
    if (Index != MpData->BspNumber && Ap.State == CpuStateIdle) {
      Ap.Waiting = TRUE;
      MpData->RunningCount = MpData->RunningCount + 1;
    }
  }
  // Set before any AP is woken, because WakeNextWaitingAp reads the procedure and argument back
  // from here.
  MpData->Procedure = Procedure;
  MpData->ProcArguments = Argument;
  MpData->SingleThread = SingleThread;
  MpData->FinishedCount = 0;
  MpData->FailedCpuList = nullptr;
  MpData->TotalTime = 0;
  // One limit covers the whole batch, also when the APs run one after another. A result of 0 means
  // no limit.
  MpData->ExpectedTime = StartTimeout(TimeoutInMicroSeconds, &MpData->CurrentTime);

  // One at a time, the first AP is started here and the polling loop starts the others. With three
  // APs, RunningCount goes 3, 2, 1, 0, and AP 2 starts once AP 1 is collected.
  if (SingleThread) {
    WakeNextWaitingAp(MpData);
  } else {
    WakeApsAndWait(MpData, TRUE, 0, Procedure, Argument, FALSE);
  }
  for (;;) {
    for (UINTN Index = 0; Index < MpData->CpuCount; Index++) {
      CPU_AP_DATA &Ap = MpData->CpuData[Index];
      if (Index == MpData->BspNumber || !Ap.Waiting || Ap.State != CpuStateFinished) {
        continue;
      }
      MpData->RunningCount = MpData->RunningCount - 1;
      // Waiting has to be cleared before WakeNextWaitingAp runs. An AP that is idle and still
      // marked would look unstarted and be given the procedure again.
      Ap.Waiting = FALSE;
      SetApStateLocked(&Ap, CpuStateIdle);
      if (SingleThread) {
        WakeNextWaitingAp(MpData);
      }
    }
    // Looked at before the clock, so a batch whose last AP finished in this pass succeeds even if
    // the limit has just gone by.
    if (MpData->RunningCount == 0) {
      return EFI_SUCCESS;
    }
    if (MpData->ExpectedTime != 0 && TimeoutElapsed(&MpData->CurrentTime, &MpData->TotalTime, MpData->ExpectedTime)) {
      // In single-thread mode this also covers APs whose turn had not come. Clearing Waiting takes
      // them out of the batch.
      for (UINTN Index = 0; Index < MpData->CpuCount; Index++) {
        CPU_AP_DATA &Ap = MpData->CpuData[Index];
        if (Index != MpData->BspNumber && Ap.Waiting) {
          ResetApToIdle(Index);
          Ap.Waiting = FALSE;
        }
      }
      return EFI_TIMEOUT;
    }
  }
}

EFI_STATUS EFIAPI MpStartupThisAP(const EFI_PEI_SERVICES **, EFI_PEI_MP_SERVICES_PPI *, EFI_AP_PROCEDURE Procedure,
                                  UINTN ProcessorNumber, UINTN TimeoutInMicroseconds, VOID *Argument) {
  CPU_MP_DATA *MpData = CurrentCpuMpData();
  EFI_STATUS Status = CheckCallerIsBsp(MpData);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (ProcessorNumber >= MpData->CpuCount) {
    return EFI_NOT_FOUND;
  }
  if (ProcessorNumber == MpData->BspNumber || Procedure == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CPU_AP_DATA &Ap = MpData->CpuData[ProcessorNumber];
  if (Ap.State == CpuStateDisabled) {
    return EFI_INVALID_PARAMETER;
  }
  // An AP still busy with an earlier request is not given a second one (as the PI member says).
  if (Ap.State != CpuStateIdle) {
    return EFI_NOT_READY;
  }
  // Must precede StartTimeout, whose start time and limit would otherwise be wiped.
  ClearApCounters(&Ap);
  Ap.ExpectedTime = StartTimeout(TimeoutInMicroseconds, &Ap.CurrentTime);
  WakeApsAndWait(MpData, FALSE, ProcessorNumber, Procedure, Argument, FALSE);
  for (;;) {
    // Finishing is tested before the time-out, so a result that is already there wins.
    if (Ap.State == CpuStateFinished) {
      // Without the return to idle, the next request for this AP would get EFI_NOT_READY.
      SetApStateLocked(&Ap, CpuStateIdle);
      return EFI_SUCCESS;
    }
    if (Ap.ExpectedTime != 0 && TimeoutElapsed(&Ap.CurrentTime, &Ap.TotalTime, Ap.ExpectedTime)) {
      ResetApToIdle(ProcessorNumber);
      return EFI_TIMEOUT;
    }
  }
}

// Checks the request and probes the BSP flag, but leaves the roles alone: no path through it
// returns success.
EFI_STATUS EFIAPI MpSwitchBSP(const EFI_PEI_SERVICES **, EFI_PEI_MP_SERVICES_PPI *, UINTN ProcessorNumber, BOOLEAN) {
  CPU_MP_DATA *MpData = CurrentCpuMpData();
  // Read before the timer is masked, since Restore needs to know whether it was masked on entry.
  UINT32 LvtTimer = ReadLocalApicReg(kApicLvtTimerRegister);
  MaskApicTimer();
  BOOLEAN Interrupts = SaveAndClearInterruptFlag();
  MaskLvtLint();
  // Every return below goes through this, so the interrupt flag and the timer mask come back on
  // refusals as well.
  auto Restore = [&](EFI_STATUS Result) {
    RestoreInterruptFlag(Interrupts);
    // Bit 16 is the mask bit of the timer entry. An entry value of 0x20 has it clear, so the timer
    // is unmasked again; 0x10020 stays masked.
    if ((LvtTimer & (1u << 16)) == 0) {
      LocalApicRegWrite(kApicLvtTimerRegister, ReadLocalApicReg(kApicLvtTimerRegister) & ~(1u << 16));
    }
    return Result;
  };
  EFI_STATUS Status = CheckCallerIsBsp(MpData);
  if (EFI_ERROR(Status)) {
    return Restore(Status);
  }
  if (ProcessorNumber >= MpData->CpuCount) {
    return Restore(EFI_NOT_FOUND);
  }
  UINT32 Target = MpData->CpuData[ProcessorNumber].State;
  if (Target == CpuStateDisabled || ProcessorNumber == MpData->BspNumber) {
    return Restore(EFI_INVALID_PARAMETER);
  }
  if (Target != CpuStateIdle) {
    return Restore(EFI_NOT_READY);
  }
  // The record of the calling processor is found through the BSP flag of its APIC base MSR. Where
  // the flag does not follow a write (QEMU keeps it read-only) both processors would find the
  // wrong record after a switch, so the role exchange is refused; it is not built in this module.
  UINT64 Base = AsmReadMsr64(kMsrApicBase);
  // The probe clears the flag, reads it back and rewrites the old value. From 0xFEE00900, reading
  // 0xFEE00800 means the flag follows writes, and reading 0xFEE00900 means it does not.
  AsmWriteMsr64(kMsrApicBase, Base & ~kApicBaseBsp);
  BOOLEAN Follows = (AsmReadMsr64(kMsrApicBase) & kApicBaseBsp) == 0;
  AsmWriteMsr64(kMsrApicBase, Base);
  DEBUG((DEBUG_INFO, "SwitchBSP: the BSP flag of the APIC base MSR %a a write; no role exchange\n",
         Follows ? "follows" : "ignores"));
  return Restore(EFI_UNSUPPORTED);
}

EFI_STATUS EFIAPI MpEnableDisableAP(const EFI_PEI_SERVICES **, EFI_PEI_MP_SERVICES_PPI *, UINTN ProcessorNumber,
                                    BOOLEAN EnableAP, UINT32 *HealthFlag) {
  CPU_MP_DATA *MpData = CurrentCpuMpData();
  EFI_STATUS Status = CheckCallerIsBsp(MpData);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (ProcessorNumber == MpData->BspNumber) {
    return EFI_INVALID_PARAMETER;
  }
  if (ProcessorNumber >= MpData->CpuCount) {
    return EFI_NOT_FOUND;
  }
  CPU_AP_DATA &Ap = MpData->CpuData[ProcessorNumber];
  if (!EnableAP) {
    SetApStateLocked(&Ap, CpuStateDisabled);
  } else {
    ResetApToIdle(ProcessorNumber);
  }
  // A null pointer leaves the recorded health alone. Otherwise the health bit is taken over
  // whether the AP is being enabled or disabled.
  if (HealthFlag != nullptr) {
    Ap.CpuHealthy = (*HealthFlag & PROCESSOR_HEALTH_STATUS_BIT) != 0;
  }
  return EFI_SUCCESS;
}

// There is no BSP check here, so an AP procedure can ask for its own number.
EFI_STATUS EFIAPI MpWhoAmI(const EFI_PEI_SERVICES **, EFI_PEI_MP_SERVICES_PPI *, UINTN *ProcessorNumber) {
  if (ProcessorNumber == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return ProcessorNumberOfCaller(CurrentCpuMpData(), ProcessorNumber);
}

// The initialisers are matched by position, so their order must stay that of the PPI structure's
// members.
EFI_PEI_MP_SERVICES_PPI gMpServicesPpi = {MpGetNumberOfProcessors,
                                          MpGetProcessorInfo,
                                          MpStartupAllAPs,
                                          MpStartupThisAP,
                                          MpSwitchBSP,
                                          MpEnableDisableAP,
                                          MpWhoAmI};

}  // extern "C"
