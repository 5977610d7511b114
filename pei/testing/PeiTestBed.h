// Host tests of PEI modules: the real PEI foundation brought up over an empty boot volume, with a
// heap of its own, so module code calls the same services it calls on a machine.
//
//   peitest::PeiTestBed Bed (0x100000);      // 1 MiB of PEI heap
//   ASSERT_TRUE (Bed.Started);
//   MyModuleEntry (nullptr, Bed.Services ());
//   VOID *Hob = Bed.FindGuidHob (&gMyGuid);
#pragma once

#include <cstddef>
#include <cstdint>

#include "pei/foundation/Foundation.h"

namespace peitest {

class PeiTestBed {
 public:
  explicit PeiTestBed(size_t HeapSize = 0x40000);
  ~PeiTestBed();
  PeiTestBed(const PeiTestBed &) = delete;
  PeiTestBed &operator=(const PeiTestBed &) = delete;

  const EFI_PEI_SERVICES **Services() { return ServicesOf(&Record); }
  // The first GUID HOB named Guid (its header), or nullptr.
  VOID *FindGuidHob(const EFI_GUID *Guid);
  // Installs one PPI (the descriptor must outlive the bed).
  EFI_STATUS Install(const EFI_PEI_PPI_DESCRIPTOR *Descriptor);

  FOUNDATION_INSTANCE Record;
  bool Started = false;

 private:
  uint8_t *mVolume = nullptr;
  uint8_t *mHeap = nullptr;
  uint8_t *mStack = nullptr;
  size_t mHeapSize;
  uint8_t mIdt[8 + 256]{};
};

}  // namespace peitest
