// The command-line runner: one line of text in, one command run. It strips comments, expands the
// first word's alias and the %variables%, turns "x -?" into "help x -?", changes the current map
// for a bare "fs0:" line, and dispatches to a registered command, a dynamic command, a script or
// an image. It records the result in "lasterror" and prints the runner's messages.
//
//   EFI_STATUS CommandStatus = EFI_SUCCESS;
//   EFI_STATUS Status = RunCommandLine (u"echo %path%", &CommandStatus);
//
// The line-scanning helpers (blanks, double quotes, the caret escape '^') are shared by the rest
// of the shell core, as are the argument splitting and the image launch:
//
//   CHAR16 **Argv; UINTN Argc;
//   SplitCommandLineToArgv (u"cp \"a b\" c", TRUE, &Argv, &Argc);   // cp | a b | c
//
// Redirection, pipes and scripts live in their own modules (shell/core/redirect, shell/core/script)
// and are reached through SHELL_RUNNER_HOOKS; while a hook is missing, a line that needs it is
// refused with a message and an error status (never run half-way).
#pragma once

#include "Protocol/DevicePath.h"
#include "Protocol/Hii.h"
#include "Protocol/ShellParameters.h"
#include "Shell/ShellStatus.h"
#include "Uefi/Uefi.h"

// What a command line's first word names.
enum SHELL_COMMAND_KIND : UINT32 {
  ShellCommandInternal = 0,   // registered or dynamic command
  ShellCommandScript = 1,     // a ".nsh" file
  ShellCommandImage = 2,      // any other file found (an image)
  ShellCommandMapChange = 3,  // "name:"
  ShellCommandNotFound = 4,
};
static_assert(sizeof(SHELL_COMMAND_KIND) == 4, "command kinds are 32-bit");

// Message ids of the shell core's string package (generated from ShellCoreStrings.uni).
#include "ShellCoreStrings.h"

// Parts of the shell core that the runner calls but that live elsewhere. A NULL member means the
// feature is not available: the runner then refuses a line that needs it (message, error status).
struct SHELL_RUNNER_HOOKS {
  // Runs a line holding unescaped pipes (every segment is known to exist).
  EFI_STATUS (*RunPipedCommandLine)(CHAR16 *CommandLine);
  // Applies the redirections of CommandLine to the shell's parameters instance and the system
  // table (cuts the line before the first operator). The returned state is handed back to
  // RestoreRedirection after the command; on failure nothing is changed and nothing is handed
  // back. EFI_NOT_FOUND means an operator was given twice.
  EFI_STATUS (*ApplyRedirection)(CHAR16 *CommandLine, EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, VOID **State);
  VOID (*RestoreRedirection)(VOID *State);
  // Runs a script file with the line that named it.
  EFI_STATUS (*ExecuteScriptFile)
  (const CHAR16 *ScriptPath, const CHAR16 *CommandLine, EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters);
  // TRUE while a script runs; its loop variables (SHELL_ALIAS_ENTRY list) and current line number.
  BOOLEAN (*ScriptIsRunning)();
  const LIST_NODE *(*ScriptLoopVariables)();
  BOOLEAN (*ScriptCurrentLine)(UINTN *LineNumber);
};

// The running shell as the runner sees it; the shell main fills it from its global state.
struct SHELL_RUNNER_CONTEXT {
  EFI_HANDLE ShellImageHandle;                     // parent of every image the runner starts
  EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters;  // the shell's own instance (Argv swapped per command)
  EFI_HII_HANDLE HiiHandle;                        // the shell core's string package
};

