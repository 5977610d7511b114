// The pending-free list: strings the protocol hands out that stay the shell's until the command
// line that asked for them has finished.
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/protocol/ShellProtocol.h"
#include "shell/core/startup/ShellInfo.h"

namespace {

LIST_NODE *PendingList() {
  LIST_NODE *Head = &ShellInfoObject.PendingFreeList.Link;
  if (Head->ForwardLink == nullptr) {  // the record starts zeroed
    InitListHead(Head);
  }
  return Head;
}

}  // namespace

extern "C" {

VOID *KeepReturnedBuffer(VOID *Buffer) {
  if (Buffer == nullptr) {
    return nullptr;
  }
  auto *Entry = (BUFFER_LIST_ENTRY *)PoolAllocateZeroed(sizeof(BUFFER_LIST_ENTRY));
  if (Entry == nullptr) {
    // The caller would never see the buffer again: it cannot be kept, so it is not handed out.
    PoolFree(Buffer);
    return nullptr;
  }
  Entry->Buffer = Buffer;
  AppendListEntry(PendingList(), &Entry->Link);
  return Buffer;
}

LIST_NODE *ShellPendingFreeMark() {
  LIST_NODE *Head = PendingList();
  return GetNodeBefore(Head, Head);
}

VOID ReleaseReturnedBuffers(LIST_NODE *Mark) {
  LIST_NODE *Head = PendingList();
  // Newest first, back to the mark. The mark is only compared, never read, so a mark whose node
  // went away already releases everything instead of reading freed memory.
  while (!IsListEmpty(Head)) {
    LIST_NODE *Last = GetNodeBefore(Head, Head);
    if (Last == Mark) {
      break;
    }
    UnlinkListEntry(Last);
    auto *Entry = BASE_CR(Last, BUFFER_LIST_ENTRY, Link);
    PoolFree(Entry->Buffer);
    PoolFree(Entry);
  }
}

}  // extern "C"
