// Variable writes whose failure is reported as a status code carrying the write's details.
#include "library/bootmanager/BootManagerInternal.h"
#include "library/dxe/DxeLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"

namespace {

constexpr UINT32 kVariableWriteFailed = 0x03058002;

// The extended data of a failed write: this header, the name, then the data.
struct SET_VARIABLE_STATUS {
  EFI_GUID Guid;
  UINT64 NameSize;
  UINT64 DataSize;
  UINT64 SetStatus;
  UINT32 Attributes;
  UINT32 Reserved;
};
static_assert(sizeof(SET_VARIABLE_STATUS) == 48 && offsetof(SET_VARIABLE_STATUS, Attributes) == 40,
              "SET_VARIABLE_STATUS");

}  // namespace

extern "C" {

EFI_STATUS SetVariableReportOnError(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                                    const VOID *Data) {
  EFI_STATUS Status = gRT->SetVariable((CHAR16 *)Name, VendorGuid, Attributes, DataSize, (VOID *)Data);
  if (!EFI_ERROR(Status)) {
    return Status;
  }
  UINTN NameSize = StrSize(Name);
  UINTN Size = sizeof(SET_VARIABLE_STATUS) + NameSize + DataSize;
  auto *Report = (SET_VARIABLE_STATUS *)PoolAllocate(Size);
  if (Report != nullptr) {
    Report->Guid = *VendorGuid;
    Report->NameSize = NameSize;
    Report->DataSize = DataSize;
    Report->SetStatus = Status;
    Report->Attributes = Attributes;
    Report->Reserved = 0;
    MemCopy(Report + 1, Name, NameSize);
    if (DataSize != 0) {
      MemCopy((UINT8 *)(Report + 1) + NameSize, Data, DataSize);
    }
    StatusCodeReportWithData(kVariableWriteFailed, Report, Size);
    PoolFree(Report);
  }
  return Status;
}

}  // extern "C"
