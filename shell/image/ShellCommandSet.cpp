// The command groups of the Shell image, in registration order. A group that is built takes the
// place of the core's table of its unavailable commands.
#include "shell/image/ShellCommandSet.h"

#include "shell/commands/debug-editors/debug1/Debug1Commands.h"
#include "shell/commands/drivers-handles/driver1/Driver1Commands.h"
#include "shell/commands/script-files-config-network/bcfg/BcfgCommands.h"
#include "shell/commands/script-files-config-network/level1/Level1Commands.h"
#include "shell/commands/script-files-config-network/level2/Level2Commands.h"
#include "shell/commands/script-files-config-network/level3/Level3Commands.h"

constinit const SHELL_COMMAND_GROUP *const gShellCommandSet[] = {
    &gShellLevel2Group, &gShellLevel1Group, &gShellLevel3Group,      &gShellDriver1Group,
    &gShellDebug1Group, &gShellBcfgGroup,   &gShellBcfgInstallGroup, &gCmdLibUnavailableNetwork1,
};

constinit const UINTN gShellCommandSetCount = ARRAY_SIZE(gShellCommandSet);
