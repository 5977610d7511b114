// Pipes: the split stack and running "left | right" through a memory file.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/redirect/RedirectInternal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Active pipes, newest first. Initialised on first use (no global constructors).
constinit LIST_NODE mSplitStack = {nullptr, nullptr};

// A null forward link marks the head as never initialised, so reach the list through this
// function; list calls on the raw zeroed head would follow null links.
LIST_NODE *SplitStack() {
  if (mSplitStack.ForwardLink == nullptr) InitListHead(&mSplitStack);
  return &mSplitStack;
}

// Length counts characters, and the extra zeroed one ends the copy. The caller frees the result,
// which is null when the pool is exhausted.
CHAR16 *CopyRange(const CHAR16 *Start, UINTN Length) {
  CHAR16 *Copy = (CHAR16 *)PoolAllocateZeroed((Length + 1) * sizeof(CHAR16));
  if (Copy != nullptr) MemCopy(Copy, Start, Length * sizeof(CHAR16));
  return Copy;
}

// Drops the "a" of an ASCII pipe ("|a cmd") from the right side; TRUE when it was there.
BOOLEAN TakeAsciiMark(CHAR16 *Right) {
  // The mark counts only when it stands alone or a blank follows: "a more" loses it, while
  // "attrib" is left as a command name.
  if (Right[0] != u'a' || (Right[1] != 0 && Right[1] != u' ' && Right[1] != u'\t')) return FALSE;
  UINTN Skip = 1;
  while (Right[Skip] == u' ' || Right[Skip] == u'\t') Skip++;
  // The added one carries the terminator along: for "a ls", Skip is 2 and three characters move to
  // the front.
  MemCopy(Right, Right + Skip, (StrLen(Right + Skip) + 1) * sizeof(CHAR16));
  return TRUE;
}

VOID CloseShellFile(SHELL_FILE_HANDLE File) {
  if (File == nullptr) return;
  if (ShellLibFileOps.CloseFile != nullptr) {
    ShellLibFileOps.CloseFile(File);
  } else {
    File->Close(File);
  }
}

}  // namespace

extern "C" {

const SPLIT_LIST *ShellRedirectInnermostPipe() {
  LIST_NODE *Stack = SplitStack();
  return IsListEmpty(Stack) ? nullptr : (const SPLIT_LIST *)GetFirstNode(Stack);
}

// Splits at the first unquoted bar only. For "a | b | c" the right side is "b | c", which goes
// back through RunCommandLine and is split there. StdIn feeds the left side alone and stays the
// caller's to close.
EFI_STATUS RunPipedCommandLine(const CHAR16 *CommandLine, SHELL_FILE_HANDLE StdIn, SHELL_FILE_HANDLE StdOut) {
  ASSERT(StdOut == nullptr);
  if (CommandLine == nullptr) return EFI_INVALID_PARAMETER;
  UINTN Length = StrLen(CommandLine);
  const CHAR16 *BarAt = FindUnquoted(CommandLine, u"|");
  if (BarAt == nullptr) return EFI_INVALID_PARAMETER;
  UINTN Bar = (UINTN)(BarAt - CommandLine);
  CHAR16 *Left = CopyRange(CommandLine, Bar);
  // For "ls | more", Length is 9 and Bar is 3, so the left copy takes 3 characters and the right
  // one 9 - 3 - 1 = 5.
  CHAR16 *Right = CopyRange(CommandLine + Bar + 1, Length - Bar - 1);
  EFI_STATUS Status = (Left == nullptr || Right == nullptr) ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  BOOLEAN Ascii = FALSE;
  if (!EFI_ERROR(Status)) {
    TrimBlanks(Left);
    TrimBlanks(Right);
    Ascii = TakeAsciiMark(Right);
    if (*Left == 0 || *Right == 0) Status = EFI_INVALID_PARAMETER;
  }
  SPLIT_LIST *Split = nullptr;
  if (!EFI_ERROR(Status)) {
    Split = (SPLIT_LIST *)PoolAllocateZeroed(sizeof(SPLIT_LIST));
    SHELL_FILE_HANDLE Pipe = Split != nullptr ? CreateMemoryFile(!Ascii) : nullptr;
    if (Pipe == nullptr) {
      FreeIfSet(Split);
      Split = nullptr;
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      Split->SplitStdIn = StdIn;
      Split->SplitStdOut = Pipe;
    }
  }
  if (Split != nullptr) {
    // The split must be on the stack before the left side runs, because ApplyRedirection takes the
    // streams from the innermost pipe.
    PrependListEntry(SplitStack(), &Split->Link);
    Status = RunCommandLine(Left, nullptr);
    // Turned around: the right side reads what the left side wrote, from its start.
    SHELL_FILE_HANDLE Pipe = Split->SplitStdOut;
    Split->SplitStdIn = Pipe;
    // With no output in the split, ApplyRedirection leaves the right side writing to the current
    // standard output and lets it have its own output redirection.
    Split->SplitStdOut = nullptr;
    EFI_STATUS Rewind = ShellLibFileOps.SetFilePosition != nullptr ? ShellLibFileOps.SetFilePosition(Pipe, 0)
                                                                   : Pipe->SetPosition(Pipe, 0);
    // An error from the left side wins over a rewind error, and either one keeps the right side
    // from running.
    if (!EFI_ERROR(Status)) Status = Rewind;
    if (!EFI_ERROR(Status)) Status = RunCommandLine(Right, nullptr);
    // Pipes nested in either side push and remove their own splits, so this one must be on top
    // again.
    ASSERT(ShellRedirectInnermostPipe() == Split);
    UnlinkListEntry(&Split->Link);
    CloseShellFile(Split->SplitStdIn);
    CloseShellFile(Split->SplitStdOut);
    PoolFree(Split);
  }
  FreeIfSet(Left);
  FreeIfSet(Right);
  return Status;
}

}  // extern "C"
