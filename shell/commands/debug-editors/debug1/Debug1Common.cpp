// The Debug1 group's strings and manual file.
#include "Debug1Strings.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"

extern "C" {

// Holds the handle of the string package and the table that command descriptions use for their
// texts. The table stores the handle's address, so it can be constant while the handle is set
// later.
constinit EFI_HII_HANDLE gShellDebug1HiiHandle = nullptr;

const CHAR16 *EFIAPI GetDebug1ManFileName() { return u"Debug1Commands"; }

}  // extern "C"

constinit const SHELL_COMMAND_STRINGS gShellDebug1Strings = {Debug1Strings, &gShellDebug1HiiHandle, STR_GEN_PROBLEM,
                                                             STR_GEN_TOO_MANY, STR_GEN_TOO_FEW};
