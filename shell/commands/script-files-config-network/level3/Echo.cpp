// echo: prints its arguments, or switches the echoing of script lines.
#include "Level3Strings.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/script-files-config-network/level3/Level3Internal.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {
constinit SHELL_OPTION_ITEM mEchoOptions[] = {{u"-on", OptionFlag}, {u"-off", OptionFlag}, {nullptr, OptionEnd}};
}  // namespace

extern "C" SHELL_STATUS EFIAPI RunEchoCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  SHELL_ARG_PACKAGE *Package;
  SHELL_STATUS Result;
  // Numbers are allowed, so "echo -5" prints -5.
  if (!Level3Start(u"echo", mEchoOptions, FALSE, TRUE, FALSE, &Package, &Result)) {
    return Result;
  }
  if (ShellLibArgFlag(Package, u"-on")) {
    CmdLibSetEcho(TRUE);
  } else if (ShellLibArgFlag(Package, u"-off")) {
    CmdLibSetEcho(FALSE);
  } else if (ShellLibArgCount(Package) <= 1) {
    Level3Print(CmdLibEchoOn() ? STR_ECHO_ON : STR_ECHO_OFF);
  } else {
    CHAR16 *Line = nullptr;
    UINTN Size = 0;
    for (UINTN Position = 1; ShellLibArgPositional(Package, Position) != nullptr; Position++) {
      if (Position > 1 && AppendStringGrow(&Line, &Size, u" ", 0) == nullptr) {
        break;
      }
      if (AppendStringGrow(&Line, &Size, ShellLibArgPositional(Package, Position), 0) == nullptr) {
        break;
      }
    }
    if (Line != nullptr) {
      ShellLibPrintAt(-1, -1, u"%s\r\n", Line);
      PoolFree(Line);
    }
  }
  ShellLibFreeArgs(Package);
  return SHELL_SUCCESS;
}
