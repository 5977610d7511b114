// pause: inside a script, waits for a key; 'q' ends the script.
#include "Level3Strings.h"
#include "Protocol/Shell.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/script-files-config-network/level3/Level3Internal.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {
constinit SHELL_OPTION_ITEM mPauseOptions[] = {{u"-q", OptionFlag}, {nullptr, OptionEnd}};
}  // namespace

extern "C" SHELL_STATUS EFIAPI RunPauseCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  SHELL_ARG_PACKAGE *Package;
  SHELL_STATUS Result;
  if (!Level3Start(u"pause", mPauseOptions, TRUE, FALSE, FALSE, &Package, &Result)) {
    return Result;
  }
  if (BoundShellProtocol == nullptr || BoundShellProtocol->BatchIsActive == nullptr ||
      !BoundShellProtocol->BatchIsActive()) {
    Level3Print(STR_GEN_NO_SCRIPT, u"pause");
    Result = SHELL_UNSUPPORTED;
  } else if (ShellLibArgPositional(Package, 1) != nullptr) {
    Level3Print(STR_GEN_TOO_MANY, u"pause");
    Result = SHELL_INVALID_PARAMETER;
  } else {
    SHELL_PROMPT_ANSWER *Answer = nullptr;
    EFI_STATUS Status = ShellLibArgFlag(Package, u"-q")
                            ? ShellLibPrompt(PromptQuitContinue, nullptr, (VOID **)&Answer)
                            : ShellLibPromptHii(PromptQuitContinue, STR_PAUSE_PROMPT, gShellLevel3HiiHandle,
                                                (VOID **)&Answer);
    // No answer (a break, or an input that ran out of keys) ends the script as 'q' does.
    if (EFI_ERROR(Status) || Answer == nullptr || *Answer == AnswerQuit) {
      CmdLibToggleExit(TRUE, 0);
      Result = SHELL_ABORTED;
    } else {
      Result = SHELL_SUCCESS;
    }
    if (Answer != nullptr) {
      PoolFree(Answer);
    }
  }
  ShellLibFreeArgs(Package);
  return Result;
}
