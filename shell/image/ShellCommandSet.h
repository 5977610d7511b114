// The Shell image's command set: every command group in the order they are registered. The
// order is the shell's: the profile list follows it, and bcfg's second step (under "Install1")
// registers only what the first left out.
//
//   CmdLibRegisterCommandGroups (ImageHandle, gShellCommandSet, gShellCommandSetCount);
#pragma once

#include "shell/core/registry/CommandGroups.h"

extern const SHELL_COMMAND_GROUP *const gShellCommandSet[];
extern const UINTN gShellCommandSetCount;
