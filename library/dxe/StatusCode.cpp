// Status-code reports through the status-code protocol, located until it is found.
#include "library/debug/DebugLib.h"
#include "library/dxe/DxeLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"

namespace {
EFI_STATUS_CODE_PROTOCOL *mStatusCode = nullptr;
}

extern "C" {

// A missing protocol raises no assertion here and is looked up again at the next call, so reports
// start working once the protocol is installed.
EFI_STATUS_CODE_PROTOCOL *StatusCodeProtocolLocate() {
  if (mStatusCode == nullptr) {
    VOID *Interface = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, &Interface))) {
      mStatusCode = (EFI_STATUS_CODE_PROTOCOL *)Interface;
    }
  }
  return mStatusCode;
}

EFI_STATUS StatusCodeReport(UINT32 Type, UINT32 Value) {
  // The low byte holds the kind; the rest of Type, such as the severity, is passed on unfiltered.
  UINT32 Kind = Type & 0xFF;
  if (Kind != EFI_PROGRESS_CODE_TYPE && Kind != EFI_ERROR_CODE_TYPE && Kind != EFI_DEBUG_CODE_TYPE) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS_CODE_PROTOCOL *StatusCode = StatusCodeProtocolLocate();
  if (StatusCode == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return StatusCode->ReportStatusCode(Type, Value, 0, &gBootFrontFileGuid, nullptr);
}

EFI_STATUS StatusCodeReportWithData(UINT32 Value, const VOID *ExtendedData, UINTN ExtendedDataSize) {
  ASSERT((ExtendedData == nullptr) == (ExtendedDataSize == 0));
  if (gBS == nullptr || gBS->AllocatePool == nullptr || gBS->FreePool == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // RaiseTPL returns the level it replaces, so raising to the highest level and restoring at once
  // is how the current level is read.
  EFI_TPL Tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Tpl);

  // UINT64 elements align the local buffer for the header that is laid over it.
  UINT64 Local[512 / sizeof(UINT64)];
  VOID *Pool = nullptr;
  // Boot services allow pool calls only up to TPL_NOTIFY. Above it, or when the allocation fails,
  // Pool stays null and the local buffer is used.
  if (Tpl <= TPL_NOTIFY) {
    if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(EFI_STATUS_CODE_DATA) + ExtendedDataSize, &Pool))) {
      Pool = nullptr;
    }
  }
  UINT8 *Buffer = (UINT8 *)Pool;
  if (Buffer == nullptr) {
    if (ExtendedDataSize > STATUS_CODE_LOCAL_DATA_MAX) {
      DEBUG((DEBUG_ERROR, "Status code extended data is too large to be reported!\n"));
      return EFI_OUT_OF_RESOURCES;
    }
    Buffer = (UINT8 *)Local;
  }
  auto *Header = (EFI_STATUS_CODE_DATA *)Buffer;
  Header->HeaderSize = (UINT16)sizeof(EFI_STATUS_CODE_DATA);
  Header->Size = (UINT16)ExtendedDataSize;
  Header->Type = gSetVariableStatusDataGuid;
  if (ExtendedDataSize != 0) {
    MemCopy(Buffer + sizeof(EFI_STATUS_CODE_DATA), ExtendedData, ExtendedDataSize);
  }
  EFI_STATUS Status = EFI_UNSUPPORTED;
  EFI_STATUS_CODE_PROTOCOL *StatusCode = StatusCodeProtocolLocate();
  if (StatusCode != nullptr) {
    Status = StatusCode->ReportStatusCode(EFI_ERROR_CODE_TYPE, Value, 0, &gBootFrontFileGuid, Header);
  }
  // Reached without a protocol too, so the pool record is released on that path; the local buffer
  // leaves Pool null and is not freed.
  if (Pool != nullptr) {
    gBS->FreePool(Pool);
  }
  return Status;
}

VOID DxeLibForgetStatusCode() { mStatusCode = nullptr; }

}  // extern "C"
