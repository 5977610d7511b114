// The memory-type plan for the next boot: this boot's use against the platform's plan, stored
// in "MemoryTypeInformation" when it changes.
#include "Guid/MemoryTypeInformation.h"

#include "Pi/PiHob.h"
#include "library/bootmanager/BootManagerInternal.h"
#include "library/debug/DebugLib.h"
#include "library/dxe/DxeLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

namespace {

// Tunes how many pages each memory type is planned for, so that the next boot's plan follows this
// boot's use. The plan comes from a GUID HOB and the use from a configuration table; both are
// lists of type and page count. Each planned type found in the use list gets a new figure from
// MemoryTypeNextPages. The edited copy is stored when a figure changed or no stored plan was
// found.
constexpr UINT32 kBootWithDefaultSettings = 4;
constexpr UINT32 kBootInRecoveryMode = 0x20;
// The lists end with type 15 or with EfiMaxMemoryType (16), as the platform writes them; no
// plan carries either as a real type.
constexpr UINT32 kEndType = 15;
BOOLEAN IsEnd(UINT32 Type) { return Type >= kEndType; }

const EFI_HOB_GUID_TYPE *FirstGuidHob(const VOID *HobList, const EFI_GUID *Guid) {
  for (const auto *Hob = (const EFI_HOB_GENERIC_HEADER *)HobList; Hob->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST;
       Hob = (const EFI_HOB_GENERIC_HEADER *)((const UINT8 *)Hob + Hob->HobLength)) {
    // A zero length would keep the walk on the same HOB.
    if (Hob->HobLength == 0) {
      return nullptr;
    }
    if (Hob->HobType == EFI_HOB_TYPE_GUID_EXTENSION && CompareGuid(&((const EFI_HOB_GUID_TYPE *)Hob)->Name, Guid)) {
      return (const EFI_HOB_GUID_TYPE *)Hob;
    }
  }
  return nullptr;
}

}  // namespace

// Growth applies in each mode that gets here, shrinking just with default settings. For a plan of
// 100 pages, use of 120 gives 150; use of 70 changes nothing, as 105 is not below 100; use of 60
// gives 75 with default settings and otherwise stays at 100.
UINT32 MemoryTypeNextPages(UINT32 Previous, UINT32 Current, UINT32 BootMode) {
  UINT32 Next = Previous;
  // Widened to 64 bits so that one and a half times a large count cannot wrap.
  if ((UINT64)Current + Current / 2 < Previous) {
    if (BootMode == kBootWithDefaultSettings) {
      Next = Current + Current / 4;
    }
  } else if (Current > Previous) {
    Next = Current + Current / 4;
  }
  // Zero stays zero, while a small nonzero plan is raised to 4 pages.
  if (Next > 0 && Next < 4) {
    Next = 4;
  }
  return Next;
}

VOID MemoryTypeInformationAdjust() {
  const auto *HobList = (const EFI_HOB_HANDOFF_INFO_TABLE *)HobListGet();
  if (HobList == nullptr) {
    return;
  }
  UINT32 BootMode = HobList->BootMode;
  if (BootMode == kBootInRecoveryMode) {
    return;
  }
  BOOLEAN Exists = FALSE;
  // With default settings Exists stays FALSE, so the plan is written even if no figure changed.
  if (BootMode != kBootWithDefaultSettings) {
    UINTN Size = 0;
    Exists = gRT->GetVariable((CHAR16 *)EFI_MEMORY_TYPE_INFORMATION_VARIABLE_NAME, &gEfiMemoryTypeInformationGuid,
                              nullptr, &Size, nullptr) == EFI_BUFFER_TOO_SMALL;
  }
  EFI_MEMORY_TYPE_INFORMATION *Current = nullptr;
  if (EFI_ERROR(FindConfigurationTable(&gEfiMemoryTypeInformationGuid, (VOID **)&Current)) || Current == nullptr) {
    return;
  }
  const EFI_HOB_GUID_TYPE *Hob = FirstGuidHob(HobList, &gEfiMemoryTypeInformationGuid);
  // A shorter HOB would make the size subtraction below wrap.
  if (Hob == nullptr || Hob->Header.HobLength < sizeof(EFI_HOB_GUID_TYPE)) {
    return;
  }
  UINTN Size = Hob->Header.HobLength - sizeof(EFI_HOB_GUID_TYPE);
  // The figures are edited in a copy; the HOB keeps the platform's plan.
  auto *Plan = (EFI_MEMORY_TYPE_INFORMATION *)PoolAllocateCopy(Size, Hob + 1);
  if (Plan == nullptr) {
    return;
  }
  DEBUG((DEBUG_INFO, "Memory  Previous  Current    Next   \n"));
  DEBUG((DEBUG_INFO, " Type    Pages     Pages     Pages  \n"));
  DEBUG((DEBUG_INFO, "======  ========  ========  ========\n"));
  BOOLEAN Changed = FALSE;
  UINTN Entries = Size / sizeof(EFI_MEMORY_TYPE_INFORMATION);
  for (UINTN Index = 0; Index < Entries && !IsEnd(Plan[Index].Type); Index++) {
    const EFI_MEMORY_TYPE_INFORMATION *Used = Current;
    while (!IsEnd(Used->Type) && Used->Type != Plan[Index].Type) Used++;
    // A type absent from the use list keeps its planned figure.
    if (IsEnd(Used->Type)) {
      continue;
    }
    UINT32 Previous = Plan[Index].NumberOfPages;
    UINT32 Next = MemoryTypeNextPages(Previous, Used->NumberOfPages, BootMode);
    if (Next != Previous) {
      Plan[Index].NumberOfPages = Next;
      Changed = TRUE;
    }
    DEBUG((DEBUG_INFO, "  %02x    %08x  %08x  %08x\n", Plan[Index].Type, Previous, Used->NumberOfPages, Next));
  }
  if (!Exists || Changed) {
    EFI_STATUS Status = SetVariableReportOnError(EFI_MEMORY_TYPE_INFORMATION_VARIABLE_NAME,
                                                 &gEfiMemoryTypeInformationGuid, BM_VARIABLE_NV_BS, Size, Plan);
    if (EFI_ERROR(Status)) {
      DEBUG((DEBUG_ERROR, "Memory Type Information settings cannot be saved. OS S4 may fail!\n"));
    } else if (Changed) {
      DEBUG((DEBUG_INFO, "Memory Type Information settings change.\n"));
    }
  }
  PoolFree(Plan);
}
