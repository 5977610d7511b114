// The foundation's first entry from SEC: record, hand-off HOB, own PPIs, the boot volume, SEC's
// PPIs and HOBs.
#include "Foundation.h"
#include "Ppi/LoadFile.h"
#include "Ppi/SecHobData.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

// The HOB list starts at the base of temporary RAM and grows upward, while free memory ends at the
// top of that RAM. With a base of 0x1000000 and a size of 0x10000, EfiMemoryTop and
// EfiFreeMemoryTop are both 0x1010000.
VOID BuildHandoffHob(FOUNDATION_INSTANCE *Record, const EFI_SEC_PEI_HAND_OFF *SecCoreData) {
  UINT64 Base = (UINTN)SecCoreData->PeiTemporaryRamBase;
  auto *Hob = (EFI_HOB_HANDOFF_INFO_TABLE *)(UINTN)Base;
  Hob->Header.HobType = EFI_HOB_TYPE_HANDOFF;
  Hob->Header.HobLength = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
  Hob->Header.Reserved = 0;
  Hob->Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  Hob->BootMode = BOOT_WITH_FULL_CONFIGURATION;
  Hob->EfiMemoryTop = Base + SecCoreData->PeiTemporaryRamSize;
  Hob->EfiMemoryBottom = Base;
  Hob->EfiFreeMemoryTop = Hob->EfiMemoryTop;
  // Must be set before CloseHobList, which writes the end HOB at this address.
  Hob->EfiEndOfHobList = Base + sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
  CloseHobList(Hob);
  Record->HobList = Hob;
}

// Measures and checks SEC's whole list first, then copies it in one block, so a malformed list
// leaves the record's own list untouched. A missing PPI, a failing GetHobs or a null list counts
// as success, since SEC need not supply HOBs.
EFI_STATUS InstallSecHobData(FOUNDATION_INSTANCE *Record) {
  VOID *Ppi = nullptr;
  if (EFI_ERROR(LocatePpiOf(Record, &gEfiSecHobDataPpiGuid, 0, nullptr, &Ppi))) {
    return EFI_SUCCESS;
  }
  auto *SecHobData = (EFI_SEC_HOB_DATA_PPI *)Ppi;
  EFI_HOB_GENERIC_HEADER *SecHobs = nullptr;
  if (EFI_ERROR(SecHobData->GetHobs(SecHobData, &SecHobs)) || SecHobs == nullptr) {
    return EFI_SUCCESS;
  }
  ASSERT_TEXT(SecHobs->HobType != EFI_HOB_TYPE_HANDOFF, "HobStart.Header->HobType != 0x0001");
  // The record's list already begins with its own hand-off HOB, and a second one is refused.
  if (SecHobs->HobType == EFI_HOB_TYPE_HANDOFF) {
    return EFI_INVALID_PARAMETER;
  }
  // Counts the HOBs without SEC's end HOB: two HOBs of 0x18 and 0x30 bytes give 0x48.
  UINTN Length = 0;
  for (auto *Hob = (UINT8 *)SecHobs; ((EFI_HOB_GENERIC_HEADER *)Hob)->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST;) {
    UINT16 HobLength = ((EFI_HOB_GENERIC_HEADER *)Hob)->HobLength;
    // A HOB shorter than its header, or not a multiple of 8, cannot be walked.
    if (HobLength < sizeof(EFI_HOB_GENERIC_HEADER) || (HobLength & 7) != 0) {
      ASSERT(FALSE);
      return EFI_INVALID_PARAMETER;
    }
    Length += HobLength;
    Hob += HobLength;
  }
  EFI_HOB_HANDOFF_INFO_TABLE *Handoff = Record->HobList;
  if (!HeapHasRoom(Handoff, Length, "PeiInstallSecHobData fail: SecHobListLength - 0x%08x\n")) {
    ASSERT_EFI_ERROR(EFI_OUT_OF_RESOURCES);
    return EFI_OUT_OF_RESOURCES;
  }
  // The copy starts on top of the current end HOB, so CloseHobList has to write a new one behind
  // the added HOBs.
  MemCopy((VOID *)(UINTN)Handoff->EfiEndOfHobList, SecHobs, Length);
  Handoff->EfiEndOfHobList += Length;
  CloseHobList(Handoff);
  return EFI_SUCCESS;
}

