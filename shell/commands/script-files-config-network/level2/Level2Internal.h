// What the Level2 handlers share: the group's strings (which every handler's description names
// and CmdLibPrint prints from) and the read of a volume's information.
#pragma once

#include "Protocol/SimpleFileSystem.h"
#include "shell/commands/script-files-config-network/level2/Level2Commands.h"
#include "shell/core/arguments/ShellArguments.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" {

// A new zeroed pool copy of the file system information of File's volume, with one extra zero
// character that ends a label arriving unterminated; *Size (optional) receives the size the
// volume gave. NULL when it cannot be read.
EFI_FILE_SYSTEM_INFO *Level2ReadVolumeInfo(SHELL_FILE_HANDLE File, UINTN *Size);

}  // extern "C"
