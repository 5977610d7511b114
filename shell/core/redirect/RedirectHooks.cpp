// The redirection members of the runner's hooks.
#include "shell/core/redirect/RedirectInternal.h"

namespace {

// The runner hands over a line with pipes; the left side reads what the innermost running pipe
// supplies. Its output needs no handing over: while a pipe's left side runs, the shell's standard
// output already is that pipe's file, and a nested pipe's right side writes there.
EFI_STATUS RunPipedLine(CHAR16 *CommandLine) {
  const SPLIT_LIST *Pipe = ShellRedirectInnermostPipe();
  return RunPipedCommandLine(CommandLine, Pipe != nullptr ? Pipe->SplitStdIn : nullptr, nullptr);
}

}  // namespace

extern "C" VOID ShellRedirectionFillHooks(SHELL_RUNNER_HOOKS *Hooks) {
  if (Hooks == nullptr) return;
  Hooks->RunPipedCommandLine = RunPipedLine;
  Hooks->ApplyRedirection = ApplyRedirection;
  Hooks->RestoreRedirection = RestoreRedirection;
}
