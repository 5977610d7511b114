// In-place quick sort: the last element is the pivot, equal elements go to its left.
//
// Two guards keep large inputs cheap: the median of the first, middle and last elements is
// moved to the pivot place first (sorted and reverse-sorted arrays split in halves), and only
// the smaller part is sorted recursively while the larger one is taken by the loop, so the
// recursion depth stays logarithmic.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/sort/SortLib.h"

namespace {

struct SORT_RANGE {
  UINT8 *Base;
  UINTN ElementSize;
  SORT_COMPARATOR Compare;
  VOID *Scratch;

  UINT8 *At(UINTN Index) const { return Base + Index * ElementSize; }

  VOID Swap(UINT8 *First, UINT8 *Second) const {
    if (First == Second) {
      return;
    }
    MemCopy(Scratch, First, ElementSize);
    MemCopy(First, Second, ElementSize);
    MemCopy(Second, Scratch, ElementSize);
  }

  VOID MedianToLast(UINTN Count) const {
    if (Count < 3) {
      return;
    }
    UINT8 *First = At(0);
    UINT8 *Middle = At(Count / 2);
    UINT8 *Last = At(Count - 1);
    UINT8 *Median;
    if (Compare(First, Middle) <= 0) {
      Median = Compare(Middle, Last) <= 0 ? Middle : (Compare(First, Last) <= 0 ? Last : First);
    } else {
      Median = Compare(First, Last) <= 0 ? First : (Compare(Middle, Last) <= 0 ? Last : Middle);
    }
    Swap(Median, Last);
  }

  // Every element before the pivot that compares <= 0 against it moves to the front, in order;
  // the pivot then takes the place after them. Returns the pivot's index.
  UINTN Partition(UINTN Count) const {
    UINT8 *Pivot = At(Count - 1);
    UINTN Next = 0;
    for (UINTN Index = 0; Index + 1 < Count; Index++) {
      if (Compare(At(Index), Pivot) <= 0) {
        Swap(At(Next), At(Index));
        Next++;
      }
    }
    Swap(At(Next), Pivot);
    return Next;
  }
};

}  // namespace

extern "C" {

VOID QuickSortRecurse(VOID *BufferToSort, UINTN Count, UINTN ElementSize, SORT_COMPARATOR CompareFunction,
                      VOID *Buffer) {
  ASSERT_NOT_NULL(BufferToSort);
  ASSERT_NOT_NULL(CompareFunction);
  ASSERT_NOT_NULL(Buffer);
  if (BufferToSort == nullptr || CompareFunction == nullptr || Buffer == nullptr || ElementSize == 0) {
    return;
  }
  SORT_RANGE Range = {(UINT8 *)BufferToSort, ElementSize, CompareFunction, Buffer};
  while (Count >= 2) {
    Range.MedianToLast(Count);
    UINTN PivotIndex = Range.Partition(Count);
    UINTN LeftCount = PivotIndex;
    UINTN RightCount = Count - PivotIndex - 1;
    UINT8 *Right = Range.At(PivotIndex + 1);
    if (LeftCount <= RightCount) {
      if (LeftCount >= 2) {
        QuickSortRecurse(Range.Base, LeftCount, ElementSize, CompareFunction, Buffer);
      }
      Range.Base = Right;
      Count = RightCount;
    } else {
      if (RightCount >= 2) {
        QuickSortRecurse(Right, RightCount, ElementSize, CompareFunction, Buffer);
      }
      Count = LeftCount;
    }
  }
}

VOID QuickSortArray(VOID *BufferToSort, UINTN Count, UINTN ElementSize, SORT_COMPARATOR CompareFunction) {
  ASSERT_NOT_NULL(BufferToSort);
  if (BufferToSort == nullptr) {
    return;
  }
  VOID *Buffer = PoolAllocateZeroed(ElementSize);
  ASSERT_NOT_NULL(Buffer);
  if (Buffer == nullptr) {
    return;
  }
  QuickSortRecurse(BufferToSort, Count, ElementSize, CompareFunction, Buffer);
  PoolFree(Buffer);
}

}  // extern "C"
