// The services-table template, the record lookup and the boot-mode and HOB-list services.
#include "Foundation.h"
#include "Ppi/CpuIo.h"
#include "Ppi/PciCfg2.h"
#include "library/debug/DebugLib.h"
#include "library/pei/PeiLib.h"

namespace {

// The initialisers are positional, so their order must follow the fields of EFI_PEI_SERVICES. Two
// neighbours with the same signature could be swapped without a compile error. The template is
// constant; each record works on its own copy, whose CpuIo field is reachable through CpuIoSlot.
constexpr EFI_PEI_SERVICES kServicesTemplate = {
    {PEI_SERVICES_SIGNATURE, PEI_SERVICES_REVISION, sizeof(EFI_PEI_SERVICES), 0, 0},
    PeiInstallPpi,
    PeiReInstallPpi,
    PeiLocatePpi,
    PeiNotifyPpi,
    PeiGetBootMode,
    PeiSetBootMode,
    PeiGetHobList,
    PeiCreateHob,
    PeiFfsFindNextVolume,
    PeiFfsFindNextFile,
    PeiFfsFindSectionData,
    PeiInstallPeiMemory,
    PeiAllocatePages,
    PeiAllocatePool,
    CopyMemNonEmpty,
    SetMemService,
    PeiReportStatusCode,
    PeiResetSystem,
    &mDefaultCpuIoPpi,
    &mDefaultPciCfg2Ppi,
    PeiFfsFindFileByName,
    PeiFfsGetFileInfo,
    PeiFfsGetVolumeInfo,
    PeiRegisterForShadow,
    PeiFfsFindSectionData3,
    PeiFfsGetFileInfo2,
    PeiResetSystem2,
    PeiFreePages,
};

}  // namespace

// Steps back from the address of the ServicesPointer member to the record around it. The argument
// must therefore be that member's own address; a copy of the pointer kept elsewhere would lead to
// the wrong memory.
FOUNDATION_INSTANCE *FoundationFromServices(const EFI_PEI_SERVICES **PeiServices) {
  return CR(PeiServices, FOUNDATION_INSTANCE, ServicesPointer, FOUNDATION_SIGNATURE);
}

// Relies on the pointer stored by InitServiceTable, which has to run first.
FOUNDATION_INSTANCE *CurrentFoundation() { return FoundationFromServices(LoadPeiServicesPointer()); }

const EFI_PEI_SERVICES **ServicesOf(FOUNDATION_INSTANCE *Record) { return &Record->ServicesPointer; }

VOID InitServiceTable(FOUNDATION_INSTANCE *Record) {
  Record->ServiceTable = kServicesTemplate;
  // The record now points into itself, so it cannot be moved or copied without setting these
  // pointers again.
  Record->ServicesPointer = &Record->ServiceTable;
  Record->CpuIoSlot = &Record->ServiceTable.CpuIo;
  // Published last, when the table behind the pointer is complete.
  StorePeiServicesPointer(ServicesOf(Record));
}

// The mode lives in the first HOB, so until a HOB list exists the default is reported.
EFI_BOOT_MODE CurrentBootMode(FOUNDATION_INSTANCE *Record) {
  return Record->HobList == nullptr ? BOOT_WITH_FULL_CONFIGURATION : Record->HobList->BootMode;
}

EFI_STATUS EFIAPI PeiGetBootMode(const EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE *BootMode) {
  FOUNDATION_INSTANCE *Record = FoundationFromServices(PeiServices);
  if (BootMode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *BootMode = CurrentBootMode(Record);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiSetBootMode(const EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE BootMode) {
  FOUNDATION_INSTANCE *Record = FoundationFromServices(PeiServices);
  // Without a HOB list the value is not kept, although the call still succeeds.
  if (Record->HobList != nullptr) {
    Record->HobList->BootMode = BootMode;
  }
  return EFI_SUCCESS;
}

// Before the HOB list exists this succeeds and hands out null.
EFI_STATUS EFIAPI PeiGetHobList(const EFI_PEI_SERVICES **PeiServices, VOID **HobList) {
  FOUNDATION_INSTANCE *Record = FoundationFromServices(PeiServices);
  if (HobList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *HobList = Record->HobList;
  return EFI_SUCCESS;
}
