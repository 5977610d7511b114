// Splitting a command line into an argument array, and the argument swap of the shell's own
// parameters instance around a registered command.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/runner/RunnerInternal.h"

extern "C" {

// Argc must not exceed the filled entries. The array of a failed split can be passed as it is,
// because its count grows only as a string is stored.
VOID FreeArgv(CHAR16 **Argv, UINTN Argc) {
  if (Argv == nullptr) return;
  for (UINTN Index = 0; Index < Argc; Index++) PoolFree(Argv[Index]);
  PoolFree(Argv);
}

// Walks one trimmed copy twice, first to size the array and then to fill it: for cp "a b" c the
// first walk counts 3.
EFI_STATUS SplitCommandLineToArgv(const CHAR16 *CommandLine, BOOLEAN StripQuotes, CHAR16 ***Argv, UINTN *Argc) {
  if (Argv == nullptr || Argc == nullptr) return EFI_INVALID_PARAMETER;
  *Argv = nullptr;
  *Argc = 0;
  if (CommandLine == nullptr || *CommandLine == 0) return EFI_SUCCESS;

  CHAR16 *Copy = PoolCopyString(CommandLine);
  if (Copy == nullptr) return EFI_OUT_OF_RESOURCES;
  TrimBlanks(Copy);
  // An argument is no longer than the line it comes from, so a buffer of the line's size holds
  // each of them.
  UINTN WorkSize = StrSize(Copy);
  CHAR16 *Work = (CHAR16 *)PoolAllocateZeroed(WorkSize);
  if (Work == nullptr) {
    PoolFree(Copy);
    return EFI_OUT_OF_RESOURCES;
  }

  UINTN Count = 0;
  for (const CHAR16 *Walker = Copy; Walker != nullptr && *Walker != 0;) {
    // An error only ends the counting. The second walk meets it again and turns it into the
    // returned status.
    if (EFI_ERROR(NextArgument(TRUE, WorkSize, Work, &Walker))) break;
    Count++;
  }

  EFI_STATUS Status = EFI_SUCCESS;
  if (Count != 0) {
    *Argv = (CHAR16 **)PoolAllocateZeroed(Count * sizeof(CHAR16 *));
    if (*Argv == nullptr) Status = EFI_OUT_OF_RESOURCES;
  }
  for (const CHAR16 *Walker = Copy; !EFI_ERROR(Status) && Walker != nullptr && *Walker != 0;) {
    MemZero(Work, WorkSize);
    EFI_STATUS Taken = NextArgument(StripQuotes, WorkSize, Work, &Walker);
    if (EFI_ERROR(Taken)) {
      // Only blanks after the last argument end the walk; anything else is a malformed line.
      if (Taken != EFI_INVALID_PARAMETER) Status = EFI_INVALID_PARAMETER;
      break;
    }
    if (*Argc >= Count) {
      ASSERT(*Argc < Count);
      break;
    }
    CHAR16 *Argument = PoolCopyString(Work);
    if (Argument == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    (*Argv)[(*Argc)++] = Argument;
  }
  PoolFree(Work);
  PoolFree(Copy);
  return Status;
}

// Ownership of the saved array moves into the instance. Since the saved pair is cleared, a
// repeated call leaves the instance without arguments instead of pointing at freed strings.
VOID SwapShellParameters(EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters, CHAR16 ***SavedArgv, UINTN *SavedArgc) {
  ASSERT(ShellParameters != nullptr);
  if (ShellParameters == nullptr || SavedArgv == nullptr || SavedArgc == nullptr) return;
  FreeArgv(ShellParameters->Argv, ShellParameters->Argc);
  ShellParameters->Argv = *SavedArgv;
  ShellParameters->Argc = *SavedArgc;
  *SavedArgv = nullptr;
  *SavedArgc = 0;
}

}  // extern "C"
