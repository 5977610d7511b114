// Finding the processors' record and the calling processor, and the per-processor state that is
// only ever written under the processor's lock.
#include "MpInternal.h"
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"

extern "C" {

CPU_MP_DATA *CurrentCpuMpData() {
  if ((AsmReadMsr64(kMsrApicBase) & kApicBaseBsp) != 0) {
    VOID *Hob = NextGuidHobOf(&gCpuMpDataHobGuid, HobListFromServices());
    CPU_MP_DATA *MpData = nullptr;
    if (Hob != nullptr) {
      MemCopy(&MpData, static_cast<UINT8 *>(Hob) + sizeof(EFI_HOB_GUID_TYPE), sizeof MpData);
    }
    ASSERT_TEXT(MpData != nullptr, "CpuMpData != ((void *) 0)");
    return MpData;
  }
  // An AP runs on the IDT copy, which the record follows directly.
  IA32_DESCRIPTOR Idtr;
  ReadIdtr(&Idtr);
  return reinterpret_cast<CPU_MP_DATA *>(Idtr.Base + Idtr.Limit + 1);
}

EFI_STATUS ProcessorNumberOfCaller(CPU_MP_DATA *MpData, UINTN *ProcessorNumber) {
  UINT32 ApicId = CurrentApicId();
  auto *Info = reinterpret_cast<CPU_INFO_IN_HOB *>(MpData->CpuInfoInHob);
  for (UINTN Index = 0; Index < MpData->CpuCount; Index++) {
    if (Info[Index].ApicId == ApicId) {
      *ProcessorNumber = Index;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

VOID SetApStateLocked(CPU_AP_DATA *Ap, UINT32 State) {
  SpinLockAcquireTimed(&Ap->ApLock);
  Ap->State = State;
  SpinLockRelease(&Ap->ApLock);
}

UINT32 ApStateLocked(CPU_AP_DATA *Ap) {
  SpinLockAcquireTimed(&Ap->ApLock);
  UINT32 State = Ap->State;
  SpinLockRelease(&Ap->ApLock);
  return State;
}

}  // extern "C"
