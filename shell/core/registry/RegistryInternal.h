// Shared state of the command library's source files.
#pragma once

#include "shell/core/registry/CommandRegistry.h"

extern "C" {

extern LIST_NODE mRegisteredCommands;
extern LIST_NODE mCommandAliases;
extern EFI_UNICODE_COLLATION_PROTOCOL *mCollation;
// The command CmdLibRunCommand is running (the innermost one), NULL between commands.
extern const SHELL_COMMAND_DESCRIPTION *mRunningCommand;

// Frees the profile list and resets the exit and echo state (constructor and destructor).
VOID CmdLibResetState();

}  // extern "C"
