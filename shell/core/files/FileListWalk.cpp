// Walking and growing file lists with the list checked once, not at every step.
#include "library/debug/DebugLib.h"
#include "library/list/ListLib.h"
#include "shell/core/files/ShellFiles.h"

// Records a file list's head and first link after one validity check of the list, and adds entries
// at the tail by checking just the link between tail and head.
ShellFileListEntries::ShellFileListEntries(EFI_SHELL_FILE_INFO *List) {
  if (List != nullptr && InternalBaseLibIsListValid(&List->Link)) {
    mHead = &List->Link;
    mFirst = List->Link.ForwardLink;
  }
}

extern "C" BOOLEAN AppendFileListEntry(EFI_SHELL_FILE_INFO *List, EFI_SHELL_FILE_INFO *Node) {
  LIST_NODE *Head = &List->Link;
  LIST_NODE *Last = Head->BackLink;
  ASSERT_TEXT(Last != nullptr && Last->ForwardLink == Head, "a file list's last entry links back to its head");
  if (Last == nullptr || Last->ForwardLink != Head) {
    return FALSE;
  }
  // On an empty list Last is Head itself, so the same four writes serve.
  Node->Link.ForwardLink = Head;
  Node->Link.BackLink = Last;
  Last->ForwardLink = &Node->Link;
  Head->BackLink = &Node->Link;
  return TRUE;
}
