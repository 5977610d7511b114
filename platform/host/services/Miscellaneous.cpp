// CopyMem, SetMem, the monotonic counter and ExitBootServices with the hand-over hooks.
#include <cstring>

#include "Guid/EventGroup.h"
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

UINT32 mLowCount = 0;

}  // namespace

VOID EFIAPI BsCopyMem(VOID *Destination, VOID *Source, UINTN Length) {
  if (!ServiceEntry("CopyMem")) {
    return;
  }
  if (Length != 0) {
    std::memmove(Destination, Source, Length);
  }
}

VOID EFIAPI BsSetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  if (!ServiceEntry("SetMem")) {
    return;
  }
  if (Size != 0) {
    std::memset(Buffer, Value, Size);
  }
}

// The high half counts boots (kept in the store), the low half counts calls in this boot.
void MonotonicInit() {
  mLowCount = 0;
  Settings().HighMonotonicCount++;
  PersistSettings();
}

EFI_STATUS EFIAPI BsGetNextMonotonicCount(UINT64 *Count) {
  if (!ServiceEntry("GetNextMonotonicCount")) {
    return EFI_UNSUPPORTED;
  }
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  StoreSettings &Store = Settings();
  if (Store.HighMonotonicCount == UINT32_MAX && mLowCount == UINT32_MAX) {
    return EFI_DEVICE_ERROR;  // the counter is exhausted
  }
  *Count = (static_cast<UINT64>(Store.HighMonotonicCount) << 32) | mLowCount;
  if (++mLowCount == 0) {
    Store.HighMonotonicCount++;
    PersistSettings();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RtGetNextHighMonotonicCount(UINT32 *HighCount) {
  if (HighCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  StoreSettings &Store = Settings();
  if (Store.HighMonotonicCount == UINT32_MAX) {
    return EFI_DEVICE_ERROR;
  }
  Store.HighMonotonicCount++;
  mLowCount = 0;
  if (!PersistSettings()) {
    return EFI_DEVICE_ERROR;
  }
  *HighCount = Store.HighMonotonicCount;
  return EFI_SUCCESS;
}

namespace {

HandOverHooks mHandOverHooks;

}  // namespace

const HandOverHooks &CurrentHandOverHooks() { return mHandOverHooks; }

EFI_STATUS EFIAPI BsExitBootServices(EFI_HANDLE ImageHandle, UINTN MapKey) {
  if (!ServiceEntry("ExitBootServices")) {
    return EFI_UNSUPPORTED;
  }
  if (MapKey != CurrentMapKey()) {
    return EFI_INVALID_PARAMETER;
  }
  SignalEventGroup(gEfiEventBeforeExitBootServicesGuid);
  DispatchAbove(CurrentTpl());
  // The notifications may have changed the map: the caller must fetch it again and retry.
  if (MapKey != CurrentMapKey()) {
    return EFI_INVALID_PARAMETER;
  }
  SignalEventGroup(gEfiEventExitBootServicesGuid);
  DispatchAbove(CurrentTpl());
  WatchdogReset();
  MarkBootServicesExited();
  if (mHandOverHooks.BootServicesExited) {
    mHandOverHooks.BootServicesExited(reinterpret_cast<uint64_t>(__builtin_return_address(0)));
  }
  return EFI_SUCCESS;
}

}  // namespace kapuhost::internal

void kapuhost::SetHandOverHooks(HandOverHooks Hooks) { internal::mHandOverHooks = std::move(Hooks); }
