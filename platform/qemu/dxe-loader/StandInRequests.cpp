// The stand-in's requests through fw_cfg.
#include "platform/qemu/dxe-loader/StandInRequests.h"

#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "platform/qemu/dxe-loader/FwCfg.h"

namespace qemu {

BOOLEAN StandInReportRequested() {
  UINT16 Selector;
  UINT32 Size;
  return FwCfgPresent() && FwCfgFindFile("opt/kapu/stand-in/report", &Selector, &Size);
}

VOID RaiseRequestedFault() {
  UINT16 Selector;
  UINT32 Size;
  if (!FwCfgPresent() || !FwCfgFindFile("opt/kapu/stand-in/fault", &Selector, &Size)) {
    return;
  }
  CHAR8 Request[8] = {};
  FwCfgSelect(Selector);
  FwCfgReadBytes(Request, Size < sizeof Request - 1 ? Size : sizeof Request - 1);
  if (Size == 2 && Request[0] == 'u' && Request[1] == 'd') {
    DEBUG((DEBUG_INFO, "DXE loader stand-in: UD2 on request\n"));
    __asm__ __volatile__("ud2");
  }
  DEBUG((DEBUG_ERROR, "DXE loader stand-in: unknown fault request \"%a\"\n", Request));
}

}  // namespace qemu
