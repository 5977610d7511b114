// The stand-in's fault on request: with fw_cfg file "opt/kapu/stand-in/fault" = "ud" it executes
// UD2, so the PEI exception handlers report the fault on COM1 and stop the processor.
#pragma once

#include "Uefi/UefiBaseType.h"

namespace qemu {

// Returns only when no fault is asked for (or the request names an unknown fault, said so).
VOID RaiseRequestedFault();

}  // namespace qemu
