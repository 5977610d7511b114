// SignalSinkEarly: keeps the last 85 status codes of PEI in a ring inside a GUID HOB. The HOB is
// looked up on every call, so the ring keeps working once the HOB list has moved.
#include "StatusCode.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace {

MEMORY_STATUS_CODE_RING *FindRing() {
  VOID *HobList = HobListFromServices();
  ASSERT(HobList != nullptr);
  if (HobList == nullptr) {
    return nullptr;
  }
  for (const UINT8 *Raw = static_cast<const UINT8 *>(NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, HobList));
       Raw != nullptr;) {
    auto *Guid = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Raw);
    if (CompareGuid(&Guid->Name, &gMemoryStatusCodeRecordGuid)) {
      return reinterpret_cast<MEMORY_STATUS_CODE_RING *>(const_cast<UINT8 *>(Raw));
    }
    Raw = static_cast<const UINT8 *>(NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, Raw + Guid->Header.HobLength));
  }
  return nullptr;
}

}  // namespace

extern "C" {

EFI_STATUS EFIAPI MemoryStatusCodeRecord(const EFI_PEI_SERVICES **, EFI_STATUS_CODE_TYPE CodeType,
                                         EFI_STATUS_CODE_VALUE Value, UINT32 Instance, const EFI_GUID *,
                                         const EFI_STATUS_CODE_DATA *) {
  MEMORY_STATUS_CODE_RING *Ring = FindRing();
  ASSERT_TEXT(Ring != nullptr, "Hob.Raw != ((void *) 0)");
  if (Ring == nullptr) {
    DeadLoop();
  }
  MEMORY_STATUS_CODE_PACKET_HEADER &Header = Ring->Header;
  // A damaged index (the HOB lies in ordinary RAM) starts the ring over instead of writing past it.
  if (Header.NextRecord >= kMemoryStatusCodeRecords) {
    Header.NextRecord = 0;
  }
  MEMORY_STATUS_CODE_RECORD &Record = Ring->Records[Header.NextRecord];
  Header.NextRecord++;
  Record.CodeType = CodeType;
  Record.Value = Value;
  Record.Instance = Instance;
  if (Header.NextRecord == Header.RecordCapacity || Header.NextRecord >= kMemoryStatusCodeRecords) {
    Header.NextRecord = 0;
    Header.WrapCount++;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StatusCodeHandlerEntry(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **) {
  EFI_PEI_RSC_HANDLER_PPI *Handlers = nullptr;
  EFI_STATUS Status = PeiServicesLocatePpi(&gEfiPeiRscHandlerPpiGuid, 0, nullptr, reinterpret_cast<VOID **>(&Handlers));
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Ring = static_cast<MEMORY_STATUS_CODE_RING *>(
      CreateHobChecked(EFI_HOB_TYPE_GUID_EXTENSION, sizeof(MEMORY_STATUS_CODE_RING)));
  if (Ring == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Ring->Hob.Name = gMemoryStatusCodeRecordGuid;
  Ring->Header = {0, 0, kMemoryStatusCodeRecords};
  Status = Handlers->Register(MemoryStatusCodeRecord);
  ASSERT_EFI_ERROR(Status);
  return Status;
}

}  // extern "C"
