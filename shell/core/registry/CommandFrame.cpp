// The frame every built-in command runs in: binding, collation, the line against the command's
// description, then the command's routine.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/registry/RegistryInternal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Words after the command's name.
UINTN WordsAfterName(const SHELL_COMMAND_CALL &Call) {
  UINTN Count = Call.Package != nullptr ? ShellLibArgCount(Call.Package) : Call.WordCount;
  return Count > 0 ? Count - 1 : 0;
}

// Parses the line into Call->Package. SHELL_SUCCESS to go on; otherwise the status the command
// returns (the unknown flag was reported).
SHELL_STATUS ParseLine(const SHELL_COMMAND_DESCRIPTION *Command, SHELL_COMMAND_CALL *Call) {
  SHELL_ARG_PACKAGE *Package = nullptr;
  CHAR16 *Problem = nullptr;
  EFI_STATUS Status = ShellLibParseCommandArgs(Command->Options, &Package, &Problem,
                                               (Command->Attributes & SHELL_COMMAND_NUMBERS_ARE_WORDS) != 0);
  if (!EFI_ERROR(Status)) {
    Call->Package = Package;
    return SHELL_SUCCESS;
  }
  SHELL_STATUS Result;
  if (Status == EFI_VOLUME_CORRUPTED && Problem != nullptr) {
    CmdLibPrint(Command->Strings->UnknownFlag, Command->Name, Problem);
    Result = SHELL_INVALID_PARAMETER;
    if ((Command->Attributes & SHELL_COMMAND_RUNS_AFTER_UNKNOWN_FLAG) != 0) {
      Command->Run(Call);
    }
  } else {
    // The line could not be parsed at all (no memory, no bound argument vector): nothing is
    // done, and the failure is handed on rather than reported as success.
    ASSERT_EFI_ERROR(Status);
    Result = ShellStatusFromEfiStatus(Status);
  }
  if (Problem != nullptr) {
    PoolFree(Problem);
  }
  return Result;
}

SHELL_STATUS StartAndRun(const SHELL_COMMAND_DESCRIPTION *Command) {
  EFI_STATUS Status = ShellLibReinit();
  ASSERT_EFI_ERROR(Status);
  if ((Command->Attributes & SHELL_COMMAND_NO_COLLATION) == 0) {
    Status = CmdLibSelectCollation();
    ASSERT_EFI_ERROR(Status);
  }
  SHELL_COMMAND_CALL Call = {Command, nullptr, nullptr, 0};
  if (BoundShellParameters != nullptr && BoundShellParameters->Argv != nullptr) {
    Call.Words = BoundShellParameters->Argv;
    Call.WordCount = BoundShellParameters->Argc;
  }
  if ((Command->Attributes & SHELL_COMMAND_WORDS_AS_GIVEN) == 0) {
    SHELL_STATUS Parsed = ParseLine(Command, &Call);
    if (Parsed != SHELL_SUCCESS) {
      return Parsed;
    }
  }
  SHELL_STATUS Result;
  if ((Command->Attributes & (SHELL_COMMAND_WORDS_AS_GIVEN | SHELL_COMMAND_TAKES_HELP_FLAG)) == 0 &&
      ShellLibArgFlag(Call.Package, u"-?")) {
    // The runner shows the help instead; a "-?" that gets here is a line the command cannot take.
    ASSERT_TEXT(FALSE, "-? reached the command");
    Result = SHELL_INVALID_PARAMETER;
  } else if (Command->MaxWords != SHELL_ANY_WORDS && WordsAfterName(Call) > Command->MaxWords) {
    CmdLibPrint(Command->Strings->TooMany, Command->Name);
    Result = SHELL_INVALID_PARAMETER;
  } else if (WordsAfterName(Call) < Command->MinWords) {
    CmdLibPrint(Command->Strings->TooFew, Command->Name);
    Result = SHELL_INVALID_PARAMETER;
  } else {
    Result = Command->Run(&Call);
  }
  ShellLibFreeArgs((SHELL_ARG_PACKAGE *)Call.Package);
  return Result;
}

}  // namespace

extern "C" {

constinit const SHELL_COMMAND_DESCRIPTION *mRunningCommand = nullptr;

SHELL_STATUS CmdLibRunCommand(const SHELL_COMMAND_DESCRIPTION *Command) {
  // A command may run others (an image it starts can execute command lines): each prints from
  // its own group while it runs.
  const SHELL_COMMAND_DESCRIPTION *Outer = mRunningCommand;
  mRunningCommand = Command;
  SHELL_STATUS Result = StartAndRun(Command);
  mRunningCommand = Outer;
  return Result;
}

}  // extern "C"
