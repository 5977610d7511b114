// Running one command line: comments, preprocessing, map changes and the dispatch to a
// registered command, a dynamic command, a script or an image.
#include "Protocol/Shell.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/maps/ShellMaps.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/runner/RunnerInternal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Cuts Line at the first '#' that no caret escapes.
VOID StripComment(CHAR16 *Line) {
  for (CHAR16 *Walk = Line; *Walk != 0; Walk++) {
    if (*Walk == u'^' && Walk[1] == u'#') {
      Walk++;
    } else if (*Walk == u'#') {
      *Walk = 0;
      return;
    }
  }
}

EFI_STATUS RunInternalCommand(const CHAR16 *Line, const CHAR16 *Word, EFI_STATUS *CommandStatus) {
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = mRunnerContext.ShellParameters;
  if (Parameters == nullptr) return EFI_INVALID_PARAMETER;
  CHAR16 *Copy = PoolCopyString(Line);
  if (Copy == nullptr) return EFI_OUT_OF_RESOURCES;
  RemoveCommentCarets(Copy);

  CHAR16 **SavedArgv = Parameters->Argv;
  UINTN SavedArgc = Parameters->Argc;
  Parameters->Argv = nullptr;
  Parameters->Argc = 0;
  EFI_STATUS Status = SplitCommandLineToArgv(Copy, TRUE, &Parameters->Argv, &Parameters->Argc);
  PoolFree(Copy);
  if (EFI_ERROR(Status)) {
    SwapShellParameters(Parameters, &SavedArgv, &SavedArgc);
    return Status;
  }

  SHELL_STATUS Result = SHELL_NOT_FOUND;
  BOOLEAN AffectsLastError = FALSE;
  Status = EFI_SUCCESS;
  const SHELL_COMMAND_ENTRY *Entry = CmdLibFindCommand(Word);
  if (Entry != nullptr && Entry->Handler != nullptr) {
    Result = Entry->Handler(nullptr, gST);
    AffectsLastError = Entry->AffectsLastError;
  } else if (EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Dynamic = CmdLibFindDynamicCommand(Word); Dynamic != nullptr) {
    // A dynamic command has no registration flag; its result is recorded like a command's.
    Result = Dynamic->Handler(Dynamic, gST, Parameters, BoundShellProtocol);
    AffectsLastError = TRUE;
  } else {
    Status = EFI_NOT_FOUND;
  }

  if (!EFI_ERROR(Status)) {
    if (CommandStatus != nullptr) *CommandStatus = Result == SHELL_SUCCESS ? EFI_SUCCESS : (MAX_BIT | Result);
    if (AffectsLastError) SetLastErrorVariable(Result);
    if (CmdLibExitRequested()) {
      Status = (EFI_STATUS)Result;
    } else if ((Result != SHELL_SUCCESS && IsScriptOnlyCommand(Word)) ||
               (RunnerScriptIsRunning() && Result == SHELL_ABORTED)) {
      Status = EFI_ABORTED;
    }
  }
  SwapShellParameters(Parameters, &SavedArgv, &SavedArgc);
  if (RunnerScriptIsRunning() && !IsScriptOnlyCommand(Word) && Status != EFI_ABORTED) Status = EFI_SUCCESS;
  return Status;
}

EFI_STATUS RunScriptOrImage(const CHAR16 *Line, const CHAR16 *Word, SHELL_COMMAND_KIND Kind,
                            EFI_STATUS *CommandStatus) {
  CHAR16 *Path = nullptr;
  if (StrStr(Word, u":") != nullptr && ShellLibIsFile(Word) == EFI_SUCCESS) {
    Path = PoolCopyString(Word);
  } else {
    Path = ShellLibFindFileWithExtensions(Word);
  }
  if (Path == nullptr) {
    ReportNotRecognized(Word, CommandStatus);
    return EFI_SUCCESS;
  }
  if (ShellLibIsDirectory(Path) == EFI_SUCCESS) {
    PoolFree(Path);
    ReportNotRecognized(Word, CommandStatus);
    return EFI_SUCCESS;
  }

  EFI_STATUS Status;
  if (Kind == ShellCommandScript) {
    if (mRunnerHooks.ExecuteScriptFile == nullptr) {
      Status = EFI_UNSUPPORTED;  // scripts are not part of this shell yet
    } else {
      CHAR16 *FullPath = ShellLibFullPath(Path);
      Status =
          mRunnerHooks.ExecuteScriptFile(FullPath != nullptr ? FullPath : Path, Line, mRunnerContext.ShellParameters);
      PoolFree(FullPath);
    }
    PoolFree(Path);
    return Status;
  }

  EFI_SHELL_PROTOCOL *Shell = BoundShellProtocol;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = nullptr;
  if (Shell != nullptr && Shell->GetDevicePathFromFilePath != nullptr) {
    DevicePath = Shell->GetDevicePathFromFilePath(Path);
  }
  PoolFree(Path);
  if (DevicePath == nullptr) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS StartStatus = EFI_UNSUPPORTED;
  Status = LaunchImageWithCommandLine(&mRunnerContext.ShellImageHandle, DevicePath, Line, nullptr, &StartStatus);
  PoolFree(DevicePath);
  UINT32 Code = (UINT32)(EFI_ERROR(Status) ? Status : StartStatus);
  if (CommandStatus != nullptr) *CommandStatus = Code;
  SetLastErrorVariable(Code);
  return Status;
}

