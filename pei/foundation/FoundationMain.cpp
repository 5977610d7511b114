// FoundationMain in its three lives (from SEC, after the stack switch, as the copy in permanent
// memory) and the continuation they share: shadow pass, dispatcher, DXE loader.
#include "Foundation.h"
#include "Ppi/DxeIpl.h"
#include "Ppi/MemoryDiscovered.h"
#include "Ppi/TemporaryRam.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

extern "C" VOID EFIAPI EarlyFoundationEntry(const EFI_SEC_PEI_HAND_OFF *SecCoreData,
                                            const EFI_PEI_PPI_DESCRIPTOR *PpiList);

namespace {

// The null interface makes this PPI a pure signal: consumers react to its GUID and have nothing to
// call. It has static storage because the PPI database is given its address.
constinit EFI_PEI_PPI_DESCRIPTOR mMemoryDiscoveredDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiMemoryDiscoveredPpiGuid, nullptr};

// Entry after the switch: convert the record in place, load this image into memory and enter
// the copy. Does not return.
[[noreturn]] VOID EnterMemoryCopy(const EFI_SEC_PEI_HAND_OFF *SecCoreData, FOUNDATION_INSTANCE *Previous) {
  MigrateRecordAfterSwitch(Previous);
  Previous->PeiMemoryInstalled = TRUE;
  Previous->DispatcherReentered = TRUE;
  // Two jobs in one store. The value serves as the entry for S3 resume, which loads no copy and
  // re-enters this same image, and being non-null it tells FoundationMain that the switch has
  // already been handled.
  Previous->MemoryCopyEntry = FoundationMain;
  if (CurrentBootMode(Previous) != BOOT_ON_S3_RESUME) {
    CORE_FV_ENTRY *Boot = CoreFvAtIndex(Previous, 0);
    EFI_PEI_FILE_HANDLE Self = nullptr;
    EFI_STATUS Status =
        Boot->VolumePpi->FindFileByType(Boot->VolumePpi, EFI_FV_FILETYPE_PEI_CORE, Boot->FvHandle, &Self);
    ASSERT_EFI_ERROR(Status);
    EFI_PHYSICAL_ADDRESS Entry = 0;
    UINT32 Auth = 0;
    if (!EFI_ERROR(Status)) {
      Status = LoadPeimImage(Previous, Self, PEIM_STATE_NOT_DISPATCHED, &Entry, &Auth);
      ASSERT_EFI_ERROR(Status);
    }
    // Catches a failed file search as well as a failed load, since there is no entry address to
    // jump to in either case.
    if (EFI_ERROR(Status)) {
      DeadLoop();
    }
    // The copy's FoundationMain lies as far from the copy's entry as ours lies from our entry.
    INTN Distance = (INTN)(UINTN)FoundationMain - (INTN)(UINTN)EarlyFoundationEntry;
    // For example, with our entry at 0x1000 and FoundationMain at 0x1400 the distance is 0x400, so
    // a copy entered at 0x7F001000 has its FoundationMain at 0x7F001400. The distance is signed
    // because the linker may place FoundationMain below the entry.
    Previous->MemoryCopyEntry = (FOUNDATION_MAIN)(UINTN)((INTN)Entry + Distance);
  }
  Previous->MemoryCopyEntry(SecCoreData, nullptr, Previous);
  ASSERT(FALSE);
  DeadLoop();
}

// The copy's own start: take the record over, point the foundation's PPIs into this image.
VOID TakeOverRecord(FOUNDATION_INSTANCE *Record) {
  // Both interface pointers are saved here and put back after InitServiceTable, so the CPU I/O and
  // PCI access in use before the rebuild stays in use.
  EFI_PEI_CPU_IO_PPI *CpuIo = Record->ServiceTable.CpuIo;
  EFI_PEI_PCI_CFG2_PPI *PciCfg = Record->ServiceTable.PciCfg;
  InitServiceTable(Record);
  Record->ServiceTable.CpuIo = CpuIo;
  Record->ServiceTable.PciCfg = PciCfg;
  Record->MemoryPending = FALSE;

  const EFI_PEI_SERVICES **Services = ServicesOf(Record);
  FIRMWARE_VOLUME_PPI_INSTANCE *Instances[2] = {&mFvPpiFfs2, &mFvPpiFfs3};
  EFI_PEI_PPI_DESCRIPTOR *Descriptors[2] = {&mFvPpiFfs2Descriptor, &mFvPpiFfs3Descriptor};
  for (UINTN Index = 0; Index < 2; Index++) {
    // Old is what the reinstall replaces, and OldPpi is what identifies the volume entries that
    // still call through the previous instance.
    EFI_PEI_PPI_DESCRIPTOR *Old = nullptr;
    VOID *OldPpi = nullptr;
    EFI_STATUS Status = LocatePpiOf(Record, Descriptors[Index]->Guid, 0, &Old, &OldPpi);
    ASSERT_EFI_ERROR(Status);
    if (EFI_ERROR(Status)) {
      continue;
    }
    Status = PeiReInstallPpi(Services, Old, Descriptors[Index]);
    ASSERT_EFI_ERROR(Status);
    // Reinstalling the PPI does not touch the volume table, so entries holding the old interface
    // are redirected here. Volumes served by some other PPI keep theirs.
    for (UINTN Fv = 0; Fv < Record->FvTableCount; Fv++) {
      if (Record->Fv[Fv].VolumePpi == OldPpi) {
        Record->Fv[Fv].VolumePpi = &Instances[Index]->Ppi;
      }
    }
  }
  // The record still names the old descriptor at this point; the field may be updated only after
  // the reinstall has used it.
  EFI_STATUS Status = PeiReInstallPpi(Services, Record->LoadFileDescriptor, &mLoadFileDescriptor);
  ASSERT_EFI_ERROR(Status);
  Record->LoadFileDescriptor = &mLoadFileDescriptor;

  VOID *Done = nullptr;
  // The PPI is optional, so a failed lookup is no error. The call waits until the PPIs above have
  // been switched over.
  if (!EFI_ERROR(LocatePpiOf(Record, &gEfiTemporaryRamDonePpiGuid, 0, nullptr, &Done))) {
    ((EFI_PEI_TEMPORARY_RAM_DONE_PPI *)Done)->TemporaryRamDone();
  }
  AddPpiList(Record, &mMemoryDiscoveredDescriptor, TRUE);
  DispatchPendingNotifies(Record);
}

