// What a command line's first word names, and the "lasterror" record.
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/runner/RunnerInternal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// TRUE when Name ends in ".nsh" (any case).
BOOLEAN HasScriptExtension(const CHAR16 *Name) {
  // Compares the last four characters, so "fs0:\a.nsh" matches and a shorter name cannot. Only a
  // to z are folded, which is enough for this extension.
  UINTN Length = StrLen(Name);
  if (Length < 4) return FALSE;
  static constexpr CHAR16 Extension[] = u".NSH";
  for (UINTN Index = 0; Index < 4; Index++) {
    CHAR16 Char = Name[Length - 4 + Index];
    if (Char >= u'a' && Char <= u'z') Char = (CHAR16)(Char - u'a' + u'A');
    if (Char != Extension[Index]) return FALSE;
  }
  return TRUE;
}

}  // namespace

extern "C" {

// Both start empty: until something is bound, each hook reads as unavailable and the context holds
// no handles.
SHELL_RUNNER_HOOKS mRunnerHooks = {};
SHELL_RUNNER_CONTEXT mRunnerContext = {};

VOID ShellRunnerBindHooks(const SHELL_RUNNER_HOOKS *Hooks) {
  // The structure is copied, so the caller's own need not outlive the call.
  mRunnerHooks = Hooks == nullptr ? SHELL_RUNNER_HOOKS{} : *Hooks;
}

VOID ShellRunnerBindContext(const SHELL_RUNNER_CONTEXT *Context) {
  mRunnerContext = Context == nullptr ? SHELL_RUNNER_CONTEXT{} : *Context;
}

BOOLEAN RunnerScriptIsRunning() { return mRunnerHooks.ScriptIsRunning != nullptr && mRunnerHooks.ScriptIsRunning(); }

// The order decides who wins: a registered command hides a file of the same name, and only a word
// that is not registered is looked up as a file.
SHELL_COMMAND_KIND ClassifyCommand(const CHAR16 *FirstWord) {
  if (FirstWord == nullptr || *FirstWord == 0) return ShellCommandNotFound;
  if (CmdLibIsCommandRegistered(FirstWord)) return ShellCommandInternal;
  UINTN Length = StrLen(FirstWord);
  // A word ending in a colon can only be a map change from here on and is never searched for as a
  // file.
  if (FirstWord[Length - 1] != u':') {
    CHAR16 *Found = ShellLibFindFileWithExtensions(FirstWord);
    if (Found == nullptr) return ShellCommandNotFound;
    SHELL_COMMAND_KIND Kind = HasScriptExtension(Found) ? ShellCommandScript : ShellCommandImage;
    // Found is released only after its extension has been read.
    PoolFree(Found);
    return Kind;
  }
  for (const CHAR16 *Walk = FirstWord; *Walk != 0; Walk++) {
    if (*Walk == u' ') return ShellCommandNotFound;
  }
  // The last character is known to be a colon, so the scan stops inside the word. "fs0:" leaves a
  // length of 1, while "a:b:" leaves ":b:" and is rejected.
  const CHAR16 *Colon = FirstWord;
  while (*Colon != u':') Colon++;
  return StrLen(Colon) == 1 ? ShellCommandMapChange : ShellCommandNotFound;
}

VOID SetLastErrorVariable(UINT64 Code) {
  // Room for "0x", the 16 digits of a full 64-bit value and the terminating NUL.
  CHAR16 Text[19];
  UnicodeBufferPrint(Text, sizeof(Text), u"0x%Lx", Code);
  StoreShellVariable(u"debuglasterror", Text, SHELL_VARIABLE_VOLATILE);
  StoreShellVariable(u"lasterror", Text, SHELL_VARIABLE_VOLATILE);
}

VOID ReportNotRecognized(const CHAR16 *Word, EFI_STATUS *CommandStatus) {
  ShellLibPrintHiiAt(-1, -1, nullptr, STR_SHELL_NOT_FOUND, mRunnerContext.HiiHandle, Word == nullptr ? u"" : Word);
  SetLastErrorVariable(SHELL_NOT_FOUND);
  // The line itself succeeds (a script goes on), but a caller of Execute learns nothing ran.
  if (CommandStatus != nullptr) *CommandStatus = MAX_BIT | SHELL_NOT_FOUND;
}

// The caller frees the result. NULL stands for a blank line, a quote without partner or lack of
// memory alike.
CHAR16 *FirstWordOf(const CHAR16 *Line) {
  if (Line == nullptr) return nullptr;
  UINTN Size = StrSize(Line);
  CHAR16 *Word = (CHAR16 *)PoolAllocate(Size);
  if (Word == nullptr) return nullptr;
  const CHAR16 *Walker = Line;
  if (EFI_ERROR(NextArgument(TRUE, Size, Word, &Walker))) {
    PoolFree(Word);
    return nullptr;
  }
  return Word;
}

// Only a caret directly before '#' goes; others stay. "x^#y" becomes "x#y". Writing in place works
// because Out never passes In.
VOID RemoveCommentCarets(CHAR16 *Line) {
  if (Line == nullptr) return;
  UINTN Out = 0;
  for (UINTN In = 0; Line[In] != 0; In++) {
    if (Line[In] == u'^' && Line[In + 1] == u'#') continue;
    Line[Out++] = Line[In];
  }
  Line[Out] = 0;
}

}  // extern "C"
