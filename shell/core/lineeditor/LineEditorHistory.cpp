// The line editor's history: recalling with Up and Down, remembering finished lines (at most
// 32, the oldest dropped first) and the F7 list.
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/lineeditor/LineEditorInternal.h"
#include "shell/core/shelllib/ShellLib.h"

// Keeps finished lines in the state that outlives a single read, oldest first, and puts them back
// into the line on request. Recalling moves HistoryPos through the ring of entries, whose head
// stands for no entry. Each entry owns its text, so both blocks are freed together.
VOID LineEditRecall(LINE_EDIT *Edit, BOOLEAN Older) {
  LIST_NODE *Head = &Edit->State->HistoryList;
  if (IsListEmpty(Head)) {
    return;
  }
  // Moving past the list head wraps to the other end of the history.
  LIST_NODE *Next = Older ? GetNodeBefore(Head, Edit->HistoryPos) : GetNodeAfter(Head, Edit->HistoryPos);
  // The list is not empty, so one more step from the head lands on an entry: with three lines, the
  // fourth Up shows the newest again.
  if (Next == Head) {
    Next = Older ? GetNodeBefore(Head, Next) : GetNodeAfter(Head, Next);
  }
  Edit->HistoryPos = Next;
  const CHAR16 *Text = (const CHAR16 *)BASE_CR(Next, BUFFER_LIST_ENTRY, Link)->Buffer;
  LineEditReplaceFrom(Edit, 0, Text, StrLen(Text));
}

VOID LineEditRemember(LINE_EDIT *Edit) {
  if (Edit->StringLen == 0) {
    return;
  }
  SHELL_LINE_EDITOR_STATE *State = Edit->State;
  // Both blocks are allocated before the oldest line is dropped, so a failed allocation leaves the
  // history as it was.
  CHAR16 *Copy = (CHAR16 *)PoolAllocateZeroed((Edit->StringLen + 1) * sizeof(CHAR16));
  BUFFER_LIST_ENTRY *Entry = (BUFFER_LIST_ENTRY *)PoolAllocateZeroed(sizeof(BUFFER_LIST_ENTRY));
  if (Copy == nullptr || Entry == nullptr) {
    if (Copy != nullptr) PoolFree(Copy);
    if (Entry != nullptr) PoolFree(Entry);
    return;  // the line is still returned, only not remembered
  }
  MemCopy(Copy, Edit->Line, Edit->StringLen * sizeof(CHAR16));
  // At 32 lines the first node, the oldest, goes: 32 - 1 + 1 keeps the count at the limit.
  if (State->HistoryCount >= LINE_EDITOR_HISTORY_MAX) {
    BUFFER_LIST_ENTRY *Oldest = BASE_CR(GetFirstNode(&State->HistoryList), BUFFER_LIST_ENTRY, Link);
    UnlinkListEntry(&Oldest->Link);
    PoolFree(Oldest->Buffer);
    PoolFree(Oldest);
    State->HistoryCount--;
  }
  Entry->Buffer = Copy;
  AppendListEntry(&State->HistoryList, &Entry->Link);
  State->HistoryCount++;
}

VOID LineEditListHistory(LINE_EDIT *Edit) {
  ShellLibPrintAt(-1, -1, u"\n");
  UINTN RowsSincePause = 0;
  UINTN Number = 1;
  LIST_NODE *Head = &Edit->State->HistoryList;
  for (LIST_NODE *Node = GetFirstNode(Head); !IsListEnd(Head, Node); Node = GetNodeAfter(Head, Node), Number++) {
    const CHAR16 *Text = (const CHAR16 *)BASE_CR(Node, BUFFER_LIST_ENTRY, Link)->Buffer;
    // Counts wrapped rows: on 20 columns a text of 20 characters gives 25 / 20 + 1 = 2.
    UINTN Rows = (StrLen(Text) + 5) / Edit->TotalColumns + 1;
    if (RowsSincePause + Rows >= Edit->TotalRows) {
      if (EFI_ERROR(ShellLibPromptHii(PromptEnterContinue, LINE_EDITOR_HISTORY_PAUSE_STRING, Edit->State->HiiHandle,
                                      nullptr))) {
        break;
      }
      RowsSincePause = 0;
    }
    ShellLibPrintAt(-1, -1, u"%2d. %s\n", Number, Text);
    RowsSincePause += Rows;
  }
  // F7 ends the read, so the line typed so far is emptied and the caller gets length 0.
  LineEditReplaceFrom(Edit, 0, u"", 0);
}
