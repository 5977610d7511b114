// goto label: continues the script at the line ":label", searched from the next line on and
// then from the top. A label inside the body of a for loop that is not running is not found.
#include "Level1Strings.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"
#include "shell/core/files/ShellFiles.h"

namespace {

SHELL_STATUS RunGoto(const SHELL_COMMAND_CALL *Call) {
  // Outside a script goto refuses before it counts its words.
  if (Level1RefusedOutsideScript(u"Goto")) {
    return SHELL_UNSUPPORTED;
  }
  const CHAR16 *Name = ShellLibArgPositional(Call->Package, 1);
  if (ShellLibArgPositional(Call->Package, 2) != nullptr) {
    CmdLibPrint(STR_GEN_TOO_MANY, u"goto");
    return SHELL_INVALID_PARAMETER;
  }
  if (Name == nullptr) {
    CmdLibPrint(STR_GEN_TOO_FEW, u"goto");
    return SHELL_INVALID_PARAMETER;
  }
  CHAR16 *Label = ShellJoinText(u":", Name, nullptr);
  if (Label == nullptr) {
    return SHELL_OUT_OF_RESOURCES;
  }
  SHELL_SCRIPT_STATE *Script = CmdLibCurrentScript();
  UINTN LineNumber = Level1LineNumber(Script);
  SHELL_STATUS Result = SHELL_SUCCESS;
  // The label line becomes current; the runner does not run label lines.
  if (!MoveScriptToMatchingTag(ScriptTagForward, u"endfor", u"for", Label, Script, FALSE, FALSE, TRUE)) {
    CmdLibPrint(STR_SYNTAX_NO_MATCHING, Label, u"Goto", LineNumber);
    Result = SHELL_NOT_FOUND;
  }
  PoolFree(Label);
  return Result;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellGotoCommand = {
    u"goto", nullptr, 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel1Strings, RunGoto};
