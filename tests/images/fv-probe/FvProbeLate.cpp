// A DXE driver placed ahead of FvProbeDriver in the volume but depending on its protocol: the
// dispatcher starts it after FvProbeDriver, which it checks.
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/runtime/ModuleEntry.h"
#include "tests/images/fv-probe/FvProbe.h"

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gFvProbeProtocolGuid, nullptr, &Interface))) {
    DEBUG((DEBUG_ERROR, "FvProbe: FvProbeLate started before FvProbeDriver\n"));
    return EFI_NOT_READY;
  }
  DEBUG((DEBUG_INFO, "FvProbe: FvProbeLate after FvProbeDriver\n"));
  return EFI_SUCCESS;
}
