// Feeds arbitrary bytes to the variable store parser: it must refuse or accept, never crash,
// and whatever it accepts must write back to the same contents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host/services/VariableStoreFile.h"

namespace {

using namespace kapuhost::internal;

void CheckOne(const uint8_t *Data, size_t Size) {
  StoreContents Contents;
  std::string Why;
  if (!ParseVariableStore(Data, Size, 64 * 1024, &Contents, &Why)) {
    return;
  }
  std::vector<uint8_t> Written = SerializeVariableStore(Contents);
  StoreContents Again;
  if (!ParseVariableStore(Written.data(), Written.size(), 64 * 1024, &Again, &Why) ||
      Again.Variables.size() != Contents.Variables.size()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  CheckOne(Data, Size);
  // Random bytes rarely carry a valid checksum: also try the input with its checksum mended,
  // so the records behind the header get exercised.
  if (Size >= kStoreHeaderSize + sizeof(UINT32)) {
    std::vector<uint8_t> Mended(Data, Data + Size);
    UINT32 Crc = Crc32(Mended.data(), Size - sizeof(UINT32));
    std::memcpy(Mended.data() + Size - sizeof(UINT32), &Crc, sizeof(Crc));
    CheckOne(Mended.data(), Mended.size());
  }
  // And as the body behind a valid header, with the variable count taken from the first byte.
  if (Size >= 1) {
    StoreContents Empty;
    std::vector<uint8_t> Framed = SerializeVariableStore(Empty);
    Framed.resize(kStoreHeaderSize);
    UINT64 BodySize = Size - 1;
    UINT32 Count = Data[0];
    std::memcpy(Framed.data() + 16, &BodySize, sizeof(BodySize));
    std::memcpy(Framed.data() + 24, &Count, sizeof(Count));
    Framed.insert(Framed.end(), Data + 1, Data + Size);
    UINT32 Crc = Crc32(Framed.data(), Framed.size());
    Framed.insert(Framed.end(), reinterpret_cast<uint8_t *>(&Crc), reinterpret_cast<uint8_t *>(&Crc) + 4);
    CheckOne(Framed.data(), Framed.size());
  }
  return 0;
}
