// HOB walking and building over the services' HOB list.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace {
// Largest data a GUID HOB can carry: the HOB length is 16 bits and rounded up to 8.
constexpr UINTN kMaxGuidHobData = 0xFFF8 - sizeof(EFI_HOB_GUID_TYPE);
// 0xFFF8 less the 0x18 bytes of the GUID HOB header.
static_assert(kMaxGuidHobData == 0xFFE0, "GUID HOB data limit");
}  // namespace

extern "C" {

VOID *HobListFromServices() {
  const EFI_PEI_SERVICES **Services = LoadPeiServicesPointer();
  VOID *HobList = nullptr;
  EFI_STATUS Status = (*Services)->GetHobList(Services, &HobList);
  ASSERT_EFI_ERROR(Status);
  ASSERT_TEXT(HobList != nullptr, "HobList != ((void *) 0)");
  // Callers get null on failure if the assertions return, and have to check for it.
  return EFI_ERROR(Status) ? nullptr : HobList;
}

VOID *NextHobOfType(UINT16 Type, const VOID *HobStart) {
  ASSERT_TEXT(HobStart != nullptr, "HobStart != ((void *) 0)");
  if (HobStart == nullptr) {
    return nullptr;
  }
  EFI_PEI_HOB_POINTERS Hob;
  Hob.Raw = (UINT8 *)HobStart;
  while (Hob.Header->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST) {
    // The starting HOB itself can match. To continue a search, pass the address just behind the
    // last match, or the same HOB is found again. The end marker stops the loop before this test,
    // so asking for its type gives null.
    if (Hob.Header->HobType == Type) {
      return Hob.Raw;
    }
    // A zero length would never advance: treat it as the end of a corrupt list.
    if (Hob.Header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return nullptr;
    }
    Hob.Raw += Hob.Header->HobLength;
  }
  return nullptr;
}

VOID *FirstHobOfType(UINT16 Type) {
  VOID *HobList = HobListFromServices();
  return HobList == nullptr ? nullptr : NextHobOfType(Type, HobList);
}

VOID *CreateHobChecked(UINT16 Type, UINT16 Length) {
  const EFI_PEI_SERVICES **Services = LoadPeiServicesPointer();
  VOID *Hob = nullptr;
  EFI_STATUS Status = (*Services)->CreateHob(Services, Type, Length, &Hob);
  // Clears whatever the service may have left in Hob, so that the null check covers both ways of
  // failing.
  if (EFI_ERROR(Status)) {
    Hob = nullptr;
  }
  ASSERT_TEXT(Hob != nullptr, "Hob != ((void *) 0)");
  return Hob;
}

VOID *AddGuidHob(const EFI_GUID *Guid, UINTN DataLength) {
  ASSERT(DataLength <= kMaxGuidHobData);
  // Without this return the cast to 16 bits below could cut the length: 0xFFF0 + 0x18 would become
  // 8.
  if (DataLength > kMaxGuidHobData) {
    return nullptr;
  }
  auto *Hob = (EFI_HOB_GUID_TYPE *)CreateHobChecked(EFI_HOB_TYPE_GUID_EXTENSION,
                                                    (UINT16)(DataLength + sizeof(EFI_HOB_GUID_TYPE)));
  if (Hob == nullptr) {
    return nullptr;
  }
  // The GUID is copied as two 8-byte halves with unaligned accesses, because a GUID need not be
  // 8-byte aligned.
  UnalignedWrite64(&Hob->Name, UnalignedRead64(Guid));
  UnalignedWrite64((UINT8 *)&Hob->Name + 8, UnalignedRead64((const UINT8 *)Guid + 8));
  // Points at the data area right behind the header. Its contents are left for the caller to fill.
  return Hob + 1;
}

VOID AddMemoryAllocationHob(EFI_MEMORY_TYPE MemoryType, EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length) {
  EFI_PEI_HOB_POINTERS Hob;
  Hob.Raw = (UINT8 *)HobListFromServices();
  if (Hob.Raw == nullptr) {
    return;
  }
  // Looks first for an unused HOB to turn into the record, which saves growing the list. Each
  // further search starts behind the HOB just rejected.
  for (Hob.Raw = (UINT8 *)NextHobOfType(EFI_HOB_TYPE_UNUSED, Hob.Raw); Hob.Raw != nullptr;
       Hob.Raw = (UINT8 *)NextHobOfType(EFI_HOB_TYPE_UNUSED, Hob.Raw + Hob.Header->HobLength)) {
    // The length must match exactly, because walkers find the next HOB by it and it is not changed
    // here.
    if (Hob.Header->HobLength == sizeof(EFI_HOB_MEMORY_ALLOCATION)) {
      Hob.Header->HobType = EFI_HOB_TYPE_MEMORY_ALLOCATION;
      break;
    }
  }
  // Null means the walk found nothing to reuse, so a new HOB is created.
  if (Hob.Raw == nullptr) {
    ASSERT((BaseAddress & EFI_PAGE_MASK) == 0 && (Length & EFI_PAGE_MASK) == 0);
    Hob.Raw = (UINT8 *)CreateHobChecked(EFI_HOB_TYPE_MEMORY_ALLOCATION, sizeof(EFI_HOB_MEMORY_ALLOCATION));
    if (Hob.Raw == nullptr) {
      return;
    }
  }
  EFI_HOB_MEMORY_ALLOCATION_HEADER *Descriptor = &Hob.MemoryAllocation->AllocDescriptor;
  // A reused HOB still holds its former contents, so name and reserved bytes are cleared and the
  // other descriptor fields overwritten.
  MemZero(&Descriptor->Name, sizeof(Descriptor->Name));
  Descriptor->MemoryBaseAddress = BaseAddress;
  Descriptor->MemoryLength = Length;
  Descriptor->MemoryType = MemoryType;
  MemZero(Descriptor->Reserved, sizeof(Descriptor->Reserved));
}

}  // extern "C"
