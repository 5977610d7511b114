// Tests only: writes streams in the UEFI compression format, bit by bit for hand-made vectors or
// from data through a small compressor (greedy matches, a Huffman code per block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kapuhost::decompress::testing {

// Appends bits most significant first, the way the decoder reads them.
class BitWriter {
 public:
  void Put(unsigned Count, uint32_t Value);
  std::vector<uint8_t> Bytes() const;  // the last byte padded with zero bits

 private:
  std::vector<uint8_t> mBytes;
  unsigned mUsed = 8;  // bits used in the last byte
};

// The 8-byte header (CompressedSize = Stream.size(), OriginalSize), then Stream.
std::vector<uint8_t> WithHeader(const std::vector<uint8_t> &Stream, uint32_t OriginalSize);

// Data compressed into blocks of at most BlockSymbols symbols.
std::vector<uint8_t> Compress(const std::vector<uint8_t> &Data, size_t BlockSymbols = 16384);

}  // namespace kapuhost::decompress::testing