extern "C" {

// Replaces the hooks (NULL: none).
VOID ShellRunnerBindHooks(const SHELL_RUNNER_HOOKS *Hooks);
// Copies the context (NULL clears it: internal commands then fail with EFI_INVALID_PARAMETER).
VOID ShellRunnerBindContext(const SHELL_RUNNER_CONTEXT *Context);

// Runs one command line. CommandStatus (optional) receives the command's result: for an internal
// command 0 or the SHELL_STATUS with bit 63 set; for an image the 32-bit result of starting it (or
// the low 32 bits of the launch error). The returned status is the line's own status.
EFI_STATUS RunCommandLine(const CHAR16 *CommandLine, EFI_STATUS *CommandStatus);

// Trims, expands the first word's alias once, expands variables, and turns a "-?" argument into
// a help request. *CommandLine is a pool string that is replaced by a new one.
EFI_STATUS PreprocessCommandLine(CHAR16 **CommandLine);

// What FirstWord names (see SHELL_COMMAND_KIND).
SHELL_COMMAND_KIND ClassifyCommand(const CHAR16 *FirstWord);

// Sets the volatile variables "lasterror" and "debuglasterror" to "0x%Lx" of Code.
VOID SetLastErrorVariable(UINT64 Code);

// Line helpers.
// Removes leading and trailing blanks and tabs in place.
VOID TrimBlanks(CHAR16 *String);
// First occurrence of Search not preceded by '^' (a match at the very start counts), else NULL.
CHAR16 *FindUnescaped(const CHAR16 *String, const CHAR16 *Search);
// First character of String in CharSet, skipping the character after each EscapeChar; else the
// terminating NUL.
CHAR16 *FindFirstOfUnescaped(const CHAR16 *String, const CHAR16 *CharSet, CHAR16 EscapeChar);
// The first character of Line in CharSet that is neither escaped nor inside double quotes (a
// quote without partner hides the rest of the line), else NULL.
const CHAR16 *FindUnquoted(const CHAR16 *Line, const CHAR16 *CharSet);
// TRUE when Line holds a '|' that is neither escaped nor inside double quotes.
BOOLEAN HasPipe(const CHAR16 *Line);
// Takes the next argument of *Walker into Buffer (BufferSize bytes): EFI_INVALID_PARAMETER and
// *Walker = NULL when only blanks are left; EFI_NOT_FOUND and *Walker = NULL for a quote without
// partner; EFI_BUFFER_TOO_SMALL when the argument does not fit (*Walker = NULL). Carets are
// removed (the next character is kept); double quotes are removed when StripQuotes.
EFI_STATUS NextArgument(BOOLEAN StripQuotes, UINTN BufferSize, CHAR16 *Buffer, const CHAR16 **Walker);
// Case-insensitive word compare through the command library's collation.
BOOLEAN IsWordNoCase(const CHAR16 *A, const CHAR16 *B);
// TRUE for "for", "endfor", "if", "else", "endif" and "goto".
BOOLEAN IsScriptOnlyCommand(const CHAR16 *Word);

// Argument splitting and parameters.
// Splits CommandLine into a pool array of pool strings. On an error the arguments taken so far
// stay in *Argv with *Argc counting them. NULL or blank line: Argc 0, Argv NULL.
EFI_STATUS SplitCommandLineToArgv(const CHAR16 *CommandLine, BOOLEAN StripQuotes, CHAR16 ***Argv, UINTN *Argc);
// Frees Argv (every string, then the array).
VOID FreeArgv(CHAR16 **Argv, UINTN Argc);
// Frees ShellParameters' current Argv, puts *SavedArgv / *SavedArgc back and clears both.
VOID SwapShellParameters(EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters, CHAR16 ***SavedArgv, UINTN *SavedArgc);

// Loads and starts the image at DevicePath with CommandLine as its load options and a fresh
// parameters instance (standard files of the shell's own instance). With Environment (NULL-ended
// "name=value" strings) the image sees only those shell variables; the earlier ones come back
// after it returns. StartImageStatus (optional) receives the image's status; for an image that is
// not an application it receives EFI_UNSUPPORTED. The returned status is that of the launch.
EFI_STATUS LaunchImageWithCommandLine(const EFI_HANDLE *ParentImageHandle, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                      const CHAR16 *CommandLine, CHAR16 *const *Environment,
                                      EFI_STATUS *StartImageStatus);
// The same with the parent handle by value (fits SHELL_PROTOCOL_BINDINGS.LaunchImage).
EFI_STATUS ShellRunnerLaunchImage(EFI_HANDLE ParentImageHandle, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                  const CHAR16 *CommandLine, CHAR16 **Environment, EFI_STATUS *StartImageStatus);

}  // extern "C"