[[noreturn]] VOID ContinueToDxe(FOUNDATION_INSTANCE *Record, const EFI_SEC_PEI_HAND_OFF *SecCoreData) {
  ShadowRegisteredModules(Record);
  RunDispatcher(Record, SecCoreData);
  // Outside S3 resume, the dispatcher is expected to come back only in the life that runs from
  // permanent memory.
  if (CurrentBootMode(Record) != BOOT_ON_S3_RESUME) {
    ASSERT_TEXT(Record->PeiMemoryInstalled, "PrivateData.PeiMemoryInstalled == ((BOOLEAN)(1==1))");
  }
  VOID *Ppi = nullptr;
  if (EFI_ERROR(LocatePpiOf(Record, &gEfiDxeIplPpiGuid, 0, nullptr, &Ppi))) {
    ASSERT_TEXT(FALSE, "DXE IPL PPI is missing");
    ReportStatusCodeIfEnabled(EFI_ERROR_CODE | EFI_ERROR_MAJOR, EFI_SW_PEI_CORE_EC_DXEIPL_NOT_FOUND);
    DeadLoop();
  }
  DEBUG((DEBUG_INFO, "DXE IPL Entry\n"));
  auto *DxeIpl = (EFI_DXE_IPL_PPI *)Ppi;
  EFI_PEI_HOB_POINTERS HobList;
  HobList.HandoffInformationTable = Record->HobList;
  EFI_STATUS Status = DxeIpl->Entry(DxeIpl, (EFI_PEI_SERVICES **)ServicesOf(Record), HobList);
  ASSERT_EFI_ERROR(Status);
  // Reached even when Entry reports success: the handover is not meant to return, and there is
  // nothing to go back to.
  DeadLoop();
}

}  // namespace

// Previous selects the life: null means entry from SEC, a record with a null MemoryCopyEntry means
// the stack has just been switched, and a record with that field set means this is the copy.
extern "C" VOID EFIAPI FoundationMain(const EFI_SEC_PEI_HAND_OFF *SecCoreData, const EFI_PEI_PPI_DESCRIPTOR *PpiList,
                                      FOUNDATION_INSTANCE *Previous) {
  if (Previous != nullptr && Previous->MemoryCopyEntry == nullptr) {
    EnterMemoryCopy(SecCoreData, Previous);
  }
  // Both locals live in this frame for the rest of the phase, which works because no path returns
  // from here.
  FOUNDATION_INSTANCE Record;
  EFI_SEC_PEI_HAND_OFF HandOff;
  MemCopy(&HandOff, SecCoreData, sizeof(HandOff));
  if (Previous == nullptr) {
    if (!FoundationFirstEntry(&Record, &HandOff, PpiList)) {
      DeadLoop();
    }
  } else {
    // The bytewise copy still carries the previous image's service table and PPI pointers, so
    // TakeOverRecord must run before the record is used further.
    MemCopy(&Record, Previous, sizeof(Record));
    TakeOverRecord(&Record);
  }
  ContinueToDxe(&Record, &HandOff);
}

// Adapts the untyped arguments of the stack switch. Record must not be null, or FoundationMain
// would take the call for a first entry.
extern "C" VOID EFIAPI FoundationMainAfterSwitch(VOID *SecCoreData, VOID *Record) {
  FoundationMain((const EFI_SEC_PEI_HAND_OFF *)SecCoreData, nullptr, (FOUNDATION_INSTANCE *)Record);
}
