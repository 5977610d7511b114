// The Level3 group's strings and its manual file name.
#include "Level3Strings.h"
#include "shell/commands/script-files-config-network/level3/Level3Internal.h"

extern "C" {

constinit EFI_HII_HANDLE gShellLevel3HiiHandle = nullptr;

const CHAR16 *EFIAPI GetLevel3ManFileName() { return u"ShellCommands"; }

}  // extern "C"

constinit const SHELL_COMMAND_STRINGS gShellLevel3Strings = {Level3Strings, &gShellLevel3HiiHandle, STR_GEN_PROBLEM,
                                                             STR_GEN_TOO_MANY, STR_GEN_TOO_FEW};
