// Circular doubly linked lists of LIST_NODE records embedded in the listed records.
//
// Every operation but InitListHead first checks that the list is valid: non-NULL links and a
// walk that returns to the head within LIST_WALK_LIMIT - 1 steps (at most 999,998 nodes). A
// failed check is reported; the operation then goes on where that is safe, but a list with
// NULL links is never followed, and UnlinkListEntry leaves a node that is no longer in a
// valid list (unlinked twice, say) alone.
//
//   for (LIST_NODE *Node = GetFirstNode (&Head); !IsListEnd (&Head, Node); Node = GetNodeAfter (&Head, Node)) {
//     ITEM *Item = BASE_CR (Node, ITEM, Link);
//   }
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
