// The compressor against kapu-host's decoder, which was written from the format's description
// alone: every corpus must come back byte for byte, and the code-length tables, the sizes and the
// size-query protocol are checked on small fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/host/services/decompress/UefiDecompress.h"
#include "shell/commands/debug-editors/compress/CompressInternal.h"
#include "shell/commands/debug-editors/compress/UefiCompress.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs generated data, unpacks it with the separate decoder and compares, then checks the table
// writer and the Huffman builder directly. Compress asks for the size with a null destination
// before it packs, so each use also tests that both calls agree on the size. The generators use
// fixed seeds, so a failure can be repeated. Expand hands the decoder's status to the caller, who
// must check it before using the bytes.
Bytes Compress(const Bytes &Input) {
  UINT32 Size = 0;
  EXPECT_EQ(CompressBuffer(Input.data(), (UINT32)Input.size(), nullptr, &Size), EFI_BUFFER_TOO_SMALL);
  Bytes Output(Size);
  UINT32 Second = Size;
  EXPECT_EQ(CompressBuffer(Input.data(), (UINT32)Input.size(), Output.data(), &Second), EFI_SUCCESS);
  EXPECT_EQ(Second, Size);
  return Output;
}

Bytes Expand(const Bytes &Packed, EFI_STATUS *Status) {
  UINT32 Size = 0, Scratch = 0;
  *Status = kapuhost::decompress::GetInfo(Packed.data(), (UINT32)Packed.size(), &Size, &Scratch);
  // An empty result is also right for empty input, so Status alone tells a failure apart.
  if (EFI_ERROR(*Status)) {
    return {};
  }
  Bytes Output(Size), Work(Scratch);
  *Status =
      kapuhost::decompress::Decompress(Packed.data(), (UINT32)Packed.size(), Output.data(), Size, Work.data(), Scratch);
  return Output;
}

Bytes Text(size_t Size) {
  static const char kWords[] = "the firmware volume holds drivers, each file a GUID and sections; ";
  Bytes Out;
  for (size_t Index = 0; Out.size() < Size; ++Index) {
    // Steps through the words seven letters at a time and slips by one every 13 bytes, which gives
    // repeats without one short cycle.
    Out.push_back((uint8_t)kWords[(Index * 7 + Index / 13) % (sizeof(kWords) - 1)]);
  }
  return Out;
}

Bytes Random(size_t Size, unsigned Seed, unsigned Alphabet = 256) {
  std::mt19937 Generator(Seed);
  Bytes Out(Size);
  for (uint8_t &Each : Out) {
    // The raw generator output is fixed by the C++ standard, unlike that of its distributions.
    // Alphabet 2 yields just the bytes 0 and 1.
    Each = (uint8_t)(Generator() % Alphabet);
  }
  return Out;
}

// Byte frequencies doubling from symbol to symbol: the Huffman code needs lengths of 7 and more,
// up to the 16-bit limit.
Bytes SkewedBytes() {
  Bytes Out;
  std::mt19937 Generator(5);
  for (unsigned Symbol = 0; Symbol < 20; ++Symbol) {
    // The counts run from 1 to 65536, then stay at 131072 for the last three symbols, 524287 bytes
    // in all.
    Out.insert(Out.end(), size_t{1} << (Symbol < 17 ? Symbol : 17), (uint8_t)(Symbol * 11 + 3));
  }
  // Without shuffling, the runs of equal bytes would go out as matches and leave the literal
  // frequencies flat.
  std::shuffle(Out.begin(), Out.end(), Generator);
  return Out;
}

// A random block repeated at Distance, so the match reaches just inside or outside the window.
Bytes RepeatAt(size_t Distance) {
  Bytes Out = Random(Distance, (unsigned)Distance);
  // The copy is made first because inserting a vector's own range into itself is not allowed.
  // Distance must be at least 300.
  const Bytes Copy(Out.begin(), Out.begin() + 300);
  Out.insert(Out.end(), Copy.begin(), Copy.end());
  return Out;
}

// Matches at every distance bit count, with lengths spread over 3-256.
Bytes SkewedDistances() {
  // The random start is longer than the window, so the largest distance, 8192, already has a
  // source byte.
  Bytes Out = Random(9000, 9);
  std::mt19937 Generator(11);
  while (Out.size() < 200000) {
    const size_t Distance = 1 + Generator() % (1u << (1 + Generator() % 13));
    const size_t Length = 3 + Generator() % 254;
    for (size_t Index = 0; Index < Length; ++Index) {
      // Copying byte by byte lets a match overlap itself: at distance 1 it repeats the last byte.
      Out.push_back(Out[Out.size() - Distance]);
    }
    // A random byte between copies breaks up the matches.
    Out.push_back((uint8_t)Generator());
  }
  return Out;
}

