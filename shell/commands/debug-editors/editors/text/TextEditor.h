// The full-screen text editor, edit [file]: the routine the Debug1 group's edit command runs.
// It takes the console's extended input (and a pointer when there is one) until the user leaves,
// and prints its messages from the Debug1 string package (EditMessages.uni).
//
//   constinit const SHELL_COMMAND_DESCRIPTION gShellEditCommand = {
//       u"edit", mEditOptions, 0, 1, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDebug1Strings, RunEdit};
#pragma once

#include "shell/core/registry/CommandRegistry.h"

// SHELL_SUCCESS whatever the editor met (its messages say what failed).
SHELL_STATUS RunEdit(const SHELL_COMMAND_CALL *Call);
