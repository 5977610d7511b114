// The shared start of a command handler: binding, collation and argument parsing.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" BOOLEAN CmdLibStartCommand(const CHAR16 *CommandName, const SHELL_OPTION_ITEM *Options,
                                      EFI_HII_HANDLE HiiHandle, EFI_STRING_ID UnknownFlagId,
                                      BOOLEAN SelectCollation, BOOLEAN AlwaysAllowNumbers,
                                      SHELL_ARG_PACKAGE **Package, SHELL_STATUS *Result) {
  *Package = nullptr;
  *Result = SHELL_SUCCESS;
  EFI_STATUS Status = ShellLibReinit();
  ASSERT_EFI_ERROR(Status);
  if (SelectCollation) {
    Status = CmdLibSelectCollation();
    ASSERT_EFI_ERROR(Status);
  }
  CHAR16 *Problem = nullptr;
  Status = ShellLibParseCommandArgs(Options, Package, &Problem, AlwaysAllowNumbers);
  if (!EFI_ERROR(Status)) {
    return TRUE;
  }
  if (Status == EFI_VOLUME_CORRUPTED && Problem != nullptr) {
    ShellLibPrintHiiAt(-1, -1, nullptr, UnknownFlagId, HiiHandle, CommandName, Problem);
    *Result = SHELL_INVALID_PARAMETER;
  } else {
    // The line could not be parsed at all (no memory, no bound argument vector): nothing is
    // done, and the failure is handed on rather than reported as success.
    ASSERT_EFI_ERROR(Status);
    *Result = ShellStatusFromEfiStatus(Status);
  }
  if (Problem != nullptr) {
    PoolFree(Problem);
  }
  ShellLibFreeArgs(*Package);
  *Package = nullptr;
  return FALSE;
}
