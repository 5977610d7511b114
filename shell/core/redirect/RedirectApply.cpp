// Applying a line's redirections to the shell's parameters instance and the system table, and
// putting everything back after the command.
//
// Two phases keep a failing redirection from touching anything: first every target is checked
// and opened (files are created when missing, nothing is emptied), then, once all of them are
// open, files are emptied or positioned, byte-order marks written, variables cleared and the
// console stand-ins installed. A file created in the first phase is removed again on failure.
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/protocol/ShellProtocol.h"
#include "shell/core/redirect/RedirectInternal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

constexpr UINT64 kCreateForWriting = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

// The input mode last given to the text-input stand-ins (one byte per key for "<a"), so each
// redirection can put back the mode of the line around it.
constinit BOOLEAN mStdInAscii = FALSE;

// One stream's new file.
struct OPENED_TARGET {
  SHELL_FILE_HANDLE Handle;  // what the stream gets (the wrapper of an ASCII file)
  SHELL_FILE_HANDLE Inner;   // the real file under an ASCII wrapper; else NULL
  UINT64 ExistingSize;       // bytes the file held when it was opened
  BOOLEAN Owned;             // closed afterwards (not the static files, not a pipe's file)
  BOOLEAN Created;           // created by this redirection: removed again when it fails
};

struct REDIRECT_STATE {
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters;
  SHELL_FILE_HANDLE SavedStdIn;
  SHELL_FILE_HANDLE SavedStdOut;
  SHELL_FILE_HANDLE SavedStdErr;
  EFI_HANDLE SavedConsoleInHandle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *SavedConIn;
  EFI_HANDLE SavedConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *SavedConOut;
  EFI_HANDLE SavedStandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *SavedStdErrOut;
  BOOLEAN SavedStdInAscii;
  OPENED_TARGET Opened[RedirectStreamCount];
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *TextIn;  // stand-ins this redirection installed
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *TextOut;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *TextErr;
};

BOOLEAN IsStaticFile(SHELL_FILE_HANDLE Handle) {
  return Handle == &NulFile || Handle == &StdInFile || Handle == &StdOutFile || Handle == &StdErrFile;
}

VOID SetStdInAscii(BOOLEAN Ascii) {
  mStdInAscii = Ascii;
  ShellFilesSetStdInAscii(Ascii);
}

// A missing target is reported as a redirection that cannot be made: EFI_NOT_FOUND stands for an
// operator given twice.
EFI_STATUS OpenFailure(EFI_STATUS Status) { return Status == EFI_NOT_FOUND ? EFI_INVALID_PARAMETER : Status; }

// What a file target is now.
struct FILE_FACTS {
  BOOLEAN Exists;
  BOOLEAN Missing;  // known not to exist (a file that merely cannot be read is not missing)
  BOOLEAN IsDirectory;
  UINT64 Size;
};

