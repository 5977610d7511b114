// Load-option variable contents from outside: the parse must stay inside the bytes, and what it
// accepts must describe a path that ends inside the list.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/bootmanager/BootManagerInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::vector<uint8_t> Copy(Data, Data + Size);  // exactly Size bytes, so overreads are caught
  LOAD_OPTION_LAYOUT Layout;
  if (LoadOptionParseContents(Copy.data(), Copy.size(), &Layout)) {
    const uint8_t *Path = reinterpret_cast<const uint8_t *>(Layout.FilePath);
    size_t Walked = 0;
    for (;;) {
      uint16_t Length = uint16_t(Path[Walked + 2] | (Path[Walked + 3] << 8));
      if (Path[Walked] == 0x7F && Path[Walked + 1] == 0xFF) break;
      Walked += Length;
      if (Walked >= Layout.FilePathListLength) __builtin_trap();
    }
    if (Layout.OptionalDataSize != 0) {
      volatile uint8_t Last = Layout.OptionalData[Layout.OptionalDataSize - 1];  // inside the copy
      (void)Last;
    }
  }
  return 0;
}
