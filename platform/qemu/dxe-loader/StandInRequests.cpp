// The stand-in's requests through fw_cfg.
#include "platform/qemu/dxe-loader/StandInRequests.h"

#include "library/debug/DebugLib.h"
#include "library/fw-cfg/FwCfgLib.h"
#include "library/memory/MemoryLib.h"

namespace qemu {

VOID RaiseRequestedFault() {
  UINT16 Item;
  UINTN Size;
  if (EFI_ERROR(FwCfgFindFile("opt/kapu/stand-in/fault", &Item, &Size))) {
    return;
  }
  CHAR8 Request[8] = {};
  FwCfgSelect(Item);
  // Reads at most 7 of the 8 bytes, so the last stays zero and ends the string for the message
  // below.
  FwCfgReadBytes(Size < sizeof Request - 1 ? Size : sizeof Request - 1, Request);
  // Size is that of the whole file: "ud" with a newline has 3 bytes and counts as unknown.
  if (Size == 2 && Request[0] == 'u' && Request[1] == 'd') {
    DEBUG((DEBUG_INFO, "DXE loader stand-in: UD2 on request\n"));
    __asm__ __volatile__("ud2");
  }
  DEBUG((DEBUG_ERROR, "DXE loader stand-in: unknown fault request \"%a\"\n", Request));
}

}  // namespace qemu
