// goto label: continues the script at the line ":label", searched from the next line on and
// then from the top. A label inside the body of a for loop that is not running is not found.
#include "Level1Strings.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"
#include "shell/core/files/ShellFiles.h"

extern "C" SHELL_STATUS EFIAPI RunGotoCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  UINTN Count = 0;
  Level1StartWords(&Count);
  if (Level1RefusedOutsideScript(u"Goto")) {
    return SHELL_UNSUPPORTED;
  }
  SHELL_ARG_PACKAGE *Package;
  SHELL_STATUS Result;
  if (!Level1Start(u"goto", gLevel1NoOptions, &Package, &Result)) {
    return Result;
  }
  const CHAR16 *Name = ShellLibArgPositional(Package, 1);
  if (ShellLibArgPositional(Package, 2) != nullptr) {
    LEVEL1_PRINT(STR_GEN_TOO_MANY, u"goto");
    Result = SHELL_INVALID_PARAMETER;
  } else if (Name == nullptr) {
    LEVEL1_PRINT(STR_GEN_TOO_FEW, u"goto");
    Result = SHELL_INVALID_PARAMETER;
  } else if (CHAR16 *Label = ShellJoinText(u":", Name, nullptr); Label == nullptr) {
    Result = SHELL_OUT_OF_RESOURCES;
  } else {
    SHELL_SCRIPT_STATE *Script = CmdLibCurrentScript();
    UINTN LineNumber = Level1LineNumber(Script);
    // The label line becomes current; the runner does not run label lines.
    if (MoveScriptToMatchingTag(ScriptTagForward, u"endfor", u"for", Label, Script, FALSE, FALSE, TRUE)) {
      Result = SHELL_SUCCESS;
    } else {
      LEVEL1_PRINT(STR_SYNTAX_NO_MATCHING, Label, u"Goto", LineNumber);
      Result = SHELL_NOT_FOUND;
    }
    PoolFree(Label);
  }
  ShellLibFreeArgs(Package);
  return Result;
}
