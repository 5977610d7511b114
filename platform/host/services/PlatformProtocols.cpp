// The platform's own service protocols on one handle: status codes, the variable lock and
// decompression; and the end of the DXE phase.
#include "Guid/EventGroup.h"
#include "platform/host/services/ServicesInternal.h"
#include "platform/host/services/decompress/UefiDecompress.h"

namespace kapuhost {
namespace {

EFI_STATUS_CODE_PROTOCOL mStatusCode = {internal::ReportStatusCode};
VARIABLE_LOCK_PROTOCOL mVariableLock = {internal::RequestToLock};

}  // namespace

EFI_STATUS PlatformProtocolsInstall() {
  EFI_STATUS Status = internal::VariableLockWatchEndOfDxe();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE Handle = nullptr;
  return internal::BsInstallMultipleProtocolInterfaces(&Handle, &gEfiStatusCodeRuntimeProtocolGuid, &mStatusCode,
                                                       &gVariableLockProtocolGuid, &mVariableLock,
                                                       &gEfiDecompressProtocolGuid, decompress::Protocol(), nullptr);
}

void SignalEndOfDxe() {
  internal::SignalEventGroup(gEfiEndOfDxeEventGroupGuid);
  internal::DispatchAbove(CurrentTpl());
}

}  // namespace kapuhost
