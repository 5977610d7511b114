// What an application processor does once the start-up code has given it a stack: on the first
// count it records itself; on every later wake-up it runs the procedure it was given. Then it
// saves its control registers, reports itself finished and halts until the next INIT-SIPI-SIPI.
// The registers are saved before any report (its record, its state, the counts): once the BSP
// sees one it may send the next INIT at any moment, and an AP reset before saving them would load
// zeros (CR3 0 with paging on) at its next wake-up.
#include "MpInternal.h"
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"

namespace {

VOID MirrorBspTimer(CPU_MP_DATA *MpData) {
  if ((ReadLocalApicReg(kApicSvrRegister) & 0x100) == 0) {
    LocalApicRegWrite(kApicSvrRegister, ReadLocalApicReg(kApicSvrRegister) | 0x100);
  }
  LocalApicRegWrite(kApicTimerInitialCountRegister, MpData->CurrentTimerCount);
  UINTN Divide = MpData->DivideValue;
  ASSERT_TEXT(Divide <= 128 && Divide != 0 && (Divide & (Divide - 1)) == 0, "DivideValue <= 128");
  // Divide value 2^(code + 1) mod 8: 1 -> 0b1011, 2 -> 0b0000, 4 -> 0b0001, ...
  UINT32 Code = static_cast<UINT32>((HighestSetBit64(Divide) + 7) & 7);
  UINT32 DivideRegister = (ReadLocalApicReg(kApicTimerDivideRegister) & ~0xBu) | (Code & 3) | ((Code & 4) << 1);
  LocalApicRegWrite(kApicTimerDivideRegister, DivideRegister);
  UINT32 Lvt = ReadLocalApicReg(kApicLvtTimerRegister) & ~(0xFFu | (3u << 17) | (1u << 16));
  Lvt |= MpData->Vector;
  if (MpData->PeriodicMode) {
    Lvt |= 1u << 17;
  }
  LocalApicRegWrite(kApicLvtTimerRegister, Lvt);
  MaskApicTimer();
}

VOID RecordApInfo(CPU_MP_DATA *MpData, UINTN ApIndex, UINT32 Bist, UINT64 StackTop) {
  auto *Info = reinterpret_cast<CPU_INFO_IN_HOB *>(MpData->CpuInfoInHob);
  CPU_AP_DATA &Ap = MpData->CpuData[ApIndex];
  Info[ApIndex].InitialApicId = InitialApicId();
  Info[ApIndex].ApicId = CurrentApicId();
  Info[ApIndex].Health = Bist;
  Info[ApIndex].ApTopOfStack = StackTop;
  Ap.Waiting = FALSE;
  Ap.CpuHealthy = Bist == 0;
  if (Info[ApIndex].InitialApicId > 0xFE) {
    SpinLockAcquireTimed(&MpData->MpLock);
    MpData->X2ApicEnable = TRUE;
    SpinLockRelease(&MpData->MpLock);
  }
  SpinLockInit(&Ap.ApLock);
  SetApStateLocked(&Ap, CpuStateIdle);
}

}  // namespace

