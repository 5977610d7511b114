// lock NAME: asks the variable lock for NAME (under PlatformProbe's vendor GUID), then writes
// NAME; each status is printed. An image runs after the end of DXE, so the request is refused
// there and the write succeeds unless a driver locked NAME before.
#include "Protocol/VariableLock.h"
#include "library/globals/UefiGlobals.h"
#include "tests/images/platform-probe/PlatformProbe.h"

namespace {

constexpr EFI_GUID kProbeVendorGuid = {0x6B617075, 0x7072, 0x6F62, {0x65, 0x6C, 0x6F, 0x63, 0x6B, 0x00, 0x00, 0x01}};

}  // namespace

extern "C" EFI_STATUS ProbeLock(const PROBE_ARGUMENTS *Arguments) {
  if (Arguments->Count != 1) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Name = Arguments->Word[0];
  VARIABLE_LOCK_PROTOCOL *Lock = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gVariableLockProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Lock));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ProbeSay(u"lock: RequestToLock %s: %r\n", Name, Lock->RequestToLock(Lock, Name, &kProbeVendorGuid));
  UINT8 Value = 1;
  ProbeSay(u"lock: SetVariable %s: %r\n", Name,
           gRT->SetVariable(const_cast<CHAR16 *>(Name), &kProbeVendorGuid,
                            EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof Value, &Value));
  return EFI_SUCCESS;
}
