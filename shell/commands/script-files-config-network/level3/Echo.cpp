// echo: prints its arguments, or switches the echoing of script lines.
#include "Level3Strings.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/script-files-config-network/level3/Level3Internal.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

constinit const SHELL_OPTION_ITEM mEchoOptions[] = {{u"-on", OptionFlag}, {u"-off", OptionFlag}, {nullptr, OptionEnd}};

// The flags win over words: with -on or -off any further words are not printed, and -on is looked
// at before -off.
SHELL_STATUS RunEcho(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  if (ShellLibArgFlag(Package, u"-on")) {
    CmdLibSetEcho(TRUE);
  } else if (ShellLibArgFlag(Package, u"-off")) {
    CmdLibSetEcho(FALSE);
  } else if (ShellLibArgCount(Package) <= 1) {
    CmdLibPrint(CmdLibEchoOn() ? STR_ECHO_ON : STR_ECHO_OFF);
  } else {
    CHAR16 *Line = nullptr;
    UINTN Size = 0;
    for (UINTN Position = 1; ShellLibArgPositional(Package, Position) != nullptr; Position++) {
      // One blank goes before every word but the first, so the words a and b print as "a b". A
      // failed append ends the loop, and what Line holds then is still printed.
      if (Position > 1 && AppendStringGrow(&Line, &Size, u" ", 0) == nullptr) {
        break;
      }
      if (AppendStringGrow(&Line, &Size, ShellLibArgPositional(Package, Position), 0) == nullptr) {
        break;
      }
    }
    if (Line != nullptr) {
      // The text goes through %s, so a percent sign in it is not taken for a format.
      ShellLibPrintAt(-1, -1, u"%s\r\n", Line);
      PoolFree(Line);
    }
  }
  return SHELL_SUCCESS;
}

}  // namespace

// Numbers are words, so "echo -5" prints -5.
constinit const SHELL_COMMAND_DESCRIPTION gShellEchoCommand = {
    u"echo",
    mEchoOptions,
    0,
    SHELL_ANY_WORDS,
    SHELL_COMMAND_NO_COLLATION | SHELL_COMMAND_NUMBERS_ARE_WORDS,
    &gShellLevel3Strings,
    RunEcho};
