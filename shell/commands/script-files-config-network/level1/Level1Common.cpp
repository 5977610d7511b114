// The Level1 group's shared start of a handler and its number reader.
#include "Level1Strings.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" {

constinit EFI_HII_HANDLE gShellLevel1HiiHandle = nullptr;

BOOLEAN Level1Start(const CHAR16 *CommandName, const SHELL_OPTION_ITEM *Options, SHELL_ARG_PACKAGE **Package,
                    SHELL_STATUS *Result) {
  *Package = nullptr;
  *Result = SHELL_SUCCESS;
  EFI_STATUS Status = ShellLibReinit();
  ASSERT_EFI_ERROR(Status);
  Status = CmdLibSelectCollation();
  ASSERT_EFI_ERROR(Status);
  CHAR16 *Problem = nullptr;
  Status = ShellLibParseCommandArgs(Options, Package, &Problem, FALSE);
  if (!EFI_ERROR(Status)) {
    return TRUE;
  }
  if (Status == EFI_VOLUME_CORRUPTED && Problem != nullptr) {
    LEVEL1_PRINT(STR_GEN_PROBLEM, CommandName, Problem);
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

BOOLEAN Level1ReadNumber(const CHAR16 *Text, UINT64 *Value) {
  // The number reader would take bare hexadecimal digits ("abc" as 0xABC); a time or an exit code
  // typed that way is a mistake, so only decimal and "0x" forms pass.
  return ShellLibIsHexOrDecimal(Text, FALSE, FALSE, FALSE) && !EFI_ERROR(ShellLibStrToUint64(Text, Value, FALSE, FALSE));
}

}  // extern "C"