extern "C" {

VOID ApRunOnce(AP_START_EXCHANGE *ExchangeInfo, UINTN ApIndex) {
  auto *MpData = reinterpret_cast<CPU_MP_DATA *>(ExchangeInfo->CpuMpData);
  BOOLEAN Counting = MpData->InitFlag == ApInitConfig;
  ProgramVirtualWire();
  MaskLvtLint();
  MirrorBspTimer(MpData);

  UINTN ProcessorNumber = ApIndex;
  if (Counting) {
    // An AP numbered at or past the processor limit has no stack slot or record: it writes
    // nothing and parks (the start-up code already stops it; this keeps the rule in one place).
    if (ApIndex >= MpData->MaxProcessors) {
      AtomicDecrement32(reinterpret_cast<volatile UINT32 *>(&ExchangeInfo->RunningCount));
      return;
    }
    AtomicIncrement32(&MpData->CpuCount);
    UINT64 StackTop = MpData->Buffer + (ApIndex + 1) * MpData->ApStackSize;
    UINT32 Bist = *reinterpret_cast<volatile UINT32 *>(static_cast<UINTN>(StackTop - 8));
    SyncApMicrocodeAndMtrrs(MpData);
    ApplyCpuControlState(&MpData->CpuData[0].VolatileRegisters, FALSE);
    CaptureCpuControlState(&MpData->CpuData[ApIndex].VolatileRegisters);
    RecordApInfo(MpData, ApIndex, Bist, StackTop);
  } else {
    if (EFI_ERROR(ProcessorNumberOfCaller(MpData, &ProcessorNumber))) {
      return;
    }
    CPU_AP_DATA &Ap = MpData->CpuData[ProcessorNumber];
    AtomicCompareExchange32(Ap.StartupApSignal, kStartSignal, 0);
    if (MpData->ApLoopMode == 1) {
      ApplyCpuControlState(&Ap.VolatileRegisters, TRUE);
      // Woken by INIT, which QEMU's processors do not survive with their MTRRs: the BSP's again.
      SyncApMicrocodeAndMtrrs(MpData);
    } else {
      TlbFlush();
    }
    BOOLEAN Given = Ap.State == CpuStateReady;
    if (Given) {
      auto Procedure = reinterpret_cast<EFI_AP_PROCEDURE>(Ap.ApFunction);
      if (Procedure != nullptr) {
        SetApStateLocked(&Ap, CpuStateBusy);
        Procedure(reinterpret_cast<VOID *>(Ap.ApFunctionArgument));
        auto *Info = reinterpret_cast<CPU_INFO_IN_HOB *>(MpData->CpuInfoInHob);
        UINT32 ApicId = CurrentApicId();
        UINT32 Initial = InitialApicId();
        if (ApicId != Info[ProcessorNumber].ApicId || Initial != Info[ProcessorNumber].InitialApicId) {
          // The procedure changed the APIC mode (x2APIC): the IDs follow.
          Info[ProcessorNumber].ApicId = ApicId;
          Info[ProcessorNumber].InitialApicId = Initial;
        }
      }
    }
    CaptureCpuControlState(&Ap.VolatileRegisters);
    if (Given) {
      SetApStateLocked(&Ap, CpuStateFinished);
    }
  }
  AtomicIncrement32(&MpData->FinishedCount);
  // The exchange record is only counted while the first count waits for it: after a later wake-up
  // the BSP has already put the old contents of the wake-up buffer back.
  if (Counting) {
    AtomicDecrement32(reinterpret_cast<volatile UINT32 *>(&ExchangeInfo->RunningCount));
  }
}

VOID EFIAPI SyncApMicrocodeAndMtrrs(VOID *Argument) {
  // No microcode region in this build: only the BSP's MTRRs are copied.
  auto *MpData = static_cast<CPU_MP_DATA *>(Argument);
  if (MpData->MtrrsSaved) {
    MtrrWriteAll(&MpData->Mtrrs);
  }
}

VOID EFIAPI ApWakeupMain(AP_START_EXCHANGE *ExchangeInfo, UINTN ApIndex) {
  ApRunOnce(ExchangeInfo, ApIndex);
  for (;;) {
    CpuDisableInterrupts();
    CpuHalt();
  }
}

VOID CaptureCpuControlState(CPU_CONTROL_STATE *Registers) {
  Registers->Cr0 = ReadCr0();
  Registers->Cr3 = ReadCr3();
  Registers->Cr4 = ReadCr4();
  UINT32 Edx;
  CpuidRead(1, nullptr, nullptr, nullptr, &Edx);
  if ((Edx & (1u << 2)) != 0) {
    Registers->Dr0 = ReadDr(0);
    Registers->Dr1 = ReadDr(1);
    Registers->Dr2 = ReadDr(2);
    Registers->Dr3 = ReadDr(3);
    Registers->Dr6 = ReadDr(6);
    Registers->Dr7 = ReadDr(7);
  }
  ReadGdtr(&Registers->Gdtr);
  ReadIdtr(&Registers->Idtr);
  Registers->Tr = ReadTr();
}

VOID ApplyCpuControlState(const CPU_CONTROL_STATE *Registers, BOOLEAN RestoreDebugRegisters) {
  WriteCr3(Registers->Cr3);
  WriteCr4(Registers->Cr4);
  WriteCr0(Registers->Cr0);
  UINT32 Edx;
  CpuidRead(1, nullptr, nullptr, nullptr, &Edx);
  if (RestoreDebugRegisters && (Edx & (1u << 2)) != 0) {
    WriteDr(0, Registers->Dr0);
    WriteDr(1, Registers->Dr1);
    WriteDr(2, Registers->Dr2);
    WriteDr(3, Registers->Dr3);
    WriteDr(6, Registers->Dr6);
    WriteDr(7, Registers->Dr7);
  }
  WriteGdtr(&Registers->Gdtr);
  WriteIdtr(&Registers->Idtr);
  UINT16 Tr = Registers->Tr;
  if (Tr != 0 && Tr < Registers->Gdtr.Limit) {
    auto *Descriptor = reinterpret_cast<UINT8 *>(Registers->Gdtr.Base + Tr);
    if ((Descriptor[5] & 0x80) != 0) {
      Descriptor[5] &= static_cast<UINT8>(~0x02);  // not busy
      WriteTr(Tr);
    }
  }
}

}  // extern "C"
