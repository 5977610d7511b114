// Circular doubly linked lists of LIST_NODE records embedded in the listed records.
//
// Every operation but InitListHead first checks that the list is valid: non-NULL links and a
// walk that returns to the head within LIST_WALK_LIMIT - 1 steps (at most 999,998 nodes). A
// failed check is reported; the operation then goes on where that is safe, but a list with
// NULL links is never followed, and UnlinkListEntry leaves a node that is no longer in a
// valid list (unlinked twice, say) alone.
//
//   for (ITEM *Item : LIST_ITEMS (&Head, ITEM, Link)) {        // each record on the list, in order
//     ...
//   }
//   for (ITEM *Item : LIST_ITEMS_SAFE (&Head, ITEM, Link)) {   // the body may unlink and free Item
//     UnlinkListEntry (&Item->Link);
//     PoolFree (Item);
//   }
//
// Both walk with GetFirstNode/GetNodeAfter, so every step checks the list as the hand-written
// loop does; the safe form reads the next node before the body runs.
#pragma once

#include "Uefi/UefiBaseType.h"

#define LIST_WALK_LIMIT 1000000

extern "C" {
LIST_NODE *InitListHead(LIST_NODE *ListHead);
BOOLEAN InternalBaseLibIsListValid(const LIST_NODE *List);
BOOLEAN IsListEmpty(const LIST_NODE *ListHead);
LIST_NODE *GetFirstNode(const LIST_NODE *List);
LIST_NODE *GetNodeAfter(const LIST_NODE *List, const LIST_NODE *Node);
LIST_NODE *GetNodeBefore(const LIST_NODE *List, const LIST_NODE *Node);
BOOLEAN IsListEnd(const LIST_NODE *List, const LIST_NODE *Node);
LIST_NODE *AppendListEntry(LIST_NODE *ListHead, LIST_NODE *Entry);
LIST_NODE *PrependListEntry(LIST_NODE *ListHead, LIST_NODE *Entry);
LIST_NODE *UnlinkListEntry(LIST_NODE *Entry);
LIST_NODE *ExchangeListEntries(LIST_NODE *FirstEntry, LIST_NODE *SecondEntry);
}

// The records of a list, typed: a range for range-based for (see LIST_ITEMS above). Offset is
// the place of the record's LIST_NODE; Safe reads each next node before the body runs.
template <typename T, UINTN Offset, bool Safe>
class ListItemRange {
 public:
  class Iterator {
   public:
    Iterator(const LIST_NODE *Head, LIST_NODE *Node) : mHead(Head), mNode(Node) { ReadNext(); }
    T *operator*() const { return (T *)((CHAR8 *)mNode - Offset); }
    Iterator &operator++() {
      mNode = Safe ? mNext : GetNodeAfter(mHead, mNode);
      ReadNext();
      return *this;
    }
    // Only the end test of range-based for: a walk ends where the list does.
    bool operator!=(const Iterator &) const { return mNode != nullptr && !IsListEnd(mHead, mNode); }

   private:
    void ReadNext() {
      if (Safe) {
        mNext = mNode != nullptr && !IsListEnd(mHead, mNode) ? GetNodeAfter(mHead, mNode) : nullptr;
      }
    }
    const LIST_NODE *mHead;
    LIST_NODE *mNode;
    LIST_NODE *mNext = nullptr;
  };

  explicit ListItemRange(const LIST_NODE *Head) : mHead(Head) {}
  Iterator begin() const { return Iterator(mHead, GetFirstNode(mHead)); }
  Iterator end() const { return Iterator(mHead, nullptr); }

 private:
  const LIST_NODE *mHead;
};

#define LIST_ITEMS(Head, TYPE, Field) (ListItemRange<TYPE, offsetof(TYPE, Field), false>(Head))
#define LIST_ITEMS_SAFE(Head, TYPE, Field) (ListItemRange<TYPE, offsetof(TYPE, Field), true>(Head))
