// VARIABLE_LOCK_PROTOCOL: requests are collected until the end-of-DXE event group is signalled;
// from then on the locked variables refuse every write and no new request is taken.
#include <list>
#include <string>

#include "Guid/EventGroup.h"
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

// Keeps the list of names to lock and the end-of-DXE flag together in mLocks. RequestToLock adds
// names while the flag is clear; the callback registered by VariableLockWatchEndOfDxe sets it, and
// from then on VariableWriteLocked answers true for listed names. VariableLockReset clears both.
struct LockedName {
  std::u16string Name;
  EFI_GUID Guid;
};

struct LockState {
  std::list<LockedName> Locked;
  bool EndOfDxe = false;
};
LockState mLocks;

VOID EFIAPI OnEndOfDxe(EFI_EVENT Event, VOID *Context) { mLocks.EndOfDxe = true; }

}  // namespace

void VariableLockReset() { mLocks = LockState(); }

EFI_STATUS VariableLockWatchEndOfDxe() {
  EFI_EVENT Event = nullptr;
  // The handle is not kept, so nothing here can close the event later.
  return BsCreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnEndOfDxe, nullptr, &gEfiEndOfDxeEventGroupGuid, &Event);
}

bool VariableWriteLockRequested(const std::u16string &Name, const EFI_GUID &Guid) {
  for (const LockedName &Each : mLocks.Locked) {
    if (Each.Name == Name && GuidEqual(Each.Guid, Guid)) {
      return true;
    }
  }
  return false;
}

bool VariableWriteLocked(const std::u16string &Name, const EFI_GUID &Guid) {
  // Before the flag is set, a listed variable can still be written; VariableWriteLockRequested
  // tells that a lock is pending.
  return mLocks.EndOfDxe && VariableWriteLockRequested(Name, Guid);
}

EFI_STATUS EFIAPI RequestToLock(const VARIABLE_LOCK_PROTOCOL *This, const CHAR16 *VariableName,
                                const EFI_GUID *VendorGuid) {
  if (VariableName == nullptr || VariableName[0] == 0 || VendorGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (mLocks.EndOfDxe) {
    return EFI_ACCESS_DENIED;
  }
  std::u16string Name(VariableName);
  // A repeated request succeeds without a second entry. Names must match exactly, including case,
  // and under the same GUID.
  if (!VariableWriteLockRequested(Name, *VendorGuid)) {
    mLocks.Locked.push_back({std::move(Name), *VendorGuid});
  }
  return EFI_SUCCESS;
}

}  // namespace kapuhost::internal