VOID ReportDispatchError(EFI_STATUS Status) {
  UINTN LineNumber = 0;
  if (RunnerScriptIsRunning() && mRunnerHooks.ScriptCurrentLine != nullptr &&
      mRunnerHooks.ScriptCurrentLine(&LineNumber)) {
    ShellLibPrintHiiAt(-1, -1, nullptr, STR_SHELL_ERROR_SCRIPT, mRunnerContext.HiiHandle, Status, LineNumber);
  } else {
    ShellLibPrintHiiAt(-1, -1, nullptr, STR_SHELL_ERROR, mRunnerContext.HiiHandle, Status);
  }
}

// One segment of a piped line that a '|' follows: TRUE unless its first word names nothing that
// can run, which is reported (message 8, "lasterror" 14). AfterBar: the segment follows a '|',
// so an ASCII pipe's "a" is not part of it.
BOOLEAN PipeSegmentRuns(const CHAR16 *Start, UINTN Length, BOOLEAN AfterBar, EFI_STATUS *Status) {
  CHAR16 *Segment = (CHAR16 *)PoolAllocateZeroed((Length + 1) * sizeof(CHAR16));
  if (Segment == nullptr) {
    *Status = EFI_OUT_OF_RESOURCES;
    return FALSE;
  }
  MemCopy(Segment, Start, Length * sizeof(CHAR16));
  TrimBlanks(Segment);
  if (AfterBar && Segment[0] == u'a' && (Segment[1] == 0 || Segment[1] == u' ' || Segment[1] == u'\t'))
    Segment[0] = u' ';
  TrimBlanks(Segment);
  // An empty side is the pipe's own error, reported when the line is run.
  if (*Segment == 0) {
    PoolFree(Segment);
    return TRUE;
  }
  *Status = PreprocessCommandLine(&Segment);
  if (EFI_ERROR(*Status)) {
    PoolFree(Segment);
    return FALSE;
  }
  CHAR16 *Word = FirstWordOf(Segment);
  BOOLEAN Runs = Word == nullptr || ClassifyCommand(Word) != ShellCommandNotFound;
  if (!Runs) {
    ReportNotRecognized(Word, nullptr);
    *Status = EFI_NOT_FOUND;
  }
  if (Word != nullptr) PoolFree(Word);
  PoolFree(Segment);
  return Runs;
}

// Every segment of Line that a '|' (unescaped, outside double quotes) follows must name something
// that can run, before any of them runs.
EFI_STATUS CheckPipeSegments(const CHAR16 *Line) {
  EFI_STATUS Status = EFI_SUCCESS;
  BOOLEAN AfterBar = FALSE;
  for (const CHAR16 *Start = Line, *Bar; (Bar = FindUnquoted(Start, u"|")) != nullptr; Start = Bar + 1) {
    if (!PipeSegmentRuns(Start, (UINTN)(Bar - Start), AfterBar, &Status)) return Status;
    AfterBar = TRUE;
  }
  return EFI_SUCCESS;
}

