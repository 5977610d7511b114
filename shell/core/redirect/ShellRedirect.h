// Redirection and pipes of the command-line runner.
//
// Before a command runs, its line is scanned for redirection operators (" > ", " >>a ", " 2>v ",
// " < ", ...). Each names a file, a shell variable or the NUL file as the command's standard
// input, output or error. The targets go into the shell's parameters instance and, wrapped as
// console stand-ins, into the system table, so both shell-aware code and plain console output
// reach them. After the command everything is put back:
//
//   SHELL_RUNNER_HOOKS Hooks = {};
//   ShellRedirectionFillHooks (&Hooks);     // RunPipedCommandLine, ApplyRedirection, RestoreRedirection
//   ShellRunnerBindHooks (&Hooks);
//
// A line with a pipe ("a | b", or "a |a b" for ASCII text) runs its left side with standard
// output going into a memory file and then its right side reading that file as standard input.
// Pipes nest through the split stack, newest first; ShellRedirectInnermostPipe tells which one is
// active.
//
// A redirection that cannot be made changes nothing: every target is opened before any of them is
// emptied, a file created only for it is removed again, and the standard files and consoles are
// those of before. "NUL" (any case) names the null file and touches no file system.
#pragma once

#include "Protocol/Shell.h"
#include "Protocol/ShellParameters.h"
#include "Uefi/Uefi.h"
#include "library/list/ListLib.h"
#include "shell/core/runner/CommandRunner.h"

// One active pipe (pool record on the split stack).
struct SPLIT_LIST {
  LIST_NODE Link;
  SHELL_FILE_HANDLE SplitStdOut;  // where the left side writes (NULL once the right side runs)
  SHELL_FILE_HANDLE SplitStdIn;   // what the running side reads (NULL: none supplied)
};
static_assert(offsetof(SPLIT_LIST, Link) == 0, "a split record's list node comes first");

extern "C" {

// Fills RunPipedCommandLine, ApplyRedirection and RestoreRedirection of the runner's hooks.
VOID ShellRedirectionFillHooks(SHELL_RUNNER_HOOKS *Hooks);

// The innermost active pipe, or NULL when no pipe is running.
const SPLIT_LIST *ShellRedirectInnermostPipe();

// Applies the redirections of CommandLine to Parameters and the system table and cuts the line
// before the first operator. On success *State (pool, NULL when nothing was changed) goes to
// RestoreRedirection after the command. On failure nothing is changed and *State is NULL:
// EFI_NOT_FOUND for an operator given twice, EFI_INVALID_PARAMETER for a refused or impossible
// redirection, another error when a target cannot be opened or written.
EFI_STATUS ApplyRedirection(CHAR16 *CommandLine, EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, VOID **State);
// Closes what ApplyRedirection opened and puts the earlier files and consoles back. NULL is ignored.
VOID RestoreRedirection(VOID *State);

// Runs a line holding an unescaped '|' outside quotes: the left side with its standard output
// going into a new memory file (ASCII for "|a"), the right side reading it. StdIn is the standard
// input the left side is given (NULL: its own); StdOut must be NULL, the right side's output goes
// wherever the running command's goes. EFI_INVALID_PARAMETER when a side is empty.
EFI_STATUS RunPipedCommandLine(const CHAR16 *CommandLine, SHELL_FILE_HANDLE StdIn, SHELL_FILE_HANDLE StdOut);

// The target named at the start of Text (leading blanks skipped): a double-quoted name runs to
// the next double quote (quotes dropped), otherwise the name ends at the next blank. A new pool
// string, or NULL when the name is empty or its quote has no partner.
CHAR16 *RedirectTargetFileName(const CHAR16 *Text);
// The same, without an optional pair of '%' around the name.
CHAR16 *RedirectTargetVariableName(const CHAR16 *Text);

// EFI_SUCCESS when the file's first two bytes are the UTF-16 byte-order mark (FF FE), else
// EFI_BUFFER_TOO_SMALL (also when it cannot be opened or read). The file is closed again.
EFI_STATUS FileStartsWithBom(const CHAR16 *Name);
// Writes the two bytes of the byte-order mark at the file's position.
EFI_STATUS WriteBom(SHELL_FILE_HANDLE Handle);
// Recomputes the header CRC32 of SystemTable with the boot services.
VOID UpdateSystemTableCrc(EFI_SYSTEM_TABLE *SystemTable);

}  // extern "C"
