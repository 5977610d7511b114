// The decoder against hand-made streams, damaged variants of them, and random data through the
// tests' compressor; every call runs between guard bytes, so a write outside the buffers shows.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "platform/host/services/decompress/TestCompressor.h"
#include "platform/host/services/decompress/UefiDecompress.h"

namespace kapuhost::decompress::testing {
namespace {

constexpr uint8_t kGuard = 0xEE;
constexpr size_t kGuardBytes = 64;

struct Result {
  EFI_STATUS Status;
  std::vector<uint8_t> Output;
};

// GetInfo, then Decompress into a destination and a scratch area set between guard bytes; the
// guards (and the destination beyond the original size) must come back untouched.
Result Expand(const std::vector<uint8_t> &Stream) {
  UINT32 Size = 0, Scratch = 0;
  EFI_STATUS Status = GetInfo(Stream.data(), static_cast<UINT32>(Stream.size()), &Size, &Scratch);
  if (EFI_ERROR(Status)) {
    return {Status, {}};
  }
  EXPECT_LT(Size, 1u << 24);
  std::vector<uint8_t> Destination(Size + 2 * kGuardBytes, kGuard), Work(Scratch + 2 * kGuardBytes, kGuard);
  const std::vector<uint8_t> Source = Stream;
  Status = Decompress(Source.data(), static_cast<UINT32>(Source.size()), Destination.data() + kGuardBytes, Size,
                      Work.data() + kGuardBytes, Scratch);
  for (size_t Index = 0; Index < kGuardBytes; ++Index) {
    EXPECT_EQ(Destination[Index], kGuard);
    EXPECT_EQ(Destination[Destination.size() - 1 - Index], kGuard);
    EXPECT_EQ(Work[Index], kGuard);
    EXPECT_EQ(Work[Work.size() - 1 - Index], kGuard);
  }
  EXPECT_EQ(Source, Stream);
  return {Status, std::vector<uint8_t>(Destination.begin() + kGuardBytes, Destination.end() - kGuardBytes)};
}

std::vector<uint8_t> Text(const std::string &Value) { return std::vector<uint8_t>(Value.begin(), Value.end()); }

// One block whose every code has a single symbol: the symbol count, then the length code, the
// symbol code ('Z') and the position code as (count 0, symbol); the symbols take no bits.
std::vector<uint8_t> SingleSymbolStream(uint32_t Symbols, uint32_t Symbol) {
  BitWriter Out;
  Out.Put(16, Symbols);
  Out.Put(5, 0);
  Out.Put(5, 0);
  Out.Put(9, 0);
  Out.Put(9, Symbol);
  Out.Put(4, 0);
  Out.Put(4, 0);
  return Out.Bytes();
}

// "ab" then a match of 4 at distance 2: "ababab". Symbol code: 257 (match of 4) '0', 'a' '10',
// 'b' '11'. Its lengths are written in a length code of symbols 2 (a run of 20 + 9 bits zeros) '0',
// 3 (length 1) '10', 4 (length 2) '11'. The position code has one symbol, 1 (distance 2).
struct MatchStreamParts {
  uint32_t BlockSymbols = 3;
  unsigned ExtraLength = 1;  // the length of length-code symbol 2
  bool MatchFirst = false;   // the match before the literals: it reaches before the start
  unsigned PositionSymbol = 1;
};

std::vector<uint8_t> MatchStream(const MatchStreamParts &Parts) {
  BitWriter Out;
  Out.Put(16, Parts.BlockSymbols);
  // Length code: 5 lengths {0, 0, 1, 2, 2}; after the third, a 2-bit count of zeros (none).
  Out.Put(5, 5);
  Out.Put(3, 0);
  Out.Put(3, 0);
  if (Parts.ExtraLength < 7) {
    Out.Put(3, Parts.ExtraLength);
  } else {
    Out.Put(Parts.ExtraLength - 3, (1u << (Parts.ExtraLength - 3)) - 2);
  }
  Out.Put(2, 0);
  Out.Put(3, 2);
  Out.Put(3, 2);
  // Symbol code lengths: 258 entries: 97 zeros, 2, 2, 158 zeros, 1.
  Out.Put(9, 258);
  Out.Put(1, 0);
  Out.Put(9, 97 - 20);
  Out.Put(2, 3);  // symbol 4: length 2
  Out.Put(2, 3);
  Out.Put(1, 0);
  Out.Put(9, 158 - 20);
  Out.Put(2, 2);  // symbol 3: length 1
  // Position code: one symbol.
  Out.Put(4, 0);
  Out.Put(4, Parts.PositionSymbol);
  if (Parts.MatchFirst) {
    Out.Put(1, 0);
  }
  Out.Put(2, 2);  // 'a'
  Out.Put(2, 3);  // 'b'
  if (!Parts.MatchFirst) {
    Out.Put(1, 0);  // match of 4, distance 2
  }
  return Out.Bytes();
}

TEST(UefiDecompress, HandMadeStreams) {
  EXPECT_EQ(Expand(WithHeader(SingleSymbolStream(5, 'Z'), 5)).Output, Text("ZZZZZ"));
  const Result Matches = Expand(WithHeader(MatchStream({}), 6));
  EXPECT_EQ(Matches.Status, EFI_SUCCESS);
  EXPECT_EQ(Matches.Output, Text("ababab"));
  // Nothing to expand: a header alone.
  EXPECT_EQ(Expand(WithHeader({}, 0)).Status, EFI_SUCCESS);
}

TEST(UefiDecompress, DamagedStreamsAreRefused) {
  const std::vector<uint8_t> Good = WithHeader(MatchStream({}), 6);
  std::vector<uint8_t> ShortHeader(Good.begin(), Good.begin() + 7);
  std::vector<uint8_t> CutStream(Good.begin(), Good.end() - 1);  // CompressedSize past the source
  std::vector<uint8_t> EarlyEnd = WithHeader(std::vector<uint8_t>(Good.begin() + 8, Good.end() - 2), 6);
  MatchStreamParts LongCode;
  LongCode.ExtraLength = 17;
  MatchStreamParts Incomplete;
  Incomplete.ExtraLength = 0;  // lengths {0, 0, 0, 2, 2}; over-full codes have a test of their own
  MatchStreamParts Before;
  Before.MatchFirst = true;
  MatchStreamParts FarBack;
  FarBack.PositionSymbol = 3;  // distance 5 or more after two bytes
  MatchStreamParts BadPositionSymbol;
  BadPositionSymbol.PositionSymbol = 14;
  MatchStreamParts NoSymbols;
  NoSymbols.BlockSymbols = 0;
  MatchStreamParts TooFewSymbols;
  TooFewSymbols.BlockSymbols = 2;  // the next block header is missing
  struct Case {
    const char *What;
    std::vector<uint8_t> Stream;
  } Cases[] = {
      {"shorter than the header", ShortHeader},
      {"compressed size beyond the source", CutStream},
      {"bits needed past the compressed size", EarlyEnd},
      {"a code length of 17", WithHeader(MatchStream(LongCode), 6)},
      {"an incomplete length code", WithHeader(MatchStream(Incomplete), 6)},
      {"a match before the start", WithHeader(MatchStream(Before), 6)},
      {"a match further back than the output", WithHeader(MatchStream(FarBack), 6)},
      {"a match past the original size", WithHeader(MatchStream({}), 5)},
      {"a position symbol outside the alphabet", WithHeader(MatchStream(BadPositionSymbol), 6)},
      {"a block of no symbols", WithHeader(MatchStream(NoSymbols), 6)},
      {"too few symbols in the last block", WithHeader(MatchStream(TooFewSymbols), 6)},
      {"a sole symbol outside the alphabet", WithHeader(SingleSymbolStream(5, 510), 5)},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(Expand(Each.Stream).Status, EFI_INVALID_PARAMETER) << Each.What;
  }
}

TEST(UefiDecompress, OverFullCodesAreRefused) {
  // A length code of three symbols of length 1.
  BitWriter Out;
  Out.Put(16, 1);
  Out.Put(5, 3);
  Out.Put(3, 1);
  Out.Put(3, 1);
  Out.Put(3, 1);
  Out.Put(2, 0);
  Out.Put(9, 0);
  EXPECT_EQ(Expand(WithHeader(Out.Bytes(), 1)).Status, EFI_INVALID_PARAMETER);
}

TEST(UefiDecompress, BadArgumentsAreRefused) {
  std::vector<uint8_t> Good = WithHeader(MatchStream({}), 6);
  UINT32 Size = 0, Scratch = 0;
  ASSERT_EQ(GetInfo(Good.data(), static_cast<UINT32>(Good.size()), &Size, &Scratch), EFI_SUCCESS);
  std::vector<uint8_t> Out(Size), Work(Scratch);
  const auto Source = Good.data();
  const auto SourceSize = static_cast<UINT32>(Good.size());
  EXPECT_EQ(GetInfo(nullptr, SourceSize, &Size, &Scratch), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetInfo(Source, SourceSize, nullptr, &Scratch), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Decompress(Source, SourceSize, Out.data(), Size - 1, Work.data(), Scratch), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Decompress(Source, SourceSize, Out.data(), Size, Work.data(), Scratch - 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Decompress(Source, SourceSize, nullptr, Size, Work.data(), Scratch), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Decompress(Source, SourceSize, Out.data(), Size, nullptr, Scratch), EFI_INVALID_PARAMETER);
  // Through the protocol record: another This is refused.
  EFI_DECOMPRESS_PROTOCOL *Record = Protocol();
  EFI_DECOMPRESS_PROTOCOL Other = *Record;
  EXPECT_EQ(Record->GetInfo(&Other, Good.data(), SourceSize, &Size, &Scratch), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Record->Decompress(Record, Good.data(), SourceSize, Out.data(), Size, Work.data(), Scratch), EFI_SUCCESS);
  EXPECT_EQ(Out, Text("ababab"));
}

std::vector<uint8_t> RandomData(std::mt19937 &Random, size_t Size, unsigned Alphabet) {
  std::vector<uint8_t> Data(Size);
  std::uniform_int_distribution<unsigned> Byte(0, Alphabet - 1), Run(0, 40), Back(1, 9000);
  for (size_t Index = 0; Index < Size; ++Index) {
    // Repeats from up to a little past the window, so near and far matches both occur.
    if (Index > 10 && Run(Random) == 0) {
      const size_t From = Index - std::min<size_t>(Index, Back(Random));
      for (size_t Copy = Run(Random) + 3; Copy > 0 && Index < Size; --Copy) {
        Data[Index++] = Data[From + (Index % 7)];
      }
      --Index;
      continue;
    }
    Data[Index] = static_cast<uint8_t>(Byte(Random));
  }
  return Data;
}

TEST(UefiDecompress, RandomDataRoundTrips) {
  std::mt19937 Random(1234);
  struct Case {
    size_t Size;
    unsigned Alphabet;
    size_t BlockSymbols;
  } Cases[] = {{1, 256, 16384},     {2, 2, 16384},     {300, 1, 16384},    {5000, 4, 16384},
               {40000, 256, 16384}, {70000, 16, 1000}, {100000, 3, 65535}, {20000, 200, 7}};
  for (const Case &Each : Cases) {
    const std::vector<uint8_t> Data = RandomData(Random, Each.Size, Each.Alphabet);
    const Result Back = Expand(Compress(Data, Each.BlockSymbols));
    EXPECT_EQ(Back.Status, EFI_SUCCESS) << Each.Size << " bytes";
    EXPECT_EQ(Back.Output, Data) << Each.Size << " bytes";
  }
}

TEST(UefiDecompress, EveryCutAndFlippedBitStaysInsideTheBuffers) {
  std::mt19937 Random(99);
  const std::vector<uint8_t> Good = Compress(RandomData(Random, 600, 8), 100);
  for (size_t Cut = 8; Cut < Good.size(); ++Cut) {
    std::vector<uint8_t> Stream(Good.begin(), Good.begin() + Cut);
    const uint32_t Compressed = static_cast<uint32_t>(Cut - 8);
    std::memcpy(Stream.data(), &Compressed, 4);
    const EFI_STATUS Status = Expand(Stream).Status;
    EXPECT_TRUE(Status == EFI_INVALID_PARAMETER || Status == EFI_SUCCESS) << Cut;
  }
  for (size_t Bit = 64; Bit < Good.size() * 8; ++Bit) {
    std::vector<uint8_t> Stream = Good;
    Stream[Bit / 8] ^= static_cast<uint8_t>(0x80 >> (Bit % 8));
    const EFI_STATUS Status = Expand(Stream).Status;
    EXPECT_TRUE(Status == EFI_INVALID_PARAMETER || Status == EFI_SUCCESS) << Bit;
  }
}

}  // namespace
}  // namespace kapuhost::decompress::testing
