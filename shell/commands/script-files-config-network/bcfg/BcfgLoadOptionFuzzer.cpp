// Any bytes of a Boot#### or Driver#### variable: the view bcfg takes of them either refuses them
// or gives parts that lie inside them, a terminated description and a path that ends inside its
// list, each node at least a header long.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/commands/script-files-config-network/bcfg/BcfgInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // A copy of exactly Size bytes, so a read past them is one AddressSanitizer sees.
  std::vector<uint8_t> Copy(Data, Data + Size);
  const uint8_t *Start = Copy.data();
  for (BOOLEAN AllowEmptyPath : {FALSE, TRUE}) {
    BCFG_LOAD_OPTION_VIEW View;
    if (!BcfgViewLoadOption(Start, Size, AllowEmptyPath, &View)) {
      continue;
    }
    const uint8_t *Description = (const uint8_t *)View.Description;
    if (Description + View.DescriptionSize > Start + Size ||
        (Description[View.DescriptionSize - 2] | Description[View.DescriptionSize - 1]) != 0) {
      abort();
    }
    if (View.Path != nullptr) {
      const uint8_t *Node = (const uint8_t *)View.Path;
      const uint8_t *End = Node + View.FilePathListLength;
      if (End > Start + Size) {
        abort();
      }
      while (!(Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE)) {
        size_t Length = Node[2] | (Node[3] << 8);
        if (Length < 4 || Node + Length + 4 > End) {
          abort();
        }
        Node += Length;
      }
    }
    if (View.OptionalData != nullptr && View.OptionalData + View.OptionalDataSize != Start + Size) {
      abort();
    }
  }
  return 0;
}
