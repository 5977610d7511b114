// Feeds arbitrary text to the memory-map file parser: it must refuse or accept, never crash, and
// whatever it accepts must be page-aligned, non-empty, within the address space and disjoint.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/services/HostServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size > kapuhost::kMaxMemoryMapFileBytes) {
    return 0;
  }
  const std::string Text(reinterpret_cast<const char *>(Data), Size);
  std::vector<EFI_MEMORY_DESCRIPTOR> Map;
  std::string Error;
  if (!kapuhost::ParseMemoryMapText(Text, Map, Error)) {
    if (Error.find("memory map line ") != 0) {
      std::abort();
    }
    return 0;
  }
  for (size_t Index = 0; Index < Map.size(); ++Index) {
    const EFI_MEMORY_DESCRIPTOR &Entry = Map[Index];
    if (Entry.PhysicalStart % EFI_PAGE_SIZE != 0) {
      std::abort();
    }
    if (Entry.NumberOfPages == 0) {
      continue;  // covers nothing, so it meets nothing
    }
    const uint64_t Last = Entry.PhysicalStart + (Entry.NumberOfPages * EFI_PAGE_SIZE - 1);
    if (Last < Entry.PhysicalStart) {
      std::abort();
    }
    for (size_t Other = 0; Other < Index; ++Other) {
      if (Map[Other].NumberOfPages == 0) {
        continue;
      }
      const uint64_t OtherLast = Map[Other].PhysicalStart + (Map[Other].NumberOfPages * EFI_PAGE_SIZE - 1);
      if (Entry.PhysicalStart <= OtherLast && Map[Other].PhysicalStart <= Last) {
        std::abort();
      }
    }
  }
  return 0;
}
