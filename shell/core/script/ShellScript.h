// The script runner: a ".nsh" file is read into a list of lines and run line by line through the
// command-line runner. The running script is the top of the command library's script stack; the
// flow commands (if, else, endif, for, endfor, goto, shift, exit) read and move its CurrentLine,
// and the runner's variable expansion substitutes its loop variables.
//
//   EFI_STATUS Status = ExecuteScriptFile (u"FS0:\\t.nsh", u"fs0:\\t.nsh a b", ShellParameters);
//
//   // inside a flow command's handler:
//   SHELL_SCRIPT_STATE *Script = CmdLibCurrentScript ();
//   if (Script == NULL) { ...not in a script... }
//   SHELL_SCRIPT_LINE *Line = (SHELL_SCRIPT_LINE *)Script->CurrentLine;   // Link is the first member
//   Script->CurrentLine = GetNodeAfter (&Script->Lines, Script->CurrentLine);
//
// After a line has run the runner compares CurrentLine with the line it ran: when a command moved
// it, the script continues at the new line without advancing; otherwise it advances one line and
// sets that line's FreshEntry.
//
// A script line is run as RunCommandLine would run it typed, after its %0..%9 are substituted; a
// failing line ends the script (the runner reports it with its line number), Ctrl-C ends it after
// the current line, and "exit /b" ends only the current script.
#pragma once

#include "Protocol/Shell.h"
#include "Protocol/ShellParameters.h"
#include "Uefi/Uefi.h"
#include "library/list/ListLib.h"
#include "shell/core/runner/CommandRunner.h"

// One stored line of a script. Empty lines and lines starting with '#' are not stored but count
// for LineNumber.
struct SHELL_SCRIPT_LINE {
  LIST_NODE Link;
  UINTN LineNumber;     // 1-based physical line of the file
  CHAR16 *CommandText;  // pool: the line as read
  VOID *FlowData;       // pool, owned by the flow commands (for's loop record); NULL when loaded
  BOOLEAN FreshEntry;   // TRUE when the runner reached this line by advancing
};
static_assert(offsetof(SHELL_SCRIPT_LINE, Link) == 0, "a script line's list node comes first");

// A running script.
struct SHELL_SCRIPT_STATE {
  CHAR16 *ScriptName;       // pool: the script's path as run
  CHAR16 **Argv;            // pool: Argv[0] = ScriptName, then the line's arguments; from the eleventh on NULL
  UINTN Argc;               // number of arguments of the line that ran the script (may exceed ten)
  LIST_NODE Lines;          // SHELL_SCRIPT_LINE nodes in file order
  LIST_NODE *CurrentLine;   // the line being run (a node of Lines, or &Lines at the end)
  LIST_NODE LoopVariables;  // SHELL_ALIAS_ENTRY nodes: Alias = "%a", CommandString = its value
};

extern "C" {

// Runs the script at ScriptPath with CommandLine (the line that named it: its words become %0..%9)
// through ShellParameters' argument list, which is put back afterwards. EFI_INVALID_PARAMETER
// when ScriptPath is not a file; a failing line ends the script but the run itself succeeds.
EFI_STATUS ExecuteScriptFile(const CHAR16 *ScriptPath, const CHAR16 *CommandLine,
                             EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters);

// The script stack. CmdLibCurrentScript: the running script or NULL. CmdLibPushPopScript: a
// non-NULL Script is pushed and returned (NULL when no node can be allocated); NULL pops the top
// and deletes its script, returning the new top (NULL when the stack is empty).
SHELL_SCRIPT_STATE *CmdLibCurrentScript();
SHELL_SCRIPT_STATE *CmdLibPushPopScript(SHELL_SCRIPT_STATE *Script);
// Frees the script's arguments, every line with its CommandText and FlowData, its loop
// variables, its name and the record. NULL is ignored.
VOID CmdLibDeleteScript(SHELL_SCRIPT_STATE *Script);

// Fills the script members of the runner's hooks (ExecuteScriptFile, ScriptIsRunning,
// ScriptLoopVariables, ScriptCurrentLine).
VOID ShellScriptFillHooks(SHELL_RUNNER_HOOKS *Hooks);

// TRUE while a script runs (the shell protocol's BatchIsActive).
BOOLEAN ShellScriptIsRunning();
// Deletes every script left on the stack (shell exit).
VOID ShellScriptFreeStack();

// The pieces ExecuteScriptFile is made of, for tests and fuzzing.
//
// Reads File from its current position to its end (ASCII, or UTF-16 after a byte-order mark)
// and appends a SHELL_SCRIPT_LINE to Lines for every line that is neither empty nor starts with
// '#'; every line read counts for LineNumber. On an error the lines read so far stay in Lines.
EFI_STATUS ShellScriptReadLines(SHELL_FILE_HANDLE File, LIST_NODE *Lines);
// Frees the SHELL_SCRIPT_LINE nodes of Lines (CommandText and FlowData with them); Lines is
// left empty.
VOID ShellScriptFreeLines(LIST_NODE *Lines);
// A script line as it is run, into Buffer (BufferSize bytes): "^:" loses its caret, "^#" stays,
// the first other '#' ends the text; "%0" to "%9" become Script's arguments (a missing or NULL
// one gives a pair of double quotes, a '|' in an argument gets a caret so it cannot start a
// pipe). Without Argv only "%1" to "%9" are replaced. EFI_BUFFER_TOO_SMALL when the result does
// not fit; the line is then not run.
EFI_STATUS ShellScriptPrepareLine(const SHELL_SCRIPT_STATE *Script, const CHAR16 *CommandText, CHAR16 *Buffer,
                                  UINTN BufferSize);

}  // extern "C"
