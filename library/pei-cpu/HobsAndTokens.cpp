// GUID HOBs, boot-services pages and configuration tokens for the platform modules.
#include "Pi/PiHob.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei-cpu/PeiCpuLib.h"

namespace {

// The part of the configuration-token PPI the platform modules read.
inline constexpr EFI_GUID gPcdPpiGuid = {0x06E81C58, 0x4AD7, 0x44BC, {0x83, 0x90, 0xF1, 0x02, 0x65, 0xF7, 0x24, 0x80}};
// Get32 is found by its position: the three pointers before it put it in the fourth slot, byte
// offset 24 with 8-byte pointers. They are never called here, but removing or reordering one would
// make the call go through the wrong entry.
struct PCD_PPI_GETTERS {
  VOID *SetSku;
  VOID *Get8;
  VOID *Get16;
  UINT32(EFIAPI *Get32)(UINTN TokenNumber);
};

}  // namespace

extern "C" {

VOID *NextGuidHobOf(const EFI_GUID *Guid, const VOID *HobStart) {
  for (auto *Raw = static_cast<const UINT8 *>(NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, HobStart)); Raw != nullptr;) {
    auto *Hob = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Raw);
    if (CompareGuid(&Hob->Name, Guid)) {
      // The result points at the HOB header, not at the data behind it, unlike
      // BuildGuidHobWithData, which returns the payload.
      return const_cast<UINT8 *>(Raw);
    }
    // Stepping over the current HOB by its own length keeps the search from finding the same one
    // again.
    Raw = static_cast<const UINT8 *>(NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, Raw + Hob->Header.HobLength));
  }
  return nullptr;
}

VOID *BuildGuidHobWithData(const EFI_GUID *Guid, const VOID *Data, UINTN Length) {
  ASSERT_TEXT(Data != nullptr || Length == 0, "Data != ((void *) 0) || DataLength == 0");
  // HobLength is a 16-bit field and HOBs are multiples of 8 bytes, so 0xFFF8 is the largest whole
  // HOB. Less the 24-byte GUID HOB header, that leaves 0xFFE0 bytes of data.
  ASSERT_TEXT(Length <= 0xFFF8 - sizeof(EFI_HOB_GUID_TYPE), "DataLength <= (0xFFF8 - sizeof (EFI_HOB_GUID_TYPE))");
  VOID *Payload = AddGuidHob(Guid, Length);
  if (Payload != nullptr && Length != 0) {
    MemCopy(Payload, Data, Length);
  }
  return Payload;
}

VOID *AllocateBootPages(UINTN Pages) {
  EFI_PHYSICAL_ADDRESS Address = 0;
  if (EFI_ERROR(PeiServicesAllocatePages(EfiBootServicesData, Pages, &Address))) {
    // The status is dropped here, so callers learn of a failure only through the null pointer.
    return nullptr;
  }
  return reinterpret_cast<VOID *>(static_cast<UINTN>(Address));
}

UINT32 LibPcdGet32(UINTN Token, UINT32 Fallback) {
  PCD_PPI_GETTERS *Pcd = nullptr;
  if (EFI_ERROR(PeiServicesLocatePpi(&gPcdPpiGuid, 0, nullptr, reinterpret_cast<VOID **>(&Pcd))) || Pcd == nullptr) {
    DEBUG((DEBUG_ERROR, "No configuration-token service: token %u taken as 0x%x\n", (UINT32)Token, Fallback));
    return Fallback;
  }
  return Pcd->Get32(Token);
}

}  // extern "C"
