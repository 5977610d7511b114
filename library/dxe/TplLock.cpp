// The task-priority lock: acquiring raises the TPL and keeps the old level, releasing restores it.
#include "library/debug/DebugLib.h"
#include "library/dxe/DxeLib.h"
#include "library/globals/UefiGlobals.h"

extern "C" {

VOID TplLockAcquire(TPL_LOCK *Lock) {
  ASSERT_NOT_NULL(Lock);
  ASSERT(Lock->Lock == EfiLockReleased);
  Lock->SavedTpl = gBS->RaiseTPL(Lock->Tpl);
  Lock->Lock = EfiLockAcquired;
}

VOID TplLockRelease(TPL_LOCK *Lock) {
  ASSERT_NOT_NULL(Lock);
  ASSERT(Lock->Lock == EfiLockAcquired);
  EFI_TPL Saved = Lock->SavedTpl;
  Lock->Lock = EfiLockReleased;
  gBS->RestoreTPL(Saved);
}

}  // extern "C"
