// Arbitrary bytes as a compressed stream: the decoder must refuse or expand them without reading
// or writing outside the exact-sized buffers (the sanitizers see every byte past them).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/services/decompress/UefiDecompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const std::vector<uint8_t> Source(Data, Data + Size);
  UINT32 Original = 0, Scratch = 0;
  if (kapuhost::decompress::GetInfo(Source.data(), static_cast<UINT32>(Source.size()), &Original, &Scratch) !=
          EFI_SUCCESS ||
      Original > (1u << 20)) {
    return 0;
  }
  std::vector<uint8_t> Destination(Original), Work(Scratch);
  kapuhost::decompress::Decompress(Source.data(), static_cast<UINT32>(Source.size()), Destination.data(), Original,
                                   Work.data(), Scratch);
  return 0;
}