struct Corpus {
  const char *Name;
  Bytes Data;
};

TEST(CompressBuffer, EveryCorpusExpandsToItsInput) {
  const Corpus kCorpora[] = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"three equal bytes", Bytes(3, 'a')},
      {"four equal bytes", Bytes(4, 'a')},
      {"text", Text(50000)},
      {"random", Random(70000, 1)},
      {"two-symbol random", Random(60000, 2, 2)},
      {"100 KB of zeros", Bytes(100000, 0)},
      {"repeat at 8190", RepeatAt(8190)},
      {"repeat at 8191", RepeatAt(8191)},
      {"repeat at 8192", RepeatAt(8192)},
      {"repeat at 8193", RepeatAt(8193)},
      {"skewed bytes", SkewedBytes()},
      {"skewed distances", SkewedDistances()},
  };
  for (const Corpus &Each : kCorpora) {
    SCOPED_TRACE(Each.Name);
    const Bytes Packed = Compress(Each.Data);
    // Empty input gives the shortest stream, 16 bytes; stopping here keeps the header reads below
    // inside the vector.
    ASSERT_GE(Packed.size(), 16u);
    uint32_t CompressedSize, OriginalSize;
    // The header is stored low byte first, so this direct copy expects a little-endian host.
    std::memcpy(&CompressedSize, Packed.data(), 4);
    std::memcpy(&OriginalSize, Packed.data() + 4, 4);
    EXPECT_EQ(CompressedSize + 8, Packed.size());
    EXPECT_EQ(OriginalSize, Each.Data.size());
    EXPECT_EQ(Packed.back(), 0);
    EFI_STATUS Status;
    const Bytes Back = Expand(Packed, &Status);
    ASSERT_EQ(Status, EFI_SUCCESS);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the whole buffers.
    EXPECT_TRUE(Back == Each.Data);
  }
}

TEST(CompressBuffer, RepeatsShrinkAndRandomDataGrowsLittle) {
  EXPECT_LT(Compress(Bytes(100000, 0)).size(), 200u);
  EXPECT_LT(Compress(Text(50000)).size(), 5000u);
  // Random bytes may grow by 2 percent at most, here 1400 bytes for tables and block headers.
  EXPECT_LT(Compress(Random(70000, 1)).size(), 70000u + 70000u / 50);
  // Inside the window the repeated 300 bytes become one or two matches; beyond it they cannot.
  EXPECT_LT(Compress(RepeatAt(8191)).size() + 250, Compress(RepeatAt(8193)).size());
}

TEST(CompressBuffer, EmptyInputIsOneEmptyBlock) {
  const Bytes Packed = Compress({});
  Bytes Expected(16, 0);
  // The body is 52 zero bits: a 16-bit symbol count, 28 bits for the symbol tables and 8 for the
  // distances. Padding makes that seven bytes and the closing zero byte makes eight, the
  // compressed size in the header.
  Expected[0] = 8;
  EXPECT_EQ(Packed, Expected);
  EFI_STATUS Status;
  Expand(Packed, &Status);
  EXPECT_EQ(Status, EFI_SUCCESS);
}

