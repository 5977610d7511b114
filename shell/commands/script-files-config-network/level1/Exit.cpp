// exit [/b] [exit-code]: asks the shell to end, or with /b inside a script only that script.
#include "Level1Strings.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

constinit const SHELL_OPTION_ITEM mExitOptions[] = {{u"/b", OptionFlag}, {nullptr, OptionEnd}};

SHELL_STATUS RunExit(const SHELL_COMMAND_CALL *Call) {
  UINT64 ExitCode = 0;
  const CHAR16 *CodeText = ShellLibArgPositional(Call->Package, 1);
  if (CodeText != nullptr && !Level1ReadNumber(CodeText, &ExitCode)) {
    CmdLibPrint(STR_GEN_PARAM_INV, u"exit", CodeText);
    return SHELL_INVALID_PARAMETER;
  }
  CmdLibToggleExit(Level1ScriptIsRunning() && ShellLibArgFlag(Call->Package, u"/b"), ExitCode);
  return SHELL_SUCCESS;
}

}  // namespace

// Words after the exit code are not read.
constinit const SHELL_COMMAND_DESCRIPTION gShellExitCommand = {
    u"exit", mExitOptions, 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel1Strings, RunExit};
