// Circular doubly linked lists with a validity check in front of each operation.
#include "library/debug/DebugLib.h"
#include "library/list/ListLib.h"

extern "C" {

LIST_NODE *InitListHead(LIST_NODE *ListHead) {
  ASSERT(ListHead != ((void *)0));
  ListHead->ForwardLink = ListHead;
  ListHead->BackLink = ListHead;
  return ListHead;
}

BOOLEAN InternalBaseLibIsListValid(const LIST_NODE *List) {
  ASSERT(List != ((void *)0));
  if (List == nullptr) {
    return FALSE;
  }
  ASSERT(List->ForwardLink != ((void *)0));
  ASSERT(List->BackLink != ((void *)0));
  if (List->ForwardLink == nullptr || List->BackLink == nullptr) {
    return FALSE;
  }
  // The head and at most LIST_WALK_LIMIT - 2 nodes: the walk is back within LIST_WALK_LIMIT - 1 steps.
  const LIST_NODE *Node = List;
  for (UINTN Steps = 0; Steps < LIST_WALK_LIMIT - 1; Steps++) {
    Node = Node->ForwardLink;
    if (Node == nullptr) {
      return FALSE;
    }
    if (Node == List) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN IsListEmpty(const LIST_NODE *ListHead) {
  ASSERT(InternalBaseLibIsListValid(ListHead));
  return ListHead->ForwardLink == ListHead;
}

LIST_NODE *GetFirstNode(const LIST_NODE *List) {
  ASSERT(InternalBaseLibIsListValid(List));
  return List->ForwardLink;
}

LIST_NODE *GetNodeAfter(const LIST_NODE *List, const LIST_NODE *Node) {
  ASSERT(InternalBaseLibIsListValid(List));
  return Node->ForwardLink;
}

LIST_NODE *GetNodeBefore(const LIST_NODE *List, const LIST_NODE *Node) {
  ASSERT(InternalBaseLibIsListValid(List));
  return Node->BackLink;
}

BOOLEAN IsListEnd(const LIST_NODE *List, const LIST_NODE *Node) {
  ASSERT(InternalBaseLibIsListValid(List));
  return Node == List;
}

LIST_NODE *AppendListEntry(LIST_NODE *ListHead, LIST_NODE *Entry) {
  ASSERT(InternalBaseLibIsListValid(ListHead));
  Entry->ForwardLink = ListHead;
  Entry->BackLink = ListHead->BackLink;
  Entry->BackLink->ForwardLink = Entry;
  ListHead->BackLink = Entry;
  return ListHead;
}

LIST_NODE *PrependListEntry(LIST_NODE *ListHead, LIST_NODE *Entry) {
  ASSERT(InternalBaseLibIsListValid(ListHead));
  Entry->ForwardLink = ListHead->ForwardLink;
  Entry->BackLink = ListHead;
  Entry->ForwardLink->BackLink = Entry;
  ListHead->ForwardLink = Entry;
  return ListHead;
}

LIST_NODE *UnlinkListEntry(LIST_NODE *Entry) {
  // A node that is no longer in a valid list (unlinked twice, say) is reported and left alone:
  // relinking its stale neighbours would cut nodes inserted since out of the list.
  if (!InternalBaseLibIsListValid(Entry)) {
    ASSERT_TEXT(FALSE, "!IsListEmpty (Entry)");
    return Entry->ForwardLink;
  }
  ASSERT(!IsListEmpty(Entry));
  Entry->ForwardLink->BackLink = Entry->BackLink;
  Entry->BackLink->ForwardLink = Entry->ForwardLink;
  return Entry->ForwardLink;
}

namespace {
VOID InsertBefore(LIST_NODE *Position, LIST_NODE *Entry) {
  Entry->ForwardLink = Position;
  Entry->BackLink = Position->BackLink;
  Position->BackLink->ForwardLink = Entry;
  Position->BackLink = Entry;
}
VOID InsertAfter(LIST_NODE *Position, LIST_NODE *Entry) {
  Entry->BackLink = Position;
  Entry->ForwardLink = Position->ForwardLink;
  Position->ForwardLink->BackLink = Entry;
  Position->ForwardLink = Entry;
}
VOID Remove(LIST_NODE *Entry) {
  Entry->ForwardLink->BackLink = Entry->BackLink;
  Entry->BackLink->ForwardLink = Entry->ForwardLink;
}
}  // namespace

LIST_NODE *ExchangeListEntries(LIST_NODE *FirstEntry, LIST_NODE *SecondEntry) {
  ASSERT(InternalBaseLibIsListValid(FirstEntry));
  if (FirstEntry == SecondEntry) {
    return SecondEntry;
  }
  LIST_NODE *Ptr = FirstEntry->ForwardLink;
  BOOLEAN SecondWasBefore = FirstEntry->BackLink == SecondEntry;
  Remove(FirstEntry);
  if (SecondWasBefore) {
    InsertBefore(SecondEntry, FirstEntry);
    return SecondEntry;
  }
  InsertAfter(SecondEntry, FirstEntry);
  if (Ptr == SecondEntry) {
    return SecondEntry;
  }
  Remove(SecondEntry);
  InsertBefore(Ptr, SecondEntry);
  return SecondEntry;
}

}  // extern "C"
