// ConfigStoreLate's image entry.
#include "config-store/late/LateInternal.h"
#include "library/runtime/ModuleEntry.h"

// Passes the image's start on to PcdLatePhaseEntry and returns its status unchanged.
extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return PcdLatePhaseEntry(ImageHandle, SystemTable);
}
