// The Level1 group's shared start of a handler and its number reader.
#include "Level1Strings.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" {

constinit EFI_HII_HANDLE gShellLevel1HiiHandle = nullptr;

BOOLEAN Level1Start(const CHAR16 *CommandName, const SHELL_OPTION_ITEM *Options, SHELL_ARG_PACKAGE **Package,
                    SHELL_STATUS *Result) {
  return CmdLibStartCommand(CommandName, Options, gShellLevel1HiiHandle, STR_GEN_PROBLEM, TRUE, FALSE, Package, Result);
}

BOOLEAN Level1ReadNumber(const CHAR16 *Text, UINT64 *Value) {
  // The number reader would take bare hexadecimal digits ("abc" as 0xABC); a time or an exit code
  // typed that way is a mistake, so only decimal and "0x" forms pass.
  return ShellLibIsHexOrDecimal(Text, FALSE, FALSE, FALSE) && !EFI_ERROR(ShellLibStrToUint64(Text, Value, FALSE, FALSE));
}

}  // extern "C"
