// Copy, fill, compare and zero: overlapping moves, exact extents, and reported preconditions.
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <string>
#include <vector>

#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"

namespace {

using testsupport::AssertDescriptions;
using Texts = std::vector<std::string>;

// Far enough up that a range of 32 bytes wraps past the end of the address space.
VOID *const kNearTop = (VOID *)(UINTN)0xFFFFFFFFFFFFFFF0ULL;

// Bytes 0, 1, 2, ... with a guard region on both sides of the area under test.
struct Arena {
  static constexpr size_t kGuard = 16;
  std::array<UINT8, 128> Bytes;
  Arena() { std::iota(Bytes.begin(), Bytes.end(), UINT8{0}); }
  UINT8 *At(size_t Offset) { return Bytes.data() + kGuard + Offset; }
};

TEST(MemoryOpsTest, OverlappingMovesKeepTheFormerContents) {
  // Lengths around the 8-byte step of the forward copy.
  for (size_t Length : {1u, 7u, 8u, 9u, 17u, 64u}) {
    for (int Shift : {1, -1, 8, -8}) {
      SCOPED_TRACE(std::to_string(Length) + " by " + std::to_string(Shift));
      Arena A;
      std::vector<UINT8> Expected(A.At(0), A.At(Length));
      UINT8 *Destination = A.At(0) + Shift;
      EXPECT_EQ(MemCopy(Destination, A.At(0), Length), Destination);
      EXPECT_EQ(std::vector<UINT8>(Destination, Destination + Length), Expected);
      // Nothing beyond the destination range changed.
      Arena Fresh;
      for (size_t Index = 0; Index < A.Bytes.size(); Index++) {
        UINT8 *Byte = A.Bytes.data() + Index;
        if (Byte < Destination || Byte >= Destination + Length) {
          bool InSourceOnly = Byte >= A.At(0) && Byte < A.At(Length);
          if (!InSourceOnly) EXPECT_EQ(*Byte, Fresh.Bytes[Index]) << Index;
        }
      }
    }
  }
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST(MemoryOpsTest, CopyOfNothingOrOntoItselfDoesNothing) {
  Arena A;
  EXPECT_EQ(MemCopy(A.At(0), A.At(4), 0), A.At(0));
  EXPECT_EQ(MemCopy(A.At(0), A.At(0), 32), A.At(0));
  EXPECT_EQ(A.Bytes, Arena().Bytes);
  EXPECT_EQ(MemCopy(nullptr, nullptr, 0), nullptr);
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST(MemoryOpsTest, WrappingRangesAreReportedAndNotTouched) {
  Arena A;
  EXPECT_EQ(MemCopy(kNearTop, A.At(0), 32), kNearTop);
  EXPECT_EQ(MemCopy(A.At(0), kNearTop, 32), A.At(0));
  EXPECT_EQ(MemFill(kNearTop, 32, 0xAA), kNearTop);
  EXPECT_EQ(MemFill16(kNearTop, 32, 0xAAAA), kNearTop);
  EXPECT_EQ(MemZero(kNearTop, 32), kNearTop);
  EXPECT_NE(MemCompare(kNearTop, A.At(0), 32), 0);
  EXPECT_NE(MemCompare(A.At(0), kNearTop, 32), 0);
  EXPECT_EQ(A.Bytes, Arena().Bytes);
  EXPECT_EQ(AssertDescriptions(), (Texts{"(Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)DestinationBuffer)",
                                         "(Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)SourceBuffer)",
                                         "(Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)Buffer)",
                                         "(Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)Buffer)",
                                         "Length <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)Buffer + 1)",
                                         "(Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)DestinationBuffer)",
                                         "(Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)SourceBuffer)"}));
  // The last byte of the address space may be reached; one byte at the very top fits.
  testsupport::ClearAssertReports();
  EXPECT_EQ(MemCompare((VOID *)(UINTN)0xFFFFFFFFFFFFFFFFULL, (VOID *)(UINTN)0xFFFFFFFFFFFFFFFFULL, 1), 0);
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST(MemoryOpsTest, FillAndZeroCoverExactlyTheirRange) {
  for (size_t Length : {1u, 7u, 8u, 9u, 23u}) {
    SCOPED_TRACE(Length);
    Arena Filled, Zeroed;
    EXPECT_EQ(MemFill(Filled.At(1), Length, 0xA5), Filled.At(1));
    EXPECT_EQ(MemZero(Zeroed.At(1), Length), Zeroed.At(1));
    const Arena Fresh;
    for (size_t Index = 0; Index < Fresh.Bytes.size(); Index++) {
      bool Inside = Index >= Arena::kGuard + 1 && Index < Arena::kGuard + 1 + Length;
      EXPECT_EQ(Filled.Bytes[Index], Inside ? 0xA5 : Fresh.Bytes[Index]) << Index;
      EXPECT_EQ(Zeroed.Bytes[Index], Inside ? 0 : Fresh.Bytes[Index]) << Index;
    }
  }
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST(MemoryOpsTest, Fill16CountsBytesAndChecksAlignment) {
  alignas(8) UINT16 Words[6] = {};
  EXPECT_EQ(MemFill16(Words, 8, 0xBEEF), Words);
  EXPECT_EQ(std::vector<UINT16>(Words, Words + 6), (std::vector<UINT16>{0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0, 0}));
  EXPECT_TRUE(AssertDescriptions().empty());

  MemFill16(Words, 3, 0x1111);               // odd length: one word, the odd byte left alone
  MemFill16((UINT8 *)Words + 1, 4, 0x2222);  // odd address
  EXPECT_EQ(Words[0], 0x2211);
  EXPECT_EQ(AssertDescriptions(),
            (Texts{"(Length & (sizeof (Value) - 1)) == 0", "(((UINTN)Buffer) & (sizeof (Value) - 1)) == 0"}));
}

TEST(MemoryOpsTest, CompareGivesTheFirstByteDifference) {
  struct Case {
    std::vector<UINT8> Left, Right;
    INTN Expected;
  };
  const Case Cases[] = {
      {{1, 2, 3}, {1, 2, 3}, 0},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 7}, 2},  // only the last byte differs
      {{0x01, 0}, {0xFF, 0}, -254},                                   // bytes are unsigned
      {{0xFF}, {0x01}, 254},
      {{5, 1}, {4, 9}, 1},  // the first difference decides
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(MemCompare(C.Left.data(), C.Right.data(), C.Left.size()), C.Expected);
  }
  UINT8 Byte = 1;
  EXPECT_EQ(MemCompare(&Byte, &Byte, 1), 0);
  EXPECT_EQ(MemCompare(nullptr, &Byte, 0), 0);
  EXPECT_TRUE(AssertDescriptions().empty());

  EXPECT_NE(MemCompare(nullptr, &Byte, 1), 0);
  EXPECT_NE(MemCompare(&Byte, nullptr, 1), 0);
  EXPECT_EQ(AssertDescriptions(), (Texts{"DestinationBuffer != ((void *) 0)", "SourceBuffer != ((void *) 0)"}));
}

TEST(MemoryOpsTest, NullBuffersAreReported) {
  EXPECT_EQ(MemZero(nullptr, 4), nullptr);
  EXPECT_EQ(MemFill16(nullptr, 4, 1), nullptr);
  EXPECT_EQ(MemZero(nullptr, 0), nullptr);
  EXPECT_EQ(AssertDescriptions(), (Texts{"Buffer != ((void *) 0)", "Buffer != ((void *) 0)"}));
}

}  // namespace
