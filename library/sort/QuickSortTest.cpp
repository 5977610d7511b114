/*
 * Exercises the quick sort for correct order, whole-element moves, cost on large inputs, stack
 * depth and rejected calls. The integer comparator doubles as a probe: it counts its calls and
 * records the lowest stack address it sees, and the tests that read these globals reset them
 * first. Other tests compare against std::sort or fixed expectations and check that the scratch
 * element was freed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "library/sort/SortLib.h"
#include "library/testing/TestSupport.h"

namespace {

using testsupport::AssertDescriptions;
using testsupport::LivePoolBlocks;

UINT64 mComparisons = 0;
// Starts at the highest address so that the first comparison lowers it; the stack is taken to grow
// downwards.
uintptr_t mLowestStack = UINTPTR_MAX;

// Comparisons run below each level of the sort's recursion, so the frame address seen here tracks
// how deep it went.
INTN EFIAPI CompareInt(const VOID *Left, const VOID *Right) {
  mComparisons++;
  mLowestStack = std::min(mLowestStack, (uintptr_t)__builtin_frame_address(0));
  INT32 A = *(const INT32 *)Left, B = *(const INT32 *)Right;
  return A < B ? -1 : A > B ? 1 : 0;
}

// Three-byte records ordered by their first byte, so swaps go through odd-sized copies.
INTN EFIAPI CompareFirstByte(const VOID *Left, const VOID *Right) {
  // Returns differences such as 1 - 4 = -3, so the sort must act on the sign and not on exactly -1
  // or 1.
  return (INTN) * (const UINT8 *)Left - (INTN) * (const UINT8 *)Right;
}

// Takes a copy, so the caller's input stays unsorted. An empty vector may return null from data(),
// which QuickSortArray would report as an error.
std::vector<INT32> Sorted(std::vector<INT32> Values) {
  INT32 Untouched = 0;  // an empty vector has no storage, but the sort wants a buffer
  QuickSortArray(Values.empty() ? &Untouched : Values.data(), Values.size(), sizeof(INT32), CompareInt);
  return Values;
}

TEST(QuickSort, SortsSmallArrays) {
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937 Random(7);
  std::vector<INT32> Shuffled(200);
  for (INT32 &Value : Shuffled) {
    // The cast comes before the subtraction because the generator is unsigned and small values
    // would wrap. The range is -25 to 24, so 200 values must repeat.
    Value = (INT32)(Random() % 50) - 25;  // many duplicates, negatives
  }
  std::vector<std::vector<INT32>> Cases = {
      {}, {5}, {2, 1}, {1, 2}, {3, 3, 3, 3}, {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, {2, 9, 2, 9, 2}, Shuffled,
  };
  for (const std::vector<INT32> &Values : Cases) {
    std::vector<INT32> Expected = Values;
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Sorted(Values), Expected) << "size " << Values.size();
  }
  EXPECT_EQ(LivePoolBlocks(), 0u);
  EXPECT_TRUE(AssertDescriptions().empty());
}

// The letters identify the record each key came from; a swap that moved only part of an element
// would separate them.
TEST(QuickSort, OddSizedElementsMoveWhole) {
  UINT8 Records[5][3] = {{4, 'd', 'D'}, {1, 'a', 'A'}, {3, 'c', 'C'}, {0, 'z', 'Z'}, {2, 'b', 'B'}};
  QuickSortArray(Records, 5, 3, CompareFirstByte);
  const UINT8 Expected[5][3] = {{0, 'z', 'Z'}, {1, 'a', 'A'}, {2, 'b', 'B'}, {3, 'c', 'C'}, {4, 'd', 'D'}};
  EXPECT_EQ(std::memcmp(Records, Expected, sizeof Expected), 0);
}

TEST(QuickSort, SortedAndReversedLargeArraysStayCheap) {
  const size_t Count = 100000;
  std::vector<INT32> Ascending(Count), Descending(Count);
  for (size_t Index = 0; Index < Count; Index++) {
    Ascending[Index] = (INT32)Index;
    // Runs from 100000 down to 1, the exact reverse order.
    Descending[Index] = (INT32)(Count - Index);
  }
  for (std::vector<INT32> *Values : {&Ascending, &Descending}) {
    // The counter keeps running across sorts, so each input needs its own start from zero.
    mComparisons = 0;
    std::vector<INT32> Result = Sorted(*Values);
    EXPECT_TRUE(std::is_sorted(Result.begin(), Result.end()));
    // n log2 n is about 1.7 million; a quadratic sort would need about 5 billion.
    EXPECT_LT(mComparisons, 10000000u);
  }
}

TEST(QuickSort, RecursionStaysShallowWhenEverySplitIsLopsided) {
  // Equal elements all go to the pivot's left, so every split leaves one side empty.
  std::vector<INT32> Equal(3000, 7);
  // The test's own frame is the reference point, so the difference below is the stack used by the
  // sort and its comparator.
  uintptr_t Top = (uintptr_t)__builtin_frame_address(0);
  // An earlier test may have recorded a deeper address, which would distort this measurement.
  mLowestStack = UINTPTR_MAX;
  // Each pass removes just the pivot and continues in the loop with 2999, 2998 and so on. That
  // costs about 4.5 million comparisons, which is why the array is this small.
  QuickSortArray(Equal.data(), Equal.size(), sizeof(INT32), CompareInt);
  // A recursion per element would take thousands of frames.
  EXPECT_LT(Top - mLowestStack, 16u * 1024u);
  EXPECT_EQ(Equal, std::vector<INT32>(3000, 7));
}

TEST(QuickSort, BrokenCallsAreReportedAndTouchNothing) {
  INT32 Values[3] = {3, 1, 2};
  INT32 Scratch = 0;
  QuickSortArray(nullptr, 3, sizeof(INT32), CompareInt);
  QuickSortRecurse(Values, 3, sizeof(INT32), nullptr, &Scratch);
  QuickSortRecurse(Values, 3, sizeof(INT32), CompareInt, nullptr);
  // Makes the scratch allocation in the next QuickSortArray call fail. The null-buffer call above
  // returns before allocating.
  testsupport::FailNextAllocations(1);
  QuickSortArray(Values, 3, sizeof(INT32), CompareInt);
  // One report per call, in call order. The two Buffer entries come from the null scratch argument
  // and the failed allocation.
  EXPECT_EQ(AssertDescriptions(),
            (std::vector<std::string>{"BufferToSort != ((void *) 0)", "CompareFunction != ((void *) 0)",
                                      "Buffer != ((void *) 0)", "Buffer != ((void *) 0)"}));
  EXPECT_EQ(Values[0], 3);
  EXPECT_EQ(Values[1], 1);
  EXPECT_EQ(Values[2], 2);
}

}  // namespace
