// The status-code ring the recorder left in the HOB list, oldest record first:
//   "status codes: N recorded, wrap count W", then "  type 0x1 value 0x3020003 instance 0x0" each.
//
//   UINTN Count = qemu::RingRecordsInOrder (Ring, Records, 85);   // for the report and its tests
//   EFI_STATUS Status = qemu::WriteRingReport (HobList);           // EFI_NOT_FOUND without a ring
#pragma once

#include "Guid/StatusCodeHobs.h"

namespace qemu {

UINTN RingRecordsInOrder(const MEMORY_STATUS_CODE_RING *Ring, MEMORY_STATUS_CODE_RECORD *Records, UINTN Capacity);
EFI_STATUS WriteRingReport(const VOID *HobList);

}  // namespace qemu
