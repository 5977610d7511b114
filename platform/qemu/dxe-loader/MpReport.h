// What the DXE phase would see of the processors: the MP services PPI exercised member by member
// (counts, each processor's APIC ID, status and location, procedures on all APs at once and one
// at a time, on one AP, a time-out, disabling an AP, the BSP switch), and every AP's MTRRs against
// the BSP's. Lines start with "MP: " and "MTRR: ".
//
//   EFI_STATUS Status = qemu::WriteMpReport ();   // EFI_DEVICE_ERROR when a member misbehaved
#pragma once

#include "Uefi/UefiBaseType.h"

namespace qemu {

EFI_STATUS WriteMpReport();

}  // namespace qemu
