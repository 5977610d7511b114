// pause: inside a script, waits for a key; 'q' ends the script.
#include "Level3Strings.h"
#include "Protocol/Shell.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/script-files-config-network/level3/Level3Internal.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

constinit const SHELL_OPTION_ITEM mPauseOptions[] = {{u"-q", OptionFlag}, {nullptr, OptionEnd}};

SHELL_STATUS RunPause(const SHELL_COMMAND_CALL *Call) {
  // Outside a script pause refuses before it looks at its words, so it has no word limit of the
  // frame's.
  if (BoundShellProtocol == nullptr || BoundShellProtocol->BatchIsActive == nullptr ||
      !BoundShellProtocol->BatchIsActive()) {
    CmdLibPrint(STR_GEN_NO_SCRIPT, u"pause");
    return SHELL_UNSUPPORTED;
  }
  if (ShellLibArgPositional(Call->Package, 1) != nullptr) {
    CmdLibPrint(STR_GEN_TOO_MANY, u"pause");
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_PROMPT_ANSWER *Answer = nullptr;
  EFI_STATUS Status =
      ShellLibArgFlag(Call->Package, u"-q")
          ? ShellLibPrompt(PromptQuitContinue, nullptr, (VOID **)&Answer)
          : ShellLibPromptHii(PromptQuitContinue, STR_PAUSE_PROMPT, CmdLibGroupHiiHandle(), (VOID **)&Answer);
  SHELL_STATUS Result = SHELL_SUCCESS;
  // No answer (a break, or an input that ran out of keys) ends the script as 'q' does.
  if (EFI_ERROR(Status) || Answer == nullptr || *Answer == AnswerQuit) {
    CmdLibToggleExit(TRUE, 0);
    Result = SHELL_ABORTED;
  }
  if (Answer != nullptr) {
    PoolFree(Answer);
  }
  return Result;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellPauseCommand = {
    u"pause", mPauseOptions, 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel3Strings, RunPause};
