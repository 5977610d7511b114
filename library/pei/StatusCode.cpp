// Status-code senders over the services' ReportStatusCode.
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

extern "C" {

// Sends status codes to the PEI ReportStatusCode service, either bare or with eight bytes of extra
// data. Both report paths ask an enable switch first, answer EFI_UNSUPPORTED when it is off, and
// otherwise meet in SendStatusCode with gPeiModuleCallerId as the caller.
BOOLEAN StatusCodeProgressEnabled() { return TRUE; }
BOOLEAN StatusCodeErrorEnabled() { return TRUE; }
BOOLEAN StatusCodeDebugEnabled() { return TRUE; }

EFI_STATUS SendStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, const EFI_GUID *CallerId,
                          const EFI_STATUS_CODE_DATA *Data) {
  const EFI_PEI_SERVICES **Services = LoadPeiServicesPointer();
  EFI_STATUS Status = (*Services)->ReportStatusCode(Services, Type, Value, 0, CallerId, Data);
  // Before the status-code router exists nobody listens; that is not the sender's failure.
  return Status == EFI_NOT_AVAILABLE_YET ? EFI_SUCCESS : Status;
}

EFI_STATUS ReportStatusCodeIfEnabled(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value) {
  BOOLEAN Enabled = FALSE;
  // Only the masked bits choose the switch; the whole Type, other bits included, is what gets
  // sent.
  switch (Type & EFI_STATUS_CODE_TYPE_MASK) {
    case EFI_PROGRESS_CODE:
      Enabled = StatusCodeProgressEnabled();
      break;
    case EFI_ERROR_CODE:
      Enabled = StatusCodeErrorEnabled();
      break;
    case EFI_DEBUG_CODE:
      Enabled = StatusCodeDebugEnabled();
      break;
    // An unknown type leaves Enabled FALSE, so nothing is sent.
    default:
      break;
  }
  return Enabled ? SendStatusCode(Type, Value, &gPeiModuleCallerId, nullptr) : EFI_UNSUPPORTED;
}

EFI_STATUS ReportStatusCodeWithData(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, const VOID *Data8) {
  if (!StatusCodeProgressEnabled()) {
    return EFI_UNSUPPORTED;
  }
  struct {
    EFI_STATUS_CODE_DATA Header;
    // This member only reserves room: 8-byte alignment puts it at offset 24, while the payload is
    // copied to offset 20, right behind the header.
    UINT64 Data;
  } Record;
  static_assert(sizeof(EFI_STATUS_CODE_DATA) + 8 <= sizeof(Record), "status code record");
  Record.Header.HeaderSize = sizeof(EFI_STATUS_CODE_DATA);
  Record.Header.Size = 8;
  GuidCopy(&Record.Header.Type, &gEfiStatusCodeSpecificDataGuid);
  // The data follows the 20-byte header directly.
  MemCopy((UINT8 *)&Record.Header + sizeof(EFI_STATUS_CODE_DATA), Data8, 8);
  return SendStatusCode(Type, Value, &gPeiModuleCallerId, &Record.Header);
}

EFI_STATUS ReportProgressWithData(EFI_STATUS_CODE_VALUE Value, const VOID *Data8) {
  return ReportStatusCodeWithData(EFI_PROGRESS_CODE, Value, Data8);
}

}  // extern "C"
