// The pieces of the decoder: a bounded bit reader and a canonical Huffman code. Private to
// this folder.
#pragma once

#include <cstdint>

namespace kapuhost::decompress {

// Reads a byte stream most significant bit first. Asking for bits past the end sets Failed and
// yields zeros, so callers check Failed once per step rather than after every read.
class BitReader {
 public:
  BitReader(const uint8_t *Data, uint32_t Bytes) : mData(Data), mBits(uint64_t{Bytes} * 8) {}
  uint32_t Bits(unsigned Count) {
    uint32_t Value = 0;
    for (unsigned Index = 0; Index < Count; ++Index) {
      Value = (Value << 1) | Bit();
    }
    return Value;
  }
  uint32_t Bit() {
    if (mPosition >= mBits) {
      Failed = true;
      return 0;
    }
    const uint32_t Value = (mData[mPosition / 8] >> (7 - mPosition % 8)) & 1;
    ++mPosition;
    return Value;
  }
  bool Failed = false;

 private:
  const uint8_t *mData;
  uint64_t mBits;
  uint64_t mPosition = 0;
};

inline constexpr unsigned kMaxCodeLength = 16;
inline constexpr unsigned kMaxSymbols = 510;

// A canonical prefix code: shorter codes first, within a length in increasing symbol order.
// A code of one symbol that takes no bits is the format's way to name a sole symbol.
class HuffmanCode {
 public:
  void SetSingle(uint16_t Symbol) {
    mSingle = true;
    mSymbol = Symbol;
  }
  // Lengths[0..Count) each 0..16. FALSE unless the non-zero lengths form a complete code.
  bool Build(const uint8_t *Lengths, unsigned Count) {
    mSingle = false;
    for (uint16_t &Each : mCount) {
      Each = 0;
    }
    for (unsigned Symbol = 0; Symbol < Count; ++Symbol) {
      mCount[Lengths[Symbol]]++;
    }
    int32_t Left = 1;
    for (unsigned Length = 1; Length <= kMaxCodeLength; ++Length) {
      Left = Left * 2 - mCount[Length];
      if (Left < 0) {
        return false;  // over-full
      }
    }
    if (Left != 0) {
      return false;  // incomplete (or empty)
    }
    uint16_t Offset[kMaxCodeLength + 2] = {};
    for (unsigned Length = 1; Length <= kMaxCodeLength; ++Length) {
      Offset[Length + 1] = Offset[Length] + mCount[Length];
    }
    for (unsigned Symbol = 0; Symbol < Count; ++Symbol) {
      if (Lengths[Symbol] != 0) {
        mSymbols[Offset[Lengths[Symbol]]++] = static_cast<uint16_t>(Symbol);
      }
    }
    return true;
  }
  uint16_t Decode(BitReader &Reader) const {
    if (mSingle) {
      return mSymbol;
    }
    int32_t Code = 0, First = 0, Index = 0;
    for (unsigned Length = 1; Length <= kMaxCodeLength; ++Length) {
      Code |= static_cast<int32_t>(Reader.Bit());
      const int32_t Count = mCount[Length];
      if (Code - First < Count) {
        return mSymbols[Index + (Code - First)];
      }
      Index += Count;
      First = (First + Count) << 1;
      Code <<= 1;
    }
    Reader.Failed = true;  // unreachable for a complete code; kept as a guard
    return 0;
  }

 private:
  bool mSingle = false;
  uint16_t mSymbol = 0;
  uint16_t mCount[kMaxCodeLength + 1] = {};
  uint16_t mSymbols[kMaxSymbols] = {};
};

}  // namespace kapuhost::decompress
