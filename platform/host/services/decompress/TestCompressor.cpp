// A compressor for the decoder's tests: greedy matches found through a hash of three bytes, code
// lengths from a Huffman tree (frequencies halved until no code exceeds 16 bits), canonical codes.
#include "platform/host/services/decompress/TestCompressor.h"

#include <algorithm>
#include <queue>

namespace kapuhost::decompress::testing {
namespace {

// Turns bytes into Huffman-coded blocks that the decoder in this folder can expand. GreedySymbols
// reduces the data to literals and matches; Compress cuts that list into blocks, and WriteBlock
// counts the symbols of a block, derives its codes through CodeLengths and CanonicalCodes, and
// writes the code lengths ahead of the coded symbols. The blocks share one BitWriter, so a block
// starts at whatever bit the previous one ended on. The order of the writes has to mirror the
// decoder's reads bit for bit.
constexpr unsigned kSymbols = 510;
// Distance - 1 is at most 8191, which has 13 significant bits, so the bit counts 0 to 13 need 14
// symbols.
constexpr unsigned kPositions = 14;
constexpr unsigned kLengthSymbols = 19;
constexpr size_t kWindow = 8192;
// The longest match becomes symbol 256 + 256 - 3 = 509, the last one of kSymbols.
constexpr size_t kMaxMatch = 256;

struct Symbol {
  uint16_t Code;  // literal byte, or 256 + length - 3
  uint16_t Back;  // distance - 1 of a match
};

unsigned BitCount(uint32_t Value) {
  unsigned Count = 0;
  while (Value != 0) {
    ++Count;
    Value >>= 1;
  }
  return Count;
}

// Code lengths for the frequencies, none above 16; all zero for fewer than two used symbols.
std::vector<uint8_t> CodeLengths(std::vector<uint32_t> Frequencies) {
  const size_t Count = Frequencies.size();
  std::vector<uint8_t> Lengths(Count, 0);
  if (std::count_if(Frequencies.begin(), Frequencies.end(), [](uint32_t F) { return F != 0; }) < 2) {
    return Lengths;
  }
  for (;;) {
    using Node = std::pair<uint64_t, size_t>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> Heap;
    // Entries below Count are the leaves and later ones the merged nodes; SIZE_MAX marks a node
    // without a parent, in the end the root and the unused symbols.
    std::vector<size_t> Parent;
    for (size_t Index = 0; Index < Count; ++Index) {
      Parent.push_back(SIZE_MAX);
      if (Frequencies[Index] != 0) {
        Heap.push({Frequencies[Index], Index});
      }
    }
    // Merges the two lightest nodes until the root is left; equal weights go by lower index, which
    // keeps the result repeatable. Frequencies 1, 1, 2 join the first two under a node of weight
    // 2, then that node with the third, for lengths 2, 2, 1.
    while (Heap.size() > 1) {
      Node A = Heap.top();
      Heap.pop();
      Node B = Heap.top();
      Heap.pop();
      Parent.push_back(SIZE_MAX);
      Parent[A.second] = Parent[B.second] = Parent.size() - 1;
      Heap.push({A.first + B.first, Parent.size() - 1});
    }
    unsigned Longest = 0;
    for (size_t Index = 0; Index < Count; ++Index) {
      unsigned Depth = 0;
      if (Frequencies[Index] != 0) {
        for (size_t Node = Index; Parent[Node] != SIZE_MAX; Node = Parent[Node]) {
          ++Depth;
        }
      }
      Lengths[Index] = static_cast<uint8_t>(std::min(Depth, 255u));
      Longest = std::max(Longest, Depth);
    }
    if (Longest <= 16) {
      return Lengths;
    }
    for (uint32_t &F : Frequencies) {
      // Halving flattens the tree, and the | 1 keeps a used symbol from dropping to zero and
      // losing its code: 5 becomes 3, then 1. Once all are 1 the tree is balanced and far below 16
      // levels, so the loop ends.
      F = F == 0 ? 0 : (F >> 1) | 1;
    }
  }
}

std::vector<uint16_t> CanonicalCodes(const std::vector<uint8_t> &Lengths) {
  unsigned Count[18] = {};
  for (uint8_t L : Lengths) {
    Count[L]++;
  }
  // Unused symbols have length 0 and must not shift the first code of length 1.
  Count[0] = 0;
  uint32_t Next[18] = {};
  uint32_t Code = 0;
  for (unsigned L = 1; L <= 16; ++L) {
    // The first code of a length follows the last code one bit shorter, with a zero appended.
    // Lengths 2, 2, 1 give the third symbol code 0 and the first two 10 and 11.
    Code = (Code + Count[L - 1]) << 1;
    Next[L] = Code;
  }
  std::vector<uint16_t> Codes(Lengths.size(), 0);
  for (size_t S = 0; S < Lengths.size(); ++S) {
    if (Lengths[S] != 0) {
      Codes[S] = static_cast<uint16_t>(Next[Lengths[S]]++);
    }
  }
  return Codes;
}

// True for one used symbol and also for none, since CodeLengths returns zeros in both cases; such
// a code is written as a bare symbol number.
bool Single(const std::vector<uint8_t> &Lengths) {
  return std::all_of(Lengths.begin(), Lengths.end(), [](uint8_t L) { return L == 0; });
}

// Yields 0 when nothing is used, as for the position code of a block without matches, where the
// decoder never asks for a position.
uint16_t OnlyUsed(const std::vector<uint32_t> &Frequencies) {
  for (size_t Index = 0; Index < Frequencies.size(); ++Index) {
    if (Frequencies[Index] != 0) {
      return static_cast<uint16_t>(Index);
    }
  }
  return 0;
}

// Lengths of the length code or the position code: 3 bits, 7 and up as ones ended by a zero;
// after entry Special a 2-bit count of the zeros that follow (up to entry 5).
void WriteShortLengths(BitWriter &Out, const std::vector<uint8_t> &Lengths, unsigned CountBits, size_t Special) {
  size_t Count = Lengths.size();
  while (Count > 0 && Lengths[Count - 1] == 0) {
    --Count;
  }
  Out.Put(CountBits, static_cast<uint32_t>(Count));
  size_t Index = 0;
  while (Index < Count) {
    const unsigned K = Lengths[Index++];
    if (K < 7) {
      Out.Put(3, K);
    } else {
      // The value is K - 4 ones and a zero: length 7 is 1110 and length 9 is 111110. The decoder
      // takes the first three ones as 7 and adds one for each further one.
      Out.Put(K - 3, (1u << (K - 3)) - 2);
    }
    if (Index == Special) {
      size_t Zeros = 0;
      // This run may pass Count, because trailing zeros were trimmed above; the outer loop then
      // simply ends.
      while (Index < 6 && Lengths[Index] == 0) {
        ++Index;
        ++Zeros;
      }
      Out.Put(2, static_cast<uint32_t>(Zeros));
    }
  }
}

// The symbol lengths as length-code symbols: (symbol, extra bit count, extra value).
struct LengthItem {
  uint16_t Symbol;
  unsigned ExtraBits;
  uint32_t Extra;
};

std::vector<LengthItem> SymbolLengthItems(const std::vector<uint8_t> &Lengths) {
  size_t Count = Lengths.size();
  while (Count > 0 && Lengths[Count - 1] == 0) {
    --Count;
  }
  std::vector<LengthItem> Items;
  for (size_t Index = 0; Index < Count;) {
    if (Lengths[Index] != 0) {
      // Symbols 0 to 2 are taken by the zero runs, so lengths 1 to 16 become 3 to 18.
      Items.push_back({static_cast<uint16_t>(Lengths[Index] + 2), 0, 0});
      ++Index;
      continue;
    }
    size_t Zeros = 0;
    while (Index + Zeros < Count && Lengths[Index + Zeros] == 0) {
      ++Zeros;
    }
    Index += Zeros;
    if (Zeros <= 2) {
      for (size_t Each = 0; Each < Zeros; ++Each) {
        Items.push_back({0, 0, 0});
      }
    } else if (Zeros <= 18) {
      Items.push_back({1, 4, static_cast<uint32_t>(Zeros - 3)});
    } else if (Zeros == 19) {
      // No single run symbol covers 19: symbol 1 ends at 18 and symbol 2 starts at 20. One zero
      // plus a run of 18 (15 + 3) fills the gap.
      Items.push_back({0, 0, 0});
      Items.push_back({1, 4, 15});
    } else {
      Items.push_back({2, 9, static_cast<uint32_t>(Zeros - 20)});
    }
  }
  return Items;
}

void WriteBlock(BitWriter &Out, const std::vector<Symbol> &Block) {
  std::vector<uint32_t> SymbolFrequencies(kSymbols, 0), PositionFrequencies(kPositions, 0);
  for (const Symbol &S : Block) {
    SymbolFrequencies[S.Code]++;
    if (S.Code >= 256) {
      PositionFrequencies[BitCount(S.Back)]++;
    }
  }
  const std::vector<uint8_t> SymbolLengths = CodeLengths(SymbolFrequencies);
  const std::vector<uint8_t> PositionLengths = CodeLengths(PositionFrequencies);
  // The count has 16 bits, so a block may hold at most 65535 symbols.
  Out.Put(16, static_cast<uint32_t>(Block.size()));
  if (Single(SymbolLengths)) {
    // A sole symbol needs no length code, but the decoder still reads one, so an empty one naming
    // symbol 0 goes out first.
    Out.Put(5, 0);
    Out.Put(5, 0);
    Out.Put(9, 0);
    Out.Put(9, OnlyUsed(SymbolFrequencies));
  } else {
    const std::vector<LengthItem> Items = SymbolLengthItems(SymbolLengths);
    std::vector<uint32_t> ItemFrequencies(kLengthSymbols, 0);
    for (const LengthItem &Item : Items) {
      ItemFrequencies[Item.Symbol]++;
    }
    const std::vector<uint8_t> ItemLengths = CodeLengths(ItemFrequencies);
    const std::vector<uint16_t> ItemCodes = CanonicalCodes(ItemLengths);
    // With one distinct item its code has zero length, so the items below add just their extra
    // bits.
    if (Single(ItemLengths)) {
      Out.Put(5, 0);
      Out.Put(5, OnlyUsed(ItemFrequencies));
    } else {
      WriteShortLengths(Out, ItemLengths, 5, 3);
    }
    size_t Count = SymbolLengths.size();
    while (Count > 0 && SymbolLengths[Count - 1] == 0) {
      --Count;
    }
    Out.Put(9, static_cast<uint32_t>(Count));
    for (const LengthItem &Item : Items) {
      Out.Put(ItemLengths[Item.Symbol], ItemCodes[Item.Symbol]);
      Out.Put(Item.ExtraBits, Item.Extra);
    }
  }
  if (Single(PositionLengths)) {
    Out.Put(4, 0);
    Out.Put(4, OnlyUsed(PositionFrequencies));
  } else {
    WriteShortLengths(Out, PositionLengths, 4, SIZE_MAX);
  }
  const std::vector<uint16_t> SymbolCodes = CanonicalCodes(SymbolLengths);
  const std::vector<uint16_t> PositionCodes = CanonicalCodes(PositionLengths);
  for (const Symbol &S : Block) {
    Out.Put(SymbolLengths[S.Code], SymbolCodes[S.Code]);
    if (S.Code >= 256) {
      const unsigned Bits = BitCount(S.Back);
      Out.Put(PositionLengths[Bits], PositionCodes[Bits]);
      if (Bits > 1) {
        // The top set bit is implied by the bit count and is left out: 5 (101) is sent as position
        // symbol 3 and the two bits 01.
        Out.Put(Bits - 1, S.Back & ((1u << (Bits - 1)) - 1));
      }
    }
  }
}

std::vector<Symbol> GreedySymbols(const std::vector<uint8_t> &Data) {
  std::vector<Symbol> Symbols;
  // Head holds the latest position for each hash and Previous links it to older ones; -1 ends a
  // chain.
  std::vector<int64_t> Head(1 << 16, -1), Previous(Data.size(), -1);
  auto HashAt = [&](size_t At) { return ((Data[At] << 8) ^ (Data[At + 1] << 4) ^ Data[At + 2]) & 0xFFFF; };
  auto Insert = [&](size_t At) {
    if (At + 2 < Data.size()) {
      const unsigned Hash = HashAt(At);
      Previous[At] = Head[Hash];
      Head[Hash] = static_cast<int64_t>(At);
    }
  };
  for (size_t At = 0; At < Data.size();) {
    size_t BestLength = 0, BestBack = 0;
    if (At + 2 < Data.size()) {
      int Tries = 64;
      // Chains run from near to far, so the first position outside the window ends the search; the
      // limit of 64 tries bounds the work on repetitive data.
      for (int64_t From = Head[HashAt(At)]; From >= 0 && At - From <= kWindow && Tries-- > 0; From = Previous[From]) {
        size_t Length = 0;
        // Comparing the bytes weeds out hash collisions. A match may run into the bytes it
        // produces: "aaaa" becomes one literal and a match of length 3 at distance 1.
        while (Length < kMaxMatch && At + Length < Data.size() && Data[From + Length] == Data[At + Length]) {
          ++Length;
        }
        if (Length > BestLength) {
          BestLength = Length;
          BestBack = At - From - 1;
        }
      }
    }
    if (BestLength >= 3) {
      Symbols.push_back({static_cast<uint16_t>(256 + BestLength - 3), static_cast<uint16_t>(BestBack)});
    } else {
      BestLength = 1;
      Symbols.push_back({Data[At], 0});
    }
    // Positions inside a match are entered too, so later matches can start there.
    for (size_t Each = 0; Each < BestLength; ++Each) {
      Insert(At++);
    }
  }
  return Symbols;
}

}  // namespace

void BitWriter::Put(unsigned Count, uint32_t Value) {
  for (unsigned Index = Count; Index-- > 0;) {
    // mUsed starts at 8, so the first bit written adds the first byte; a Count of 0 adds nothing.
    if (mUsed == 8) {
      mBytes.push_back(0);
      mUsed = 0;
    }
    mBytes.back() |= static_cast<uint8_t>(((Value >> Index) & 1) << (7 - mUsed));
    ++mUsed;
  }
}

std::vector<uint8_t> BitWriter::Bytes() const { return mBytes; }

std::vector<uint8_t> WithHeader(const std::vector<uint8_t> &Stream, uint32_t OriginalSize) {
  std::vector<uint8_t> Out;
  const uint32_t Size = static_cast<uint32_t>(Stream.size());
  for (uint32_t Value : {Size, OriginalSize}) {
    // Both sizes are stored least significant byte first, as the decoder's ReadUint32 expects.
    for (int Shift = 0; Shift < 32; Shift += 8) {
      Out.push_back(static_cast<uint8_t>(Value >> Shift));
    }
  }
  Out.insert(Out.end(), Stream.begin(), Stream.end());
  return Out;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t> &Data, size_t BlockSymbols) {
  const std::vector<Symbol> Symbols = GreedySymbols(Data);
  BitWriter Out;
  // BlockSymbols must be at least 1 for Start to advance.
  for (size_t Start = 0; Start < Symbols.size(); Start += BlockSymbols) {
    const size_t End = std::min(Symbols.size(), Start + BlockSymbols);
    WriteBlock(Out, std::vector<Symbol>(Symbols.begin() + Start, Symbols.begin() + End));
  }
  std::vector<uint8_t> Stream = Out.Bytes();
  // The added byte counts toward the compressed size in the header; for empty data it is the whole
  // stream.
  Stream.push_back(0);
  return WithHeader(Stream, static_cast<uint32_t>(Data.size()));
}

}  // namespace kapuhost::decompress::testing