FILE_FACTS ProbeFile(const CHAR16 *Name) {
  FILE_FACTS Facts = {};
  SHELL_FILE_HANDLE File = nullptr;
  EFI_STATUS Status = ShellLibOpenFileByName(Name, &File, EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(Status)) {
    Facts.Missing = Status == EFI_NOT_FOUND;
    return Facts;
  }
  Facts.Exists = TRUE;
  EFI_FILE_INFO *Info = ShellLibGetFileInfo(File);
  if (Info != nullptr) {
    Facts.IsDirectory = (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
    Facts.Size = Info->FileSize;
    PoolFree(Info);
  }
  ShellLibCloseFile(&File);
  return Facts;
}

// Closes (or, when Remove, deletes) a stream's file through the shell, wrapper and all.
VOID DropTarget(OPENED_TARGET *Target, BOOLEAN Remove) {
  if (!Target->Owned || Target->Handle == nullptr) return;
  if (Target->Inner != nullptr) CmdLibForgetFileHandle(Target->Inner);  // the wrapper closes it
  if (Remove) {
    ShellLibDeleteFile(&Target->Handle);
  } else {
    ShellLibCloseFile(&Target->Handle);
  }
  *Target = OPENED_TARGET{};
}

// Phase one for an output or error file: the checks, then the open (creating it when missing).
EFI_STATUS OpenOutputFile(const REDIRECT_TARGET &Target, OPENED_TARGET *Opened) {
  if (Target.IsNul) {
    Opened->Handle = &NulFile;
    return EFI_SUCCESS;
  }
  FILE_FACTS Facts = ProbeFile(Target.Name);
  if (Facts.IsDirectory) return EFI_INVALID_PARAMETER;
  if (Target.Operator->Append && Facts.Exists && Facts.Size > 0) {
    // Appending keeps the file's encoding: Unicode text only after a byte-order mark, ASCII never.
    BOOLEAN Unicode = FileStartsWithBom(Target.Name) == EFI_SUCCESS;
    if (Unicode == Target.Operator->Ascii) return EFI_INVALID_PARAMETER;
  }
  SHELL_FILE_HANDLE Handle = nullptr;
  EFI_STATUS Status = ShellLibOpenFileByName(Target.Name, &Handle, kCreateForWriting, 0);
  if (EFI_ERROR(Status)) return OpenFailure(Status);
  if (Handle == nullptr) return EFI_INVALID_PARAMETER;
  Opened->Handle = Handle;
  Opened->Owned = !IsStaticFile(Handle);
  Opened->Created = Facts.Missing && Opened->Owned;
  Opened->ExistingSize = Facts.Exists ? Facts.Size : 0;
  return EFI_SUCCESS;
}

// Phase one for standard input.
EFI_STATUS OpenInput(const REDIRECT_TARGET &Target, OPENED_TARGET *Opened) {
  if (Target.Operator->Kind == RedirectToVariable) {
    // The value as it is now, in a memory file: it reads like a file (with an end), the
    // text-input stand-in can hand it out as keys, and reading leaves the variable alone.
    UINTN Size = 0;
    EFI_STATUS Status = gRT->GetVariable(Target.Name, &gShellVariableVendorGuid, nullptr, &Size, nullptr);
    if (Status != EFI_BUFFER_TOO_SMALL || Size == 0) return EFI_INVALID_PARAMETER;  // missing or empty
    VOID *Value = PoolAllocate(Size);
    if (Value == nullptr) return EFI_OUT_OF_RESOURCES;
    Status = gRT->GetVariable(Target.Name, &gShellVariableVendorGuid, nullptr, &Size, Value);
    SHELL_FILE_HANDLE Snapshot = EFI_ERROR(Status) ? nullptr : CreateMemoryFile(TRUE);
    if (Snapshot != nullptr &&
        (EFI_ERROR(Snapshot->Write(Snapshot, &Size, Value)) || EFI_ERROR(Snapshot->SetPosition(Snapshot, 0)))) {
      Snapshot->Close(Snapshot);
      Snapshot = nullptr;
    }
    PoolFree(Value);
    if (Snapshot == nullptr) return EFI_ERROR(Status) ? EFI_INVALID_PARAMETER : EFI_OUT_OF_RESOURCES;
    Opened->Handle = Snapshot;
    Opened->Owned = TRUE;
    return EFI_SUCCESS;
  }
  if (Target.IsNul) {
    Opened->Handle = &NulFile;
    return EFI_SUCCESS;
  }
  if (ProbeFile(Target.Name).IsDirectory) return EFI_INVALID_PARAMETER;
  SHELL_FILE_HANDLE Handle = nullptr;
  EFI_STATUS Status = ShellLibOpenFileByName(Target.Name, &Handle, EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(Status)) return OpenFailure(Status);
  if (Handle == nullptr) return EFI_INVALID_PARAMETER;
  Opened->Handle = Handle;
  Opened->Owned = !IsStaticFile(Handle);
  if (Target.Operator->Ascii && Opened->Owned) {
    SHELL_FILE_HANDLE Wrapper = CreateRealFileWrapper(Handle);
    if (Wrapper == nullptr) return EFI_OUT_OF_RESOURCES;  // unwinding closes Handle
    Opened->Inner = Handle;
    Opened->Handle = Wrapper;
  }
  return EFI_SUCCESS;
}

// Phase two for an output or error file: emptied or positioned at its end, the byte-order mark
// for Unicode text, the ASCII wrapper.
EFI_STATUS PrepareOutputFile(const REDIRECT_TARGET &Target, OPENED_TARGET *Opened) {
  if (!Opened->Owned) return EFI_SUCCESS;
  SHELL_FILE_HANDLE File = Opened->Handle;
  EFI_STATUS Status = EFI_SUCCESS;
  if (!Target.Operator->Append) {
    if (Opened->ExistingSize != 0) {
      EFI_FILE_INFO *Info = ShellLibGetFileInfo(File);
      if (Info == nullptr) return EFI_DEVICE_ERROR;
      Info->FileSize = 0;
      Status = ShellLibFileOps.SetFileInfo != nullptr ? ShellLibFileOps.SetFileInfo(File, Info) : EFI_NOT_READY;
      PoolFree(Info);
      if (EFI_ERROR(Status)) return Status;
    }
    if (!Target.Operator->Ascii) Status = WriteBom(File);
  } else if (Opened->ExistingSize == 0) {
    if (!Target.Operator->Ascii) Status = WriteBom(File);
  } else {
    Status = ShellLibFileOps.SetFilePosition != nullptr ? ShellLibFileOps.SetFilePosition(File, Opened->ExistingSize)
                                                        : EFI_NOT_READY;
  }
  if (EFI_ERROR(Status)) return Status;
  if (Target.Operator->Ascii) {
    SHELL_FILE_HANDLE Wrapper = CreateRealFileWrapper(File);
    if (Wrapper == nullptr) return EFI_OUT_OF_RESOURCES;
    Opened->Inner = File;
    Opened->Handle = Wrapper;
  }
  return EFI_SUCCESS;
}

// Phase two for an output or error variable: cleared unless appending, then a file over it.
EFI_STATUS OpenOutputVariable(const REDIRECT_TARGET &Target, OPENED_TARGET *Opened) {
  if (!Target.Operator->Append) {
    EFI_STATUS Status = StoreShellVariable(Target.Name, u"", SHELL_VARIABLE_VOLATILE);
    if (EFI_ERROR(Status)) return Status;
  }
  Opened->Handle = CreateVariableFile(Target.Name);
  if (Opened->Handle == nullptr) return EFI_OUT_OF_RESOURCES;
  Opened->Owned = TRUE;
  return EFI_SUCCESS;
}

// A text output writing into File takes the place of a console of the system table (*Console and
// its *ConsoleHandle), standing in for Replaced.
EFI_STATUS StandInForConsole(SHELL_FILE_HANDLE File, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Replaced,
                             EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL **StandIn, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL **Console,
                             EFI_HANDLE *ConsoleHandle) {
  EFI_HANDLE Handle = nullptr;
  *StandIn = CreateTextOutOnFile(File, &Handle, Replaced);
  if (*StandIn == nullptr) return EFI_OUT_OF_RESOURCES;
  *Console = *StandIn;
  *ConsoleHandle = Handle;
  return EFI_SUCCESS;
}

// Closes a stand-in (when there is one) and puts the console it replaced back.
VOID PutConsoleBack(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StandIn, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Saved,
                    EFI_HANDLE SavedHandle, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL **Console, EFI_HANDLE *ConsoleHandle) {
  if (StandIn == nullptr) return;
  CloseTextOutOnFile(StandIn);
  *Console = Saved;
  *ConsoleHandle = SavedHandle;
}

// Puts back what the state saved and closes what it opened (deleting the files it created when
// Failed); frees the state.
VOID Unwind(REDIRECT_STATE *State, BOOLEAN Failed) {
  if (State->TextIn != nullptr) {
    CloseTextInOnFile(State->TextIn);
    gST->ConIn = State->SavedConIn;
    gST->ConsoleInHandle = State->SavedConsoleInHandle;
  }
  PutConsoleBack(State->TextOut, State->SavedConOut, State->SavedConsoleOutHandle, &gST->ConOut,
                 &gST->ConsoleOutHandle);
  PutConsoleBack(State->TextErr, State->SavedStdErrOut, State->SavedStandardErrorHandle, &gST->StdErr,
                 &gST->StandardErrorHandle);
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = State->Parameters;
  Parameters->StdIn = State->SavedStdIn;
  Parameters->StdOut = State->SavedStdOut;
  Parameters->StdErr = State->SavedStdErr;
  for (OPENED_TARGET &Opened : State->Opened) DropTarget(&Opened, Failed && Opened.Created);
  SetStdInAscii(State->SavedStdInAscii);
  UpdateSystemTableCrc(gST);
  PoolFree(State);
}

// Phase one: every check that needs the shell's state, and every open.
EFI_STATUS OpenTargets(const REDIRECT_PLAN &Plan, REDIRECT_STATE *State) {
  const SPLIT_LIST *Pipe = ShellRedirectInnermostPipe();
  const REDIRECT_TARGET *Targets = Plan.Targets;
  // A pipe already supplies these streams.
  if (Pipe != nullptr && ((Pipe->SplitStdIn != nullptr && Targets[RedirectStdIn].Operator != nullptr) ||
                          (Pipe->SplitStdOut != nullptr && Targets[RedirectStdOut].Operator != nullptr))) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Stream = RedirectStdOut; Stream <= RedirectStdErr; Stream++) {
    const REDIRECT_TARGET &Target = Targets[Stream];
    if (Target.Operator == nullptr || Target.Operator->Kind != RedirectToVariable) continue;
    BOOLEAN Volatile = TRUE;
    EFI_STATUS Status = IsShellVariableVolatile(Target.Name, &Volatile);
    if (EFI_ERROR(Status)) return Status;
    if (!Volatile) return EFI_INVALID_PARAMETER;  // output never goes into a non-volatile variable
  }
  for (UINTN Stream = RedirectStdOut; Stream <= RedirectStdErr; Stream++) {
    const REDIRECT_TARGET &Target = Targets[Stream];
    if (Target.Operator == nullptr || Target.Operator->Kind != RedirectToFile) continue;
    EFI_STATUS Status = OpenOutputFile(Target, &State->Opened[Stream]);
    if (EFI_ERROR(Status)) return Status;
  }
  if (Targets[RedirectStdIn].Operator != nullptr) {
    EFI_STATUS Status = OpenInput(Targets[RedirectStdIn], &State->Opened[RedirectStdIn]);
    if (EFI_ERROR(Status)) return Status;
  }
  return EFI_SUCCESS;
}

