// Whatever goes in must come back out of the decoder unchanged.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/host/services/decompress/UefiDecompress.h"
#include "shell/commands/debug-editors/compress/UefiCompress.h"

// Compresses each input twice, first with no destination to learn the packed size, then into a
// buffer of that size, and decodes the result. An unexpected status, a wrong original size or a
// differing byte aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  UINT32 Packed = 0;
  if (CompressBuffer(Data, (UINT32)Size, nullptr, &Packed) != EFI_BUFFER_TOO_SMALL) {
    abort();
  }
  std::vector<uint8_t> Stream(Packed);
  if (CompressBuffer(Data, (UINT32)Size, Stream.data(), &Packed) != EFI_SUCCESS) {
    abort();
  }
  UINT32 Original = 0, Scratch = 0;
  if (kapuhost::decompress::GetInfo(Stream.data(), Packed, &Original, &Scratch) != EFI_SUCCESS || Original != Size) {
    abort();
  }
  // The spare byte keeps Out non-empty for empty input.
  std::vector<uint8_t> Out(Original + 1), Work(Scratch);
  if (kapuhost::decompress::Decompress(Stream.data(), Packed, Out.data(), Original, Work.data(), Scratch) !=
          EFI_SUCCESS ||
      !std::equal(Out.begin(), Out.begin() + Original, Data)) {
    abort();
  }
  return 0;
}