// Redirection, then the dispatch, then the standard files back.
EFI_STATUS RedirectAndDispatch(CHAR16 *Line, const CHAR16 *Word, SHELL_COMMAND_KIND Kind, EFI_STATUS *CommandStatus) {
  VOID *Redirection = nullptr;
  EFI_STATUS Status = EFI_SUCCESS;
  if (mRunnerHooks.ApplyRedirection != nullptr) {
    Status = mRunnerHooks.ApplyRedirection(Line, mRunnerContext.ShellParameters, &Redirection);
  } else if (FindUnquoted(Line, u"<>") != nullptr) {
    // Redirection is not part of this shell yet: refuse rather than run without it.
    Status = EFI_UNSUPPORTED;
  }
  if (EFI_ERROR(Status)) {
    // A failed redirection changed nothing, so these messages reach the line's own console.
    ShellLibPrintHiiAt(-1, -1, nullptr, Status == EFI_NOT_FOUND ? STR_SHELL_REDUNDA_REDIR : STR_SHELL_INVALID_REDIR,
                       mRunnerContext.HiiHandle);
    ReportDispatchError(Status);
    return Status;
  }
  TrimBlanks(Line);
  if (Kind == ShellCommandInternal) {
    Status = RunInternalCommand(Line, Word, CommandStatus);
  } else {
    Status = RunScriptOrImage(Line, Word, Kind, CommandStatus);
  }
  if (EFI_ERROR(Status)) ReportDispatchError(Status);
  if (mRunnerHooks.RestoreRedirection != nullptr) mRunnerHooks.RestoreRedirection(Redirection);
  return Status;
}

// A current directory that has gone away is forgotten.
VOID ForgetVanishedCurrentDirectory() {
  EFI_SHELL_PROTOCOL *Shell = BoundShellProtocol;
  if (Shell == nullptr || Shell->GetCurDir == nullptr) return;
  const CHAR16 *Current = Shell->GetCurDir(nullptr);
  if (Current == nullptr || ShellLibIsDirectory(Current) == EFI_SUCCESS) return;
  StoreShellVariable(u"cwd", u"", SHELL_VARIABLE_VOLATILE);
  CmdLibSetCurrentMapEntry(nullptr);
}

}  // namespace

extern "C" {

EFI_STATUS RunCommandLine(const CHAR16 *CommandLine, EFI_STATUS *CommandStatus) {
  if (CommandLine == nullptr) return EFI_INVALID_PARAMETER;
  if (CommandStatus != nullptr) *CommandStatus = EFI_SUCCESS;
  if (*CommandLine == 0) return EFI_SUCCESS;
  CHAR16 *Line = PoolCopyString(CommandLine);
  if (Line == nullptr) return EFI_OUT_OF_RESOURCES;
  TrimBlanks(Line);
  StripComment(Line);
  TrimBlanks(Line);
  if (*Line == 0) {
    PoolFree(Line);
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = PreprocessCommandLine(&Line);
  if (EFI_ERROR(Status)) {
    ReportDispatchError(Status);
    PoolFree(Line);
    return Status;
  }

  if (HasPipe(Line)) {
    if (mRunnerHooks.RunPipedCommandLine == nullptr) {
      // Pipes are not part of this shell yet: nothing of the line runs.
      ShellLibPrintHiiAt(-1, -1, nullptr, STR_SHELL_INVALID_SPLIT, mRunnerContext.HiiHandle);
      Status = EFI_UNSUPPORTED;
    } else if (!EFI_ERROR(Status = CheckPipeSegments(Line)) &&
               EFI_ERROR(Status = mRunnerHooks.RunPipedCommandLine(Line))) {
      ShellLibPrintHiiAt(-1, -1, nullptr, STR_SHELL_INVALID_SPLIT, mRunnerContext.HiiHandle);
    }
    PoolFree(Line);
    return Status;
  }

  CHAR16 *Word = FirstWordOf(Line);
  SHELL_COMMAND_KIND Kind = Word == nullptr ? ShellCommandNotFound : ClassifyCommand(Word);
  switch (Kind) {
    case ShellCommandInternal:
    case ShellCommandScript:
    case ShellCommandImage:
      Status = RedirectAndDispatch(Line, Word, Kind, CommandStatus);
      break;
    case ShellCommandMapChange: {
      EFI_SHELL_PROTOCOL *Shell = BoundShellProtocol;
      EFI_STATUS MapStatus =
          (Shell == nullptr || Shell->SetCurDir == nullptr) ? EFI_UNSUPPORTED : Shell->SetCurDir(nullptr, Word);
      if (EFI_ERROR(MapStatus)) {
        ShellLibPrintHiiAt(-1, -1, nullptr, STR_SHELL_INVALID_MAPPING, mRunnerContext.HiiHandle, Word);
      }
      break;
    }
    default:
      ReportNotRecognized(Word != nullptr ? Word : Line, CommandStatus);
      break;
  }
  PoolFree(Word);
  PoolFree(Line);
  ForgetVanishedCurrentDirectory();
  return Status;
}

}  // extern "C"
