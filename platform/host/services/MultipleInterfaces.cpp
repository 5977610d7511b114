// InstallMultipleProtocolInterfaces / UninstallMultipleProtocolInterfaces: all pairs or none.
// The arguments follow the UEFI (Microsoft x64) variadic convention.
#include <utility>
#include <vector>

#include "platform/host/services/ProtocolDatabase.h"
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

using Pair = std::pair<const EFI_GUID *, VOID *>;

// Reads (GUID, interface) pairs up to the NULL GUID.
std::vector<Pair> ReadPairs(__builtin_ms_va_list &Args) {
  std::vector<Pair> Pairs;
  for (;;) {
    auto *Guid = __builtin_va_arg(Args, const EFI_GUID *);
    if (Guid == nullptr) {
      break;
    }
    auto *Interface = __builtin_va_arg(Args, VOID *);
    Pairs.emplace_back(Guid, Interface);
  }
  return Pairs;
}

}  // namespace

EFI_STATUS EFIAPI BsInstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...) {
  if (!ServiceEntry("InstallMultipleProtocolInterfaces")) {
    return EFI_UNSUPPORTED;
  }
  __builtin_ms_va_list Args;
  __builtin_ms_va_start(Args, Handle);
  std::vector<Pair> Pairs = ReadPairs(Args);
  __builtin_ms_va_end(Args);
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  TplScope Lock(TPL_NOTIFY);
  // A device path that some handle already carries in full means the device exists already.
  for (const Pair &Entry : Pairs) {
    if (GuidEqual(*Entry.first, gEfiDevicePathProtocolGuid) && Entry.second != nullptr) {
      auto *Remaining = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Entry.second);
      EFI_HANDLE Existing = nullptr;
      if (BsLocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Existing) == EFI_SUCCESS &&
          Remaining->Type == END_DEVICE_PATH_TYPE && Remaining->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
        return EFI_ALREADY_STARTED;
      }
    }
  }
  EFI_HANDLE Original = *Handle;
  size_t Installed = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  for (; Installed < Pairs.size(); ++Installed) {
    Status = InstallInterface(Handle, Pairs[Installed].first, EFI_NATIVE_INTERFACE, Pairs[Installed].second);
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  if (EFI_ERROR(Status)) {
    while (Installed > 0) {
      --Installed;
      UninstallInterface(*Handle, Pairs[Installed].first, Pairs[Installed].second);
    }
    *Handle = Original;
  }
  return Status;
}

EFI_STATUS EFIAPI BsUninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...) {
  if (!ServiceEntry("UninstallMultipleProtocolInterfaces")) {
    return EFI_UNSUPPORTED;
  }
  __builtin_ms_va_list Args;
  __builtin_ms_va_start(Args, Handle);
  std::vector<Pair> Pairs = ReadPairs(Args);
  __builtin_ms_va_end(Args);

  size_t Removed = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  for (; Removed < Pairs.size(); ++Removed) {
    Status = UninstallInterface(Handle, Pairs[Removed].first, Pairs[Removed].second);
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  if (EFI_ERROR(Status)) {
    // Put back what was removed; if that emptied the handle, the interfaces return on a new one.
    EFI_HANDLE Target = AsHandle(Handle) != nullptr ? Handle : nullptr;
    while (Removed > 0) {
      --Removed;
      InstallInterface(&Target, Pairs[Removed].first, EFI_NATIVE_INTERFACE, Pairs[Removed].second);
    }
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

}  // namespace kapuhost::internal