// Phase two: files made ready, variables cleared, then the streams and consoles switched.
EFI_STATUS InstallTargets(const REDIRECT_PLAN &Plan, REDIRECT_STATE *State) {
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = State->Parameters;
  const REDIRECT_TARGET *Targets = Plan.Targets;
  for (UINTN Stream = RedirectStdOut; Stream <= RedirectStdErr; Stream++) {
    const REDIRECT_TARGET &Target = Targets[Stream];
    if (Target.Operator == nullptr) continue;
    EFI_STATUS Status = Target.Operator->Kind == RedirectToFile ? PrepareOutputFile(Target, &State->Opened[Stream])
                                                                : OpenOutputVariable(Target, &State->Opened[Stream]);
    if (EFI_ERROR(Status)) return Status;
  }

  if (Targets[RedirectStdErr].Operator != nullptr) {
    SHELL_FILE_HANDLE File = State->Opened[RedirectStdErr].Handle;
    EFI_STATUS Status =
        StandInForConsole(File, State->SavedStdErrOut, &State->TextErr, &gST->StdErr, &gST->StandardErrorHandle);
    if (EFI_ERROR(Status)) return Status;
    Parameters->StdErr = File;
  }
  if (Targets[RedirectStdOut].Operator != nullptr) {
    SHELL_FILE_HANDLE File = State->Opened[RedirectStdOut].Handle;
    EFI_STATUS Status =
        StandInForConsole(File, State->SavedConOut, &State->TextOut, &gST->ConOut, &gST->ConsoleOutHandle);
    if (EFI_ERROR(Status)) return Status;
    Parameters->StdOut = File;
  }
  if (Targets[RedirectStdIn].Operator != nullptr) {
    const OPENED_TARGET &Opened = State->Opened[RedirectStdIn];
    BOOLEAN Ascii = Targets[RedirectStdIn].Operator->Ascii && Opened.Inner != nullptr;
    EFI_HANDLE Handle = nullptr;
    State->TextIn = CreateTextInOnFile(Ascii ? Opened.Inner : Opened.Handle, &Handle);
    if (State->TextIn == nullptr) return EFI_OUT_OF_RESOURCES;
    Parameters->StdIn = Opened.Handle;
    gST->ConIn = State->TextIn;
    gST->ConsoleInHandle = Handle;
    SetStdInAscii(Ascii);
  }
  UpdateSystemTableCrc(gST);
  return EFI_SUCCESS;
}

}  // namespace

