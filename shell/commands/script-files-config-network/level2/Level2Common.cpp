// The Level2 group's shared start of a handler and its printing.
#include "Level2Strings.h"
#include "library/hii-strings/HiiStringLib.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"
#include "shell/core/registry/CommandRegistry.h"

namespace {

// The package of the command that is running.
constinit EFI_HII_HANDLE mHiiHandle = nullptr;

}  // namespace

extern "C" {

EFI_HII_HANDLE Level2HiiHandle(const CHAR16 *CommandName) {
  const SHELL_COMMAND_ENTRY *Entry = CmdLibFindCommand(CommandName);
  return Entry != nullptr ? Entry->HelpHiiHandle : nullptr;
}

BOOLEAN Level2Start(const CHAR16 *CommandName, const SHELL_OPTION_ITEM *Options, SHELL_ARG_PACKAGE **Package,
                    SHELL_STATUS *Result) {
  mHiiHandle = Level2HiiHandle(CommandName);
  return CmdLibStartCommand(CommandName, Options, mHiiHandle, STR_GEN_PROBLEM, TRUE, FALSE, Package, Result);
}

CHAR16 *Level2Text(UINTN Id) {
  return mHiiHandle != nullptr ? HiiStringFetch(mHiiHandle, (EFI_STRING_ID)Id, nullptr) : nullptr;
}

EFI_HII_HANDLE Level2CurrentHiiHandle() { return mHiiHandle; }

}  // extern "C"
