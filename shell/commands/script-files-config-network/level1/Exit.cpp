// exit [/b] [exit-code]: asks the shell to end, or with /b inside a script only that script.
#include "Level1Strings.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {
constinit SHELL_OPTION_ITEM mExitOptions[] = {{u"/b", OptionFlag}, {nullptr, OptionEnd}};
}  // namespace

extern "C" SHELL_STATUS EFIAPI RunExitCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  SHELL_ARG_PACKAGE *Package;
  SHELL_STATUS Result;
  if (!Level1Start(u"exit", mExitOptions, &Package, &Result)) {
    return Result;
  }
  UINT64 ExitCode = 0;
  const CHAR16 *CodeText = ShellLibArgPositional(Package, 1);
  if (CodeText != nullptr && !Level1ReadNumber(CodeText, &ExitCode)) {
    LEVEL1_PRINT(STR_GEN_PARAM_INV, u"exit", CodeText);
    Result = SHELL_INVALID_PARAMETER;
  } else {
    CmdLibToggleExit(Level1ScriptIsRunning() && ShellLibArgFlag(Package, u"/b"), ExitCode);
    Result = SHELL_SUCCESS;
  }
  ShellLibFreeArgs(Package);
  return Result;
}
