// Load-option variables and the "HDDP" partition cache from outside: each parse must stay
// inside the bytes, and what it accepts must be a path that ends inside them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/bootmanager/BootManagerInternal.h"
#include "library/bootmanager/BootPathInternal.h"

namespace {

uint16_t LengthAt(const uint8_t *Node) { return uint16_t(Node[2] | (Node[3] << 8)); }

// Walks an accepted path to its end node, trapping when a node leaves the first Limit bytes.
void WalkInside(const uint8_t *Path, size_t Limit) {
  size_t Walked = 0;
  for (;;) {
    if (Walked + 4 > Limit) __builtin_trap();
    if (Path[Walked] == 0x7F && Path[Walked + 1] == 0xFF) return;
    Walked += LengthAt(Path + Walked);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::vector<uint8_t> Copy(Data, Data + Size);  // exactly Size bytes, so overreads are caught
  LOAD_OPTION_LAYOUT Layout;
  if (LoadOptionParseContents(Copy.data(), Copy.size(), &Layout)) {
    WalkInside(reinterpret_cast<const uint8_t *>(Layout.FilePath), Layout.FilePathListLength);
    if (Layout.OptionalDataSize != 0) {
      volatile uint8_t Last = Layout.OptionalData[Layout.OptionalDataSize - 1];  // inside the copy
      (void)Last;
    }
  }
  if (PartitionCacheWellFormed(Copy.data(), Copy.size())) {
    WalkInside(Copy.data(), Copy.size());
  }
  return 0;
}
