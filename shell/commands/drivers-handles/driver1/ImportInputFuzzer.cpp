// Random bytes as a loaded image and as a drvcfg import file: the PDB-name reader and the
// import check read nothing outside the buffer (ASan) and leave no pool block behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "shell/commands/drivers-handles/driver1/DrvCfgInternal.h"
#include "shell/commands/drivers-handles/handle-parsing/ProtocolDumpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // An exact copy, so that a read one byte past the end is caught.
  std::vector<uint8_t> Image(Data, Data + Size);
  const size_t Blocks = testsupport::LivePoolBlocks();
  CHAR8 *Name = ImagePdbFileName(Size > 0 ? Image.data() : nullptr, Size);
  if (Name != nullptr) {
    const size_t Length = std::strlen(Name);
    if (Length >= Size) abort();
    PoolFree(Name);
  }
  HiiPackageListFileValid(Image.data(), Size);
  if (testsupport::LivePoolBlocks() != Blocks) abort();
  return 0;
}
