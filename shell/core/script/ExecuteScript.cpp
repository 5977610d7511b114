// Running a script file: its lines are read into a record on the script stack and then handed
// one after another to the command-line runner.
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/protocol/ShellProtocol.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/script/ShellScript.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/startup/ShellInfo.h"

namespace {

// The prepared line: 8,000 UTF-16 characters, so a line of at most 7,999 runs.
constexpr UINTN kLineBufferSize = 16000;
// Arguments %0 to %9 are kept; later ones only count.
constexpr UINTN kKeptArguments = 10;

// The record of a script run with Argv (the split of the line that named it, quotes kept).
SHELL_SCRIPT_STATE *NewScript(const CHAR16 *ScriptPath, CHAR16 *const *Argv, UINTN Argc) {
  auto *Script = static_cast<SHELL_SCRIPT_STATE *>(PoolAllocateZeroed(sizeof(SHELL_SCRIPT_STATE)));
  if (Script == nullptr) {
    return nullptr;
  }
  InitListHead(&Script->Lines);
  InitListHead(&Script->LoopVariables);
  Script->CurrentLine = &Script->Lines;
  Script->ScriptName = PoolCopyString(ScriptPath);
  BOOLEAN Complete = Script->ScriptName != nullptr;
  Script->Argc = Argc;
  if (Complete && Argc != 0) {
    Script->Argv = static_cast<CHAR16 **>(PoolAllocateZeroed(Argc * sizeof(CHAR16 *)));
    Complete = Script->Argv != nullptr;
    for (UINTN Index = 0; Complete && Index < Argc && Index < kKeptArguments; ++Index) {
      Script->Argv[Index] = PoolCopyString(Index == 0 ? Script->ScriptName : Argv[Index]);
      Complete = Script->Argv[Index] != nullptr;
    }
  }
  if (!Complete) {
    CmdLibDeleteScript(Script);
    return nullptr;
  }
  return Script;
}

// Shows a line about to run as if it had been typed at the prompt.
VOID EchoLine(const CHAR16 *Line) {
  const CHAR16 *Cwd = ShellLibGetCurDir(nullptr);
  EFI_HII_HANDLE HiiHandle = ShellInfoObject.ShellHiiHandle;
  if (Cwd != nullptr && Cwd[0] != 0 && Cwd[1] != 0) {
    ShellLibPrintHiiAt(-1, -1, nullptr, STR_SHELL_CURDIR_PROMPT, HiiHandle, Cwd);
  } else {
    ShellLibPrintHiiAt(-1, -1, nullptr, STR_SHELL_SHELL, HiiHandle);
  }
  // Written as it is: colour codes or carets in a script line are not the echo's business.
  ShellLibWriteToStdOut(Line);
  ShellLibWriteToStdOut(u"\r\n");
}

// TRUE when Line, apart from trailing blanks, is exactly Word.
BOOLEAN IsExactly(const CHAR16 *Line, const CHAR16 *Word) {
  UINTN Length = StrLen(Word);
  if (StrnCompare(Line, Word, Length) != 0) {
    return FALSE;
  }
  for (const CHAR16 *Rest = Line + Length; *Rest != 0; ++Rest) {
    if (*Rest != u' ' && *Rest != u'\t') {
      return FALSE;
    }
  }
  return TRUE;
}

// Ctrl-C since the current prompt line began. The event is signalled again after the check, so
// the scripts this one was started from stop as well; the prompt loop clears it before its next
// line.
BOOLEAN BreakSignalled() {
  EFI_SHELL_PROTOCOL *Shell = BoundShellProtocol;
  if (Shell == nullptr || Shell->ExecutionBreak == nullptr || gBS->CheckEvent(Shell->ExecutionBreak) != EFI_SUCCESS) {
    return FALSE;
  }
  gBS->SignalEvent(Shell->ExecutionBreak);
  return TRUE;
}

// "exit /b" in this script: its code becomes "lasterror" and the request is done.
VOID FinishScriptOnlyExit() {
  SetLastErrorVariable(CmdLibExitCode());
  CmdLibToggleExit(FALSE, 0);
}

enum LINE_OUTCOME {
  LineContinue,
  LineMoved,
  LineEndsScript
};

// Runs one prepared line (leading blanks skipped): labels are not run, '@' lines are not echoed.
LINE_OUTCOME RunPreparedLine(SHELL_SCRIPT_STATE *Script, const CHAR16 *Text) {
  while (*Text == u' ' || *Text == u'\t') {
    ++Text;
  }
  if (*Text == 0 || *Text == u':') {
    return LineContinue;
  }
  LIST_NODE *Ran = Script->CurrentLine;
  EFI_STATUS Status;
  if (*Text != u'@') {
    if (CmdLibEchoOn()) {
      EchoLine(Text);
    }
    Status = RunCommandLine(Text, nullptr);
  } else {
    BOOLEAN EchoWas = CmdLibEchoOn();
    CmdLibSetEcho(FALSE);
    Status = RunCommandLine(Text + 1, nullptr);
    if (!IsExactly(Text, u"@echo -off") && !IsExactly(Text, u"@echo -on")) {
      CmdLibSetEcho(EchoWas);
    }
  }
  if (CmdLibExitRequested() && ShellCommandGetScriptExit()) {
    FinishScriptOnlyExit();
    return LineEndsScript;
  }
  if (EFI_ERROR(Status) || BreakSignalled() || CmdLibExitRequested()) {
    return LineEndsScript;
  }
  return Script->CurrentLine != Ran ? LineMoved : LineContinue;
}

VOID ReportLineTooLong(const SHELL_SCRIPT_LINE *Line) {
  ShellLibPrintHiiAt(-1, -1, nullptr, STR_SHELL_ERROR_SCRIPT, ShellInfoObject.ShellHiiHandle, EFI_BUFFER_TOO_SMALL,
                     Line->LineNumber);
}

// Runs the lines of Script (the top of the stack) until the end, an error, Ctrl-C or an exit.
EFI_STATUS RunLines(SHELL_SCRIPT_STATE *Script) {
  auto *Prepared = static_cast<CHAR16 *>(PoolAllocateZeroed(kLineBufferSize));
  if (Prepared == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Script->CurrentLine = GetFirstNode(&Script->Lines);
  // A command that cleared CurrentLine has nowhere to go on: the script ends there.
  while (Script->CurrentLine != nullptr && !IsListEnd(&Script->Lines, Script->CurrentLine)) {
    auto *Line = BASE_CR(Script->CurrentLine, SHELL_SCRIPT_LINE, Link);
    // What the shell hands out while this line runs is freed when it is done.
    LIST_NODE *Mark = ShellPendingFreeMark();
    EFI_STATUS Status = ShellScriptPrepareLine(Script, Line->CommandText, Prepared, kLineBufferSize);
    if (EFI_ERROR(Status)) {
      // A line cut short could name another file or command than the one written: not run.
      ReportLineTooLong(Line);
      ReleaseReturnedBuffers(Mark);
      break;
    }
    LINE_OUTCOME Outcome = RunPreparedLine(Script, Prepared);
    ReleaseReturnedBuffers(Mark);
    if (Outcome == LineEndsScript) {
      break;
    }
    if (Outcome == LineMoved) {
      continue;
    }
    Script->CurrentLine = GetNodeAfter(&Script->Lines, Script->CurrentLine);
    if (!IsListEnd(&Script->Lines, Script->CurrentLine)) {
      BASE_CR(Script->CurrentLine, SHELL_SCRIPT_LINE, Link)->FreshEntry = TRUE;
    }
  }
  PoolFree(Prepared);
  return EFI_SUCCESS;
}

// The hooks the runner reaches the script through.
BOOLEAN HookScriptIsRunning() { return ShellScriptIsRunning(); }

const LIST_NODE *HookLoopVariables() {
  SHELL_SCRIPT_STATE *Script = CmdLibCurrentScript();
  return Script != nullptr ? &Script->LoopVariables : nullptr;
}

BOOLEAN HookCurrentLine(UINTN *LineNumber) {
  SHELL_SCRIPT_STATE *Script = CmdLibCurrentScript();
  if (Script == nullptr || Script->CurrentLine == nullptr || IsListEnd(&Script->Lines, Script->CurrentLine)) {
    return FALSE;
  }
  if (LineNumber != nullptr) {
    *LineNumber = BASE_CR(Script->CurrentLine, SHELL_SCRIPT_LINE, Link)->LineNumber;
  }
  return TRUE;
}

}  // namespace

extern "C" {

EFI_STATUS ExecuteScriptFile(const CHAR16 *ScriptPath, const CHAR16 *CommandLine,
                             EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters) {
  if (ScriptPath == nullptr || ShellParameters == nullptr || EFI_ERROR(ShellLibIsFile(ScriptPath))) {
    return EFI_INVALID_PARAMETER;
  }
  // The script's arguments are the shell's while it runs; the caller's come back at the end.
  CHAR16 **SavedArgv = ShellParameters->Argv;
  UINTN SavedArgc = ShellParameters->Argc;
  ShellParameters->Argv = nullptr;
  ShellParameters->Argc = 0;
  EFI_STATUS Status = SplitCommandLineToArgv(CommandLine, FALSE, &ShellParameters->Argv, &ShellParameters->Argc);
  SHELL_FILE_HANDLE File = nullptr;
  if (!EFI_ERROR(Status)) {
    Status = ShellLibOpenFileByName(ScriptPath, &File, EFI_FILE_MODE_READ, 0);
  }
  if (EFI_ERROR(Status)) {
    SwapShellParameters(ShellParameters, &SavedArgv, &SavedArgc);
    return Status;
  }
  ASSERT(!ShellCommandGetScriptExit());
  BOOLEAN EchoBefore = CmdLibEchoOn();

  SHELL_SCRIPT_STATE *Script = NewScript(ScriptPath, ShellParameters->Argv, ShellParameters->Argc);
  Status = Script != nullptr ? ShellScriptReadLines(File, &Script->Lines) : EFI_OUT_OF_RESOURCES;
  if (!EFI_ERROR(Status) && CmdLibPushPopScript(Script) == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(Status)) {
    CmdLibDeleteScript(Script);
  } else {
    Status = RunLines(Script);
    CmdLibPushPopScript(nullptr);
    if (CmdLibCurrentScript() == nullptr) {
      CmdLibSetEcho(EchoBefore);
    }
  }
  ShellLibCloseFile(&File);
  SwapShellParameters(ShellParameters, &SavedArgv, &SavedArgc);
  return Status;
}

VOID ShellScriptFillHooks(SHELL_RUNNER_HOOKS *Hooks) {
  if (Hooks == nullptr) {
    return;
  }
  Hooks->ExecuteScriptFile = ExecuteScriptFile;
  Hooks->ScriptIsRunning = HookScriptIsRunning;
  Hooks->ScriptLoopVariables = HookLoopVariables;
  Hooks->ScriptCurrentLine = HookCurrentLine;
}

}  // extern "C"
