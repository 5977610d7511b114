// The script stack (newest first) and the deletion of a script record.
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/script/ShellScript.h"

namespace {

// One stack level. The stack owns Script once it is pushed, and popping the node deletes it.
struct SCRIPT_STACK_NODE {
  LIST_NODE Link;
  SHELL_SCRIPT_STATE *Script;
};

// Null links mean "not set up yet". Code must reach the list through Stack(), which initialises it
// on first use; taken directly, the head could still hold null links.
constinit LIST_NODE mScriptStack = {nullptr, nullptr};

LIST_NODE *Stack() {
  if (mScriptStack.ForwardLink == nullptr) {
    InitListHead(&mScriptStack);
  }
  return &mScriptStack;
}

// A list that was never set up (a zeroed record) has nothing on it.
BOOLEAN ListHasNodes(const LIST_NODE *List) { return List->ForwardLink != nullptr && !IsListEmpty(List); }

VOID FreeLoopVariables(LIST_NODE *Variables) {
  while (ListHasNodes(Variables)) {
    auto *Entry = BASE_CR(GetFirstNode(Variables), SHELL_ALIAS_ENTRY, Link);
    // Unlinked before it is freed, because the list's links run through the entry itself. The list
    // ends up empty and usable.
    UnlinkListEntry(&Entry->Link);
    FreeIfSet(Entry->Alias);
    FreeIfSet(Entry->CommandString);
    PoolFree(Entry);
  }
}

}  // namespace

extern "C" {

SHELL_SCRIPT_STATE *CmdLibCurrentScript() {
  LIST_NODE *Head = Stack();
  if (IsListEmpty(Head)) {
    return nullptr;
  }
  return BASE_CR(GetFirstNode(Head), SCRIPT_STACK_NODE, Link)->Script;
}

SHELL_SCRIPT_STATE *CmdLibPushPopScript(SHELL_SCRIPT_STATE *Script) {
  LIST_NODE *Head = Stack();
  if (Script != nullptr) {
    auto *Node = static_cast<SCRIPT_STACK_NODE *>(PoolAllocateZeroed(sizeof(SCRIPT_STACK_NODE)));
    if (Node == nullptr) {
      // Nothing was pushed, so the caller still owns Script and has to delete it.
      return nullptr;
    }
    Node->Script = Script;
    // Added at the front, so the first node is the innermost running script.
    PrependListEntry(Head, &Node->Link);
    return Script;
  }
  if (IsListEmpty(Head)) {
    return nullptr;
  }
  auto *Top = BASE_CR(GetFirstNode(Head), SCRIPT_STACK_NODE, Link);
  // Taken off the stack before the deletion, so the stack never points at a freed script.
  UnlinkListEntry(&Top->Link);
  CmdLibDeleteScript(Top->Script);
  PoolFree(Top);
  return CmdLibCurrentScript();
}

VOID ShellScriptFreeLines(LIST_NODE *Lines) {
  while (ListHasNodes(Lines)) {
    auto *Line = BASE_CR(GetFirstNode(Lines), SHELL_SCRIPT_LINE, Link);
    UnlinkListEntry(&Line->Link);
    FreeIfSet(Line->CommandText);
    FreeIfSet(Line->FlowData);
    PoolFree(Line);
  }
}

VOID CmdLibDeleteScript(SHELL_SCRIPT_STATE *Script) {
  if (Script == nullptr) {
    return;
  }
  if (Script->Argv != nullptr) {
    // Entries from the eleventh on were never copied (and shift moves NULLs down).
    for (UINTN Index = 0; Index < Script->Argc; ++Index) {
      // Argc may exceed ten, so NULL entries are normal here and are passed over.
      FreeIfSet(Script->Argv[Index]);
    }
    PoolFree(Script->Argv);
  }
  ShellScriptFreeLines(&Script->Lines);
  FreeLoopVariables(&Script->LoopVariables);
  FreeIfSet(Script->ScriptName);
  PoolFree(Script);
}

VOID ShellScriptFreeStack() {
  // Each call deletes one script. With two on the stack, the first call returns the older one and
  // the second returns null with the stack empty, which ends the loop.
  while (CmdLibPushPopScript(nullptr) != nullptr || !IsListEmpty(Stack())) {
  }
}

BOOLEAN ShellScriptIsRunning() { return CmdLibCurrentScript() != nullptr; }

}  // extern "C"