extern "C" {

EFI_STATUS ApplyRedirection(CHAR16 *CommandLine, EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, VOID **State) {
  if (State == nullptr) return EFI_INVALID_PARAMETER;
  *State = nullptr;
  if (CommandLine == nullptr) return EFI_INVALID_PARAMETER;
  REDIRECT_PLAN Plan;
  EFI_STATUS Status = ParseRedirections(CommandLine, &Plan);
  if (EFI_ERROR(Status)) return Status;
  BOOLEAN Redirected = FALSE;
  for (const REDIRECT_TARGET &Target : Plan.Targets) Redirected = Redirected || Target.Operator != nullptr;
  const SPLIT_LIST *Pipe = ShellRedirectInnermostPipe();
  if (!Redirected && Pipe == nullptr) return EFI_SUCCESS;
  if (Parameters == nullptr) {
    FreeRedirectPlan(&Plan);
    return EFI_INVALID_PARAMETER;
  }

  auto *Saved = (REDIRECT_STATE *)PoolAllocateZeroed(sizeof(REDIRECT_STATE));
  if (Saved == nullptr) {
    FreeRedirectPlan(&Plan);
    return EFI_OUT_OF_RESOURCES;
  }
  Saved->Parameters = Parameters;
  Saved->SavedStdIn = Parameters->StdIn;
  Saved->SavedStdOut = Parameters->StdOut;
  Saved->SavedStdErr = Parameters->StdErr;
  Saved->SavedConsoleInHandle = gST->ConsoleInHandle;
  Saved->SavedConIn = gST->ConIn;
  Saved->SavedConsoleOutHandle = gST->ConsoleOutHandle;
  Saved->SavedConOut = gST->ConOut;
  Saved->SavedStandardErrorHandle = gST->StandardErrorHandle;
  Saved->SavedStdErrOut = gST->StdErr;
  Saved->SavedStdInAscii = mStdInAscii;

  Status = OpenTargets(Plan, Saved);
  if (!EFI_ERROR(Status)) Status = InstallTargets(Plan, Saved);
  if (!EFI_ERROR(Status) && Pipe != nullptr) {
    if (Pipe->SplitStdIn != nullptr) Parameters->StdIn = Pipe->SplitStdIn;
    if (Pipe->SplitStdOut != nullptr) Parameters->StdOut = Pipe->SplitStdOut;
  }
  if (EFI_ERROR(Status)) {
    Unwind(Saved, TRUE);
  } else {
    CommandLine[Plan.CutIndex] = 0;
    *State = Saved;
  }
  FreeRedirectPlan(&Plan);
  return Status;
}

VOID RestoreRedirection(VOID *State) {
  if (State != nullptr) Unwind((REDIRECT_STATE *)State, FALSE);
}

}  // extern "C"