TEST(CompressBuffer, ShortDestinationsAreCountedButNeverWrittenPast) {
  const Bytes Input = Text(3000);
  UINT32 Full = 0;
  ASSERT_EQ(CompressBuffer(Input.data(), (UINT32)Input.size(), nullptr, &Full), EFI_BUFFER_TOO_SMALL);
  // 1 and 7 end inside the header, 8 holds just the header, 100 ends in the body and Full - 1
  // lacks one byte.
  for (UINT32 Given : {1u, 7u, 8u, 100u, Full - 1}) {
    SCOPED_TRACE(Given);
    // The 32 extra bytes hold a pattern that shows any write past Given.
    Bytes Output(Given + 32, 0xEE);
    UINT32 Size = Given;
    EXPECT_EQ(CompressBuffer(Input.data(), (UINT32)Input.size(), Output.data(), &Size), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(Size, Full);
    for (size_t Index = Given; Index < Output.size(); ++Index) {
      ASSERT_EQ(Output[Index], 0xEE) << Index;
    }
  }
  UINT32 Size = Full;
  // A null source is refused when its size is not zero, and a null size pointer in any case.
  EXPECT_EQ(CompressBuffer(nullptr, 1, nullptr, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CompressBuffer(Input.data(), 1, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

// Collects what the table writer emits as a string of bits.
std::string TableBits(std::vector<UINT8> Lengths, UINT32 CountBits, INT32 Special) {
  UINT8 Buffer[16] = {};
  compress::BitWriter Writer = {Buffer, sizeof(Buffer), 0, 0, 0};
  compress::CmpWriteLengthTable(Writer, Lengths.data(), (UINT32)Lengths.size(), CountBits, Special);
  std::string Bits;
  // Whole bytes are in Buffer; the loop after this one adds the bits still pending in the writer,
  // so no padding shows up in the string.
  for (UINT64 Index = 0; Index < Writer.Written * 8; ++Index) {
    Bits += (Buffer[Index / 8] >> (7 - Index % 8)) & 1 ? '1' : '0';
  }
  for (UINT32 Index = Writer.PendingCount; Index > 0; --Index) {
    Bits += (Writer.Pending >> (Index - 1)) & 1 ? '1' : '0';
  }
  return Bits;
}

TEST(CmpWriteLengthTable, LongLengthsAndTheZeroCountAfterTheThirdEntry) {
  struct Case {
    std::vector<UINT8> Lengths;
    INT32 Special;
    const char *Bits;
  } const kCases[] = {
      // count 3, then 1, 7 as 1110, 10 as 1111110; trailing zeros are not counted.
      {{1, 7, 10, 0, 0},
       -1,
       "0011"
       "001"
       "1110"
       "1111110"},
      {{6, 16, 0},
       -1,
       "0010"
       "110"
       "1111111111110"},
      // After the third length: two of entries 3-5 are zero, then entry 5 is written.
      {{2, 2, 2, 0, 0, 3},
       3,
       "0110"
       "010"
       "010"
       "010"
       "10"
       "011"},
      // None of them zero.
      {{2, 2, 2, 2},
       3,
       "0100"
       "010"
       "010"
       "010"
       "00"
       "010"},
  };
  for (const Case &Each : kCases) {
    // The count takes 4 bits, as in the distance table, so three entries start with 0011.
    EXPECT_EQ(TableBits(Each.Lengths, 4, Each.Special), Each.Bits);
  }
}

TEST(CmpBuildHuffman, CodesAreCompleteLimitedToSixteenBitsAndFavourFrequentSymbols) {
  std::vector<std::vector<UINT32>> Sets = {{5, 5}, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 9, 0, 0, 1}};
  // Fibonacci frequencies give the deepest tree: 30 symbols would need codes of up to 29 bits, so
  // the 16-bit limit has to act.
  std::vector<UINT32> Fibonacci = {1, 1};
  while (Fibonacci.size() < 30) {
    Fibonacci.push_back(Fibonacci[Fibonacci.size() - 1] + Fibonacci[Fibonacci.size() - 2]);
  }
  Sets.push_back(Fibonacci);
  // One work area serves all the sets, so values left by an earlier code must not affect the next.
  static compress::HuffmanWork Work;
  for (const std::vector<UINT32> &Frequencies : Sets) {
    SCOPED_TRACE(Frequencies.size());
    std::vector<UINT8> Lengths(Frequencies.size());
    std::vector<UINT16> Codes(Frequencies.size());
    const UINT32 Root =
        compress::CmpBuildHuffman(Work, (UINT32)Frequencies.size(), Frequencies.data(), Lengths.data(), Codes.data());
    // Every set has at least two symbols in use, so the root is an inner node.
    EXPECT_GE(Root, Frequencies.size());
    uint64_t Kraft = 0;
    for (size_t Symbol = 0; Symbol < Frequencies.size(); ++Symbol) {
      EXPECT_EQ(Lengths[Symbol] != 0, Frequencies[Symbol] != 0);
      EXPECT_LE(Lengths[Symbol], 16);
      if (Lengths[Symbol] != 0) {
        // A code of n bits takes 2^(16 - n) of the 65536 slots. For {5, 5} both lengths are 1 and
        // 32768 + 32768 fills them exactly; a smaller sum means unused codes, a larger one codes
        // that clash.
        Kraft += uint64_t{1} << (16 - Lengths[Symbol]);
      }
      for (size_t Other = 0; Other < Frequencies.size(); ++Other) {
        // Equal frequencies are left out, since their lengths may differ by the order of merging.
        if (Frequencies[Other] != 0 && Frequencies[Other] > Frequencies[Symbol] && Frequencies[Symbol] != 0) {
          EXPECT_LE(Lengths[Other], Lengths[Symbol]);
        }
      }
    }
    EXPECT_EQ(Kraft, uint64_t{1} << 16);
  }
  const UINT32 Single[] = {0, 0, 4};
  UINT8 Lengths[3];
  UINT16 Codes[3];
  // With one symbol in use the root is that symbol, and its code has no bits.
  EXPECT_EQ(compress::CmpBuildHuffman(Work, 3, Single, Lengths, Codes), 2u);
  EXPECT_EQ(Lengths[2], 0);
}

}  // namespace
