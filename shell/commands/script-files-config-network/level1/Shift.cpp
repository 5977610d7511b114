// shift: the script's arguments move down one place, so %0 becomes the former %1.
#include "Level1Strings.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"

namespace {

SHELL_STATUS RunShift(const SHELL_COMMAND_CALL *Call) {
  if (Level1RefusedOutsideScript(u"shift")) {
    return SHELL_UNSUPPORTED;
  }
  SHELL_SCRIPT_STATE *Script = CmdLibCurrentScript();
  if (Script == nullptr || Script->Argv == nullptr || Script->Argc < 2) {
    CmdLibPrint(STR_GEN_TOO_FEW, u"shift");
    return SHELL_UNSUPPORTED;
  }
  // Only the first ten arguments are kept as text: the entries after them are NULL, and a
  // shift moves those NULLs down like any other entry.
  if (Script->Argv[0] != nullptr) {
    PoolFree(Script->Argv[0]);
  }
  for (UINTN Index = 0; Index + 1 < Script->Argc; Index++) {
    Script->Argv[Index] = Script->Argv[Index + 1];
  }
  Script->Argv[Script->Argc - 1] = nullptr;
  Script->Argc--;
  return SHELL_SUCCESS;
}

}  // namespace

// Its words are not read.
constinit const SHELL_COMMAND_DESCRIPTION gShellShiftCommand = {
    u"shift", nullptr, 0, SHELL_ANY_WORDS, SHELL_COMMAND_WORDS_AS_GIVEN, &gShellLevel1Strings, RunShift};
