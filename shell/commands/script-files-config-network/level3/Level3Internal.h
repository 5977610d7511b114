// What the Level3 handlers share: the group's strings, which every handler's description names
// and CmdLibPrint prints from.
#pragma once

#include "shell/commands/script-files-config-network/level3/Level3Commands.h"
#include "shell/core/arguments/ShellArguments.h"
#include "shell/core/shelllib/ShellLib.h"
