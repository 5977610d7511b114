// Shared state and helpers of the command-line runner's source files.
#pragma once

#include "Protocol/Shell.h"
#include "shell/core/runner/CommandRunner.h"

extern "C" {

extern SHELL_RUNNER_HOOKS mRunnerHooks;
extern SHELL_RUNNER_CONTEXT mRunnerContext;

// Removes the caret of every caret followed by '#', in place.
VOID RemoveCommentCarets(CHAR16 *Line);
// The first word of Line (NextArgument, quotes removed) as a pool string, or NULL.
CHAR16 *FirstWordOf(const CHAR16 *Line);
// Message 8 with Word, and "lasterror" = 14.
// Message 8 for Word, lasterror 14, and (when given) the command status of a command not found.
VOID ReportNotRecognized(const CHAR16 *Word, EFI_STATUS *CommandStatus);
// TRUE while a script runs (through the hooks).
BOOLEAN RunnerScriptIsRunning();

}  // extern "C"
