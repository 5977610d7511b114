// BoardEarly's access to configuration tokens: PCD_PPI, located for each call, by the token
// numbers of config-store/TokenNumbers.h. Every set is asserted: the module's consumers expect a
// token it set to hold the value.
#pragma once

#include "Ppi/Pcd.h"
#include "config-store/TokenNumbers.h"

extern "C" {
UINT32 BoardPcdGet32(UINTN Token);
UINT64 BoardPcdGet64(UINTN Token);
VOID BoardPcdSet16(UINTN Token, UINT16 Value);
VOID BoardPcdSet32(UINTN Token, UINT32 Value);
VOID BoardPcdSet64(UINTN Token, UINT64 Value);
VOID BoardPcdSetBool(UINTN Token, BOOLEAN Value);
}
