// Circular doubly linked lists with a validity check in front of each operation.
#include "library/debug/DebugLib.h"
#include "library/list/ListLib.h"

namespace {

// Reports an invalid list under Text (the check as the caller names it). TRUE when the head and
// its links can at least be followed, so the operation can go on without touching NULL.
BOOLEAN CheckList(const LIST_NODE *List, const CHAR8 *Text) {
  ASSERT_TEXT(InternalBaseLibIsListValid(List), Text);
  return List != nullptr && List->ForwardLink != nullptr && List->BackLink != nullptr;
}

VOID InsertBefore(LIST_NODE *Position, LIST_NODE *Entry) {
  Entry->ForwardLink = Position;
  Entry->BackLink = Position->BackLink;
  Entry->BackLink->ForwardLink = Entry;
  Position->BackLink = Entry;
}

VOID InsertAfter(LIST_NODE *Position, LIST_NODE *Entry) {
  Entry->ForwardLink = Position->ForwardLink;
  Entry->BackLink = Position;
  Entry->ForwardLink->BackLink = Entry;
  Position->ForwardLink = Entry;
}

VOID Remove(LIST_NODE *Entry) {
  Entry->ForwardLink->BackLink = Entry->BackLink;
  Entry->BackLink->ForwardLink = Entry->ForwardLink;
}

}  // namespace

extern "C" {

LIST_NODE *InitListHead(LIST_NODE *ListHead) {
  ASSERT_NOT_NULL(ListHead);
  if (ListHead == nullptr) {
    return nullptr;
  }
  ListHead->ForwardLink = ListHead;
  ListHead->BackLink = ListHead;
  return ListHead;
}

BOOLEAN InternalBaseLibIsListValid(const LIST_NODE *List) {
  ASSERT_NOT_NULL(List);
  if (List == nullptr) {
    return FALSE;
  }
  ASSERT_NOT_NULL(List->ForwardLink);
  ASSERT_NOT_NULL(List->BackLink);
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
  if (!CheckList(ListHead, "InternalBaseLibIsListValid (ListHead)")) {
    return TRUE;  // nothing that can be walked
  }
  return ListHead->ForwardLink == ListHead;
}

LIST_NODE *GetFirstNode(const LIST_NODE *List) {
  if (!CheckList(List, "InternalBaseLibIsListValid (List)")) {
    return (LIST_NODE *)List;  // a walk ends at once
  }
  return List->ForwardLink;
}

LIST_NODE *GetNodeAfter(const LIST_NODE *List, const LIST_NODE *Node) {
  CheckList(List, "InternalBaseLibIsListValid (List)");
  return Node->ForwardLink;
}

LIST_NODE *GetNodeBefore(const LIST_NODE *List, const LIST_NODE *Node) {
  CheckList(List, "InternalBaseLibIsListValid (List)");
  return Node->BackLink;
}

BOOLEAN IsListEnd(const LIST_NODE *List, const LIST_NODE *Node) {
  CheckList(List, "InternalBaseLibIsListValid (List)");
  return Node == List;
}

LIST_NODE *AppendListEntry(LIST_NODE *ListHead, LIST_NODE *Entry) {
  if (CheckList(ListHead, "InternalBaseLibIsListValid (ListHead)")) {
    InsertBefore(ListHead, Entry);
  }
  return ListHead;
}

LIST_NODE *PrependListEntry(LIST_NODE *ListHead, LIST_NODE *Entry) {
  if (CheckList(ListHead, "InternalBaseLibIsListValid (ListHead)")) {
    InsertAfter(ListHead, Entry);
  }
  return ListHead;
}

LIST_NODE *UnlinkListEntry(LIST_NODE *Entry) {
  // A node that is no longer in a valid list (unlinked twice, say) is reported and left alone:
  // relinking its stale neighbours would cut nodes inserted since out of the list.
  BOOLEAN Valid = InternalBaseLibIsListValid(Entry);
  ASSERT_TEXT(Valid && Entry->ForwardLink != Entry, "!IsListEmpty (Entry)");
  if (!Valid) {
    return Entry != nullptr ? Entry->ForwardLink : nullptr;
  }
  Remove(Entry);
  return Entry->ForwardLink;
}

LIST_NODE *ExchangeListEntries(LIST_NODE *FirstEntry, LIST_NODE *SecondEntry) {
  if (!CheckList(FirstEntry, "InternalBaseLibIsListValid (FirstEntry)")) {
    return SecondEntry;
  }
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
