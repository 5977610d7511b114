// status: a progress code without data and an error code with four bytes of data, through the
// platform's status-code protocol; kapu-host logs each as a line of its own.
#include "Protocol/StatusCode.h"
#include "library/globals/UefiGlobals.h"
#include "tests/images/platform-probe/PlatformProbe.h"

namespace {

// PlatformProbe's caller identity in its reports.
constexpr EFI_GUID kProbeCallerGuid = {0x6B617075, 0x7072, 0x6F62, {0x65, 0x73, 0x74, 0x61, 0x74, 0x75, 0x73, 0x01}};

struct PROBE_STATUS_DATA {
  EFI_STATUS_CODE_DATA Header;
  UINT8 Bytes[4];
};

}  // namespace

extern "C" EFI_STATUS ProbeStatus(const PROBE_ARGUMENTS *Arguments) {
  EFI_STATUS_CODE_PROTOCOL *StatusCode = nullptr;
  EFI_STATUS Status =
      gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, reinterpret_cast<VOID **>(&StatusCode));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = StatusCode->ReportStatusCode(EFI_PROGRESS_CODE, EFI_SW_PC_INIT_BEGIN, 0, &kProbeCallerGuid, nullptr);
  ProbeSay(u"status: progress code %r\n", Status);
  PROBE_STATUS_DATA Data = {{sizeof(EFI_STATUS_CODE_DATA), sizeof(Data.Bytes), kProbeCallerGuid}, {'K', 'A', 'P', 'U'}};
  Status = StatusCode->ReportStatusCode(EFI_ERROR_CODE | EFI_ERROR_MINOR, EFI_SW_PEI_CORE_EC_DXEIPL_NOT_FOUND, 0,
                                        &kProbeCallerGuid, &Data.Header);
  ProbeSay(u"status: error code %r\n", Status);
  return Status;
}
