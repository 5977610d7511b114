// Huffman codes limited to 16 bits, canonical, built the way the format's reference encoder does
// so that equal frequencies give equal codes.
#include "CompressInternal.h"

namespace compress {
namespace {

// Moves Heap[Index] down while a child is strictly less frequent; the left child wins ties.
VOID CmpHeapSiftDown(HuffmanWork &Work, UINT32 HeapSize, UINT32 Index) {
  const UINT16 Node = Work.Heap[Index];
  while (2 * Index <= HeapSize) {
    UINT32 Child = 2 * Index;
    if (Child < HeapSize && Work.Frequency[Work.Heap[Child]] > Work.Frequency[Work.Heap[Child + 1]]) {
      Child++;
    }
    if (Work.Frequency[Node] <= Work.Frequency[Work.Heap[Child]]) {
      break;
    }
    Work.Heap[Index] = Work.Heap[Child];
    Index = Child;
  }
  Work.Heap[Index] = Node;
}

// Leaves per depth below Root; depths beyond 16 count as 16. Walks with an explicit stack: a
// code over n symbols can be n deep.
VOID CmpCountDepths(HuffmanWork &Work, UINT32 Count, UINT32 Root) {
  for (UINT16 &Each : Work.DepthCount) {
    Each = 0;
  }
  UINT16 Stack[2 * kSymbolCount];
  UINT8 Depth[2 * kSymbolCount];
  UINT32 Top = 0;
  Stack[Top] = (UINT16)Root;
  Depth[Top++] = 0;
  while (Top > 0) {
    --Top;
    const UINT32 Node = Stack[Top];
    const UINT32 NodeDepth = Depth[Top];
    if (Node < Count) {
      Work.DepthCount[NodeDepth < kMaxCodeLength ? NodeDepth : kMaxCodeLength]++;
      continue;
    }
    const UINT8 Next = (UINT8)(NodeDepth < kMaxCodeLength ? NodeDepth + 1 : kMaxCodeLength);
    Stack[Top] = Work.Right[Node];
    Depth[Top++] = Next;
    Stack[Top] = Work.Left[Node];
    Depth[Top++] = Next;
  }
}

// Fits the depth counts into 16 bits: while the Kraft sum is not exactly full, one leaf leaves
// depth 16 and one leaf of the deepest shorter depth splits into two one deeper.
VOID LimitDepths(HuffmanWork &Work) {
  UINT32 Sum = 0;
  for (UINT32 Depth = 1; Depth <= kMaxCodeLength; ++Depth) {
    Sum += (UINT32)Work.DepthCount[Depth] << (kMaxCodeLength - Depth);
  }
  while (Sum != (1u << kMaxCodeLength)) {
    Work.DepthCount[kMaxCodeLength]--;
    for (UINT32 Depth = kMaxCodeLength - 1; Depth >= 1; --Depth) {
      if (Work.DepthCount[Depth] != 0) {
        Work.DepthCount[Depth]--;
        Work.DepthCount[Depth + 1] += 2;
        break;
      }
    }
    Sum--;
  }
}

}  // namespace

UINT32 CmpBuildHuffman(HuffmanWork &Work, UINT32 Count, const UINT32 *Frequencies, UINT8 *Lengths, UINT16 *Codes) {
  UINT32 HeapSize = 0;
  for (UINT32 Symbol = 0; Symbol < Count; ++Symbol) {
    Work.Frequency[Symbol] = Frequencies[Symbol];
    Lengths[Symbol] = 0;
    if (Frequencies[Symbol] != 0) {
      Work.Heap[++HeapSize] = (UINT16)Symbol;
    }
  }
  if (HeapSize < 2) {
    const UINT32 Only = HeapSize == 1 ? Work.Heap[1] : 0;
    Codes[Only] = 0;
    return Only;
  }
  for (UINT32 Index = HeapSize / 2; Index >= 1; --Index) {
    CmpHeapSiftDown(Work, HeapSize, Index);
  }

  UINT32 Leaves = 0;
  UINT32 NextNode = Count;
  while (HeapSize > 1) {
    const UINT16 First = Work.Heap[1];
    if (First < Count) {
      Work.LeafOrder[Leaves++] = First;
    }
    Work.Heap[1] = Work.Heap[HeapSize--];
    CmpHeapSiftDown(Work, HeapSize, 1);
    const UINT16 Second = Work.Heap[1];
    if (Second < Count) {
      Work.LeafOrder[Leaves++] = Second;
    }
    const UINT32 Node = NextNode++;
    Work.Frequency[Node] = Work.Frequency[First] + Work.Frequency[Second];
    Work.Left[Node] = First;
    Work.Right[Node] = Second;
    Work.Heap[1] = (UINT16)Node;
    CmpHeapSiftDown(Work, HeapSize, 1);
  }
  const UINT32 Root = Work.Heap[1];

  CmpCountDepths(Work, Count, Root);
  LimitDepths(Work);
  UINT32 Leaf = 0;
  for (UINT32 Depth = kMaxCodeLength; Depth >= 1; --Depth) {
    for (UINT32 Each = 0; Each < Work.DepthCount[Depth]; ++Each) {
      Lengths[Work.LeafOrder[Leaf++]] = (UINT8)Depth;
    }
  }

  UINT16 Start[kMaxCodeLength + 2];
  Start[1] = 0;
  for (UINT32 Depth = 1; Depth <= kMaxCodeLength; ++Depth) {
    Start[Depth + 1] = (UINT16)((Start[Depth] + Work.DepthCount[Depth]) << 1);
  }
  for (UINT32 Symbol = 0; Symbol < Count; ++Symbol) {
    Codes[Symbol] = Lengths[Symbol] != 0 ? Start[Lengths[Symbol]]++ : 0;
  }
  return Root;
}

}  // namespace compress
