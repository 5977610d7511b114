// What the stand-in is asked for through fw_cfg files: "opt/kapu/stand-in/report" (present: write
// the reports of what DXE would see) and "opt/kapu/stand-in/fault" = "ud" (execute UD2, so the PEI
// exception handlers report the fault on COM1 and stop the processor).
#pragma once

#include "Uefi/UefiBaseType.h"

namespace qemu {

BOOLEAN StandInReportRequested();
// Returns only when no fault is asked for (or the request names an unknown fault, said so).
VOID RaiseRequestedFault();

}  // namespace qemu
