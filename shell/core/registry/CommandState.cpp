// The exit request, the echo flag and the release of buffer lists.
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/registry/RegistryInternal.h"
#include "shell/core/shelllib/BufferList.h"

extern "C" {

namespace {
// Holds the shell's echo flag and its pending exit request in file-wide variables that the small
// accessors read and change, and releases buffer lists. The reset restores the same values the
// variables start with, so a restarted library behaves like a fresh one.
constinit BOOLEAN mEchoOn = TRUE;
constinit BOOLEAN mExitRequested = FALSE;
constinit BOOLEAN mExitScriptOnly = FALSE;
constinit UINT64 mExitCode = 0;
}  // namespace

VOID CmdLibResetState() {
  mEchoOn = TRUE;
  mExitRequested = FALSE;
  mExitScriptOnly = FALSE;
  mExitCode = 0;
}

VOID CmdLibToggleExit(BOOLEAN ScriptOnly, UINT64 ExitCode) {
  // Stored before the branch, so a call that cancels also replaces the code; it means something
  // only while an exit is requested.
  mExitCode = ExitCode;
  if (!mExitRequested) {
    mExitRequested = TRUE;
    mExitScriptOnly = ScriptOnly;
  } else {
    mExitRequested = FALSE;
    mExitScriptOnly = FALSE;
  }
}

BOOLEAN CmdLibExitRequested() { return mExitRequested; }

BOOLEAN ShellCommandGetScriptExit() { return mExitScriptOnly; }

UINT64 CmdLibExitCode() { return mExitCode; }

BOOLEAN CmdLibEchoOn() { return mEchoOn; }

VOID CmdLibSetEcho(BOOLEAN On) { mEchoOn = On; }

VOID CmdLibFreeBufferList(LIST_NODE *List) {
  if (List == nullptr) {
    return;
  }
  while (!IsListEmpty(List)) {
    auto *Entry = (BUFFER_LIST_ENTRY *)GetFirstNode(List);
    // Unlinked first, because the link lies inside the entry that is freed below.
    UnlinkListEntry(&Entry->Link);
    PoolFree(Entry->Buffer);
    PoolFree(Entry);
  }
}

}  // extern "C"