BOOLEAN FoundationFirstEntry(FOUNDATION_INSTANCE *Record, const EFI_SEC_PEI_HAND_OFF *SecCoreData,
                             const EFI_PEI_PPI_DESCRIPTOR *PpiList) {
  // Comes first, because the steps below fill a record whose counts and pointers start at zero.
  MemZero(Record, sizeof(*Record));
  Record->Signature = FOUNDATION_SIGNATURE;
  InitServiceTable(Record);
  BuildHandoffHob(Record, SecCoreData);

  EFI_STATUS Status = RegisterPpiNotifyList(Record, &mSecurityNotifyDescriptor, TRUE);
  ASSERT_EFI_ERROR(Status);
  Record->DispatcherReentered = FALSE;
  // Both volume format PPIs must be in the database before the boot volume's FileSystemGuid is
  // looked up as a PPI GUID below.
  AddPpiList(Record, &mFvPpiFfs2Descriptor, TRUE);
  AddPpiList(Record, &mFvPpiFfs3Descriptor, TRUE);

  auto *Boot = (EFI_FIRMWARE_VOLUME_HEADER *)SecCoreData->BootFirmwareVolumeBase;
  VOID *FvPpi = nullptr;
  EFI_PEI_FV_HANDLE Handle = nullptr;
  UINT64 Available = SecCoreData->BootFirmwareVolumeSize;
  // The null test precedes the read of FvLength. When SEC passes size 0, the volume's own FvLength
  // serves as the bound.
  if (Boot == nullptr || !VolumeHeaderValid(Boot, Available == 0 ? Boot->FvLength : Available) ||
      EFI_ERROR(LocatePpiOf(Record, &Boot->FileSystemGuid, 0, nullptr, &FvPpi))) {
    ASSERT_TEXT(FALSE, "boot firmware volume is not readable");
    return FALSE;
  }
  auto *Ppi = (EFI_PEI_FIRMWARE_VOLUME_PPI *)FvPpi;
  Status = Ppi->ProcessVolume(Ppi, Boot, (UINTN)Boot->FvLength, &Handle);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status) || EFI_ERROR(AddCoreFv(Record, Boot, Ppi, Handle, 0))) {
    return FALSE;
  }

  Status = RegisterPpiNotifyList(Record, mFvInfoNotifyList, FALSE);
  ASSERT_EFI_ERROR(Status);
  Status = AddPpiList(Record, &mLoadFileDescriptor, TRUE);
  ASSERT_EFI_ERROR(Status);
  Record->LoadFileDescriptor = &mLoadFileDescriptor;

  ReportStatusCodeIfEnabled(EFI_PROGRESS_CODE, EFI_SW_PC_INIT);

  // PPI and notify descriptors share one layout size and begin with Flags, so a single pointer can
  // step through a mixed list. The terminate flag is tested after the entry is handled, so the
  // last descriptor is registered too.
  if (PpiList != nullptr) {
    for (const EFI_PEI_PPI_DESCRIPTOR *Descriptor = PpiList;; Descriptor++) {
      if ((Descriptor->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES) != 0) {
        Status = RegisterPpiNotifyList(Record, (const EFI_PEI_NOTIFY_DESCRIPTOR *)Descriptor, TRUE);
      } else {
        Status = AddPpiList(Record, Descriptor, TRUE);
      }
      ASSERT_EFI_ERROR(Status);
      if (EFI_ERROR(Status)) {
        return FALSE;
      }
      if ((Descriptor->Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) {
        break;
      }
    }
  }
  // Runs last because the PPI that supplies SEC's HOBs can come from the list just installed.
  return !EFI_ERROR(InstallSecHobData(Record));
}
