// The protocol database: an interface installed on a new handle is found by LocateProtocol,
// LocateHandleBuffer and HandleProtocol, answers through its function, and is gone once
// uninstalled.
#include "library/globals/UefiGlobals.h"
#include "library/uefi/UefiLib.h"
#include "tests/images/HostPlatformCheck/CheckRun.h"

namespace {

// Used for this check alone: the steps below rely on no other handle carrying it, both for the
// "not installed" test and for the count of one.
constexpr EFI_GUID mCheckProtocolGuid = {0x3D5E8A41, 0x7C02, 0x4B9F, {0xA6, 0x1D, 0x52, 0xE8, 0x0B, 0x94, 0xC7, 0x3E}};

struct CHECK_PROTOCOL {
  UINT64 Signature;
  UINTN(EFIAPI *Twice)(UINTN Value);
};
constexpr UINT64 kCheckSignature = 0x6B63656863706B68ULL;  // "hkpcheck"

EFIAPI UINTN Twice(UINTN Value) { return Value * 2; }

// A table of absolute addresses, as every protocol instance has.
constinit CHECK_PROTOCOL mCheckProtocol = {kCheckSignature, Twice};

// The handles carrying the check protocol: EFI_SUCCESS only for exactly Expected.
EFI_STATUS FindOnlyHandle(CHECK_RUN *Run, EFI_HANDLE Expected) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &mCheckProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return CheckFail(Run, Status, u"LocateHandleBuffer finds no handle: %r", Status);
  }
  // Count is tested before the handle is read, and both happen before the buffer is freed.
  BOOLEAN Only = Count == 1 && Handles[0] == Expected;
  gBS->FreePool(Handles);
  return Only ? EFI_SUCCESS
              : CheckFail(Run, EFI_NOT_FOUND, u"LocateHandleBuffer finds %lu handles, not the one", Count);
}

}  // namespace

extern "C" EFI_STATUS CheckProtocols(CHECK_RUN *Run) {
  // An instance already present could be the one LocateProtocol returns, which would make the
  // pointer comparisons below meaningless.
  if (LocateProtocolOrNull(&mCheckProtocolGuid) != nullptr) {
    return CheckFail(Run, EFI_ALREADY_STARTED, u"the check protocol is installed before the check");
  }
  // A null handle asks InstallProtocolInterface to create a new one and return it here.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status =
      gBS->InstallProtocolInterface(&Handle, &mCheckProtocolGuid, EFI_NATIVE_INTERFACE, &mCheckProtocol);
  if (EFI_ERROR(Status) || Handle == nullptr) {
    return CheckFail(Run, Status, u"InstallProtocolInterface on a new handle: %r", Status);
  }

  VOID *Located = nullptr;
  Status = gBS->LocateProtocol(&mCheckProtocolGuid, nullptr, &Located);
  // The database hands back the very pointer that was installed, so identity is compared, not
  // contents.
  if (EFI_ERROR(Status) || Located != &mCheckProtocol) {
    // From here to the uninstall, failures are recorded without returning. The interface lies in
    // this image's own data, so it must leave the database before the image ends, or later lookups
    // would find a pointer into released memory.
    CheckFail(Run, EFI_ERROR(Status) ? Status : EFI_NOT_FOUND, u"LocateProtocol: %r, another interface", Status);
  } else if (static_cast<CHECK_PROTOCOL *>(Located)->Twice(21) != 42) {
    CheckFail(Run, EFI_DEVICE_ERROR, u"the located interface does not answer");
  } else if (!EFI_ERROR(FindOnlyHandle(Run, Handle))) {
    VOID *Interface = nullptr;
    Status = gBS->HandleProtocol(Handle, &mCheckProtocolGuid, &Interface);
    if (EFI_ERROR(Status) || Interface != &mCheckProtocol) {
      CheckFail(Run, EFI_ERROR(Status) ? Status : EFI_NOT_FOUND, u"HandleProtocol: %r, another interface", Status);
    }
  }

  Status = gBS->UninstallProtocolInterface(Handle, &mCheckProtocolGuid, &mCheckProtocol);
  if (EFI_ERROR(Status)) {
    return CheckFail(Run, Status, u"UninstallProtocolInterface: %r", Status);
  }
  // Picks up a failure recorded between install and uninstall. CheckFail keeps the first one, so
  // an uninstall error after it does not replace it.
  if (EFI_ERROR(Run->Status)) {
    return Run->Status;
  }
  Located = nullptr;
  Status = gBS->LocateProtocol(&mCheckProtocolGuid, nullptr, &Located);
  if (Status != EFI_NOT_FOUND) {
    return CheckFail(Run, EFI_ABORTED, u"LocateProtocol after the uninstall: %r", Status);
  }
  // The handle went with its last interface.
  VOID *Interface = nullptr;
  // Handle now holds only an old value. Any error is accepted here, since a handle that no longer
  // exists may be rejected as an invalid parameter and not as a missing protocol.
  Status = gBS->HandleProtocol(Handle, &mCheckProtocolGuid, &Interface);
  if (!EFI_ERROR(Status)) {
    return CheckFail(Run, EFI_ABORTED, u"HandleProtocol after the uninstall finds the interface");
  }
  CheckSay(u"protocol: installed, located, found on its handle, uninstalled\n");
  return EFI_SUCCESS;
}
