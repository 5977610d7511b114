// The stand-in's ring report: the recorder's records from the oldest to the newest.
#include "platform/qemu/dxe-loader/RingReport.h"

#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace qemu {

// Finds the status-code ring in the HOB list and prints its records from oldest to newest.
// WriteRingReport searches the GUID HOBs for the ring, and RingRecordsInOrder unrolls it into a
// plain array. The ring's header fields are bounded before they are used as indexes, and the ring
// itself is not changed.
UINTN RingRecordsInOrder(const MEMORY_STATUS_CODE_RING *Ring, MEMORY_STATUS_CODE_RECORD *Records, UINTN Capacity) {
  const MEMORY_STATUS_CODE_PACKET_HEADER &Header = Ring->Header;
  UINTN Slots = Header.RecordCapacity < kMemoryStatusCodeRecords ? Header.RecordCapacity : kMemoryStatusCodeRecords;
  // An index outside the ring counts as 0. With a capacity of 0 this also makes Count 0, so the
  // modulo below is never reached with a zero divisor.
  UINTN Next = Header.NextRecord < Slots ? Header.NextRecord : 0;
  // Before the first wrap the ring holds records 0 .. Next - 1; after it every slot, oldest at Next.
  UINTN Count = Header.WrapCount == 0 ? Next : Slots;
  UINTN First = Header.WrapCount == 0 ? 0 : Next;
  UINTN Written = 0;
  // When Capacity is smaller than Count the oldest records are kept and the newest dropped.
  for (UINTN Index = 0; Index < Count && Written < Capacity; Index++) {
    // With 85 slots and Next at 5, this reads slots 5 to 84 and then 0 to 4.
    Records[Written++] = Ring->Records[(First + Index) % Slots];
  }
  return Written;
}

EFI_STATUS WriteRingReport(const VOID *HobList) {
  for (auto *Raw = static_cast<const UINT8 *>(NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, HobList)); Raw != nullptr;) {
    auto *Hob = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Raw);
    // A HOB with the right GUID but too short for a whole ring is passed over, and the search goes
    // on.
    if (CompareGuid(&Hob->Name, &gMemoryStatusCodeRecordGuid) &&
        Hob->Header.HobLength >= sizeof(MEMORY_STATUS_CODE_RING)) {
      // The ring structure is laid over the HOB from its first byte, header included, which is why
      // the full HobLength is compared with its size.
      auto *Ring = reinterpret_cast<const MEMORY_STATUS_CODE_RING *>(Raw);
      MEMORY_STATUS_CODE_RECORD Records[kMemoryStatusCodeRecords];
      UINTN Count = RingRecordsInOrder(Ring, Records, kMemoryStatusCodeRecords);
      DEBUG((DEBUG_INFO, "status codes: %u recorded, wrap count %u\n", (UINT32)Count, (UINT32)Ring->Header.WrapCount));
      for (UINTN Index = 0; Index < Count; Index++) {
        DEBUG((DEBUG_INFO, "  type 0x%x value 0x%x instance 0x%x\n", Records[Index].CodeType, Records[Index].Value,
               Records[Index].Instance));
      }
      return EFI_SUCCESS;
    }
    // Start after this HOB, or the search would begin on the same one again.
    Raw = static_cast<const UINT8 *>(NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, Raw + Hob->Header.HobLength));
  }
  DEBUG((DEBUG_ERROR, "status codes: no ring in the HOB list\n"));
  return EFI_NOT_FOUND;
}

}  // namespace qemu
