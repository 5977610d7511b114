// The DXE-loader stand-in's token report: tokens 1-17 of the PEI database, read through PCD_PPI
// and named through GET_PCD_INFO_PPI, one line each on the debug console:
//   "token 8 = TRUE (gKapuTokenSpaceGuid.PcdSetNxForStack)"
#pragma once

#include "Uefi/UefiBaseType.h"

namespace qemu {

inline constexpr UINTN kReportedTokens = 17;

// EFI_NOT_FOUND (and one line saying so) when the configuration service is not installed.
EFI_STATUS WriteTokenReport();

}  // namespace qemu
