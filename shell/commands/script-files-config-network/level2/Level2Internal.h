// What the Level2 handlers share: the start of a handler and printing from the Level2 package.
#pragma once

#include "shell/commands/script-files-config-network/level2/Level2Commands.h"
#include "Protocol/SimpleFileSystem.h"
#include "shell/core/arguments/ShellArguments.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" {

// The HII handle of the Level2 package: the help handle CommandName was registered with (NULL
// when the command is not registered).
EFI_HII_HANDLE Level2HiiHandle(const CHAR16 *CommandName);

// Re-binds the shell library, selects the collation and parses the command line against
// Options; remembers CommandName's package for the prints below. TRUE with *Package to go on; FALSE
// with *Result set when the handler must return at once (an unknown flag was reported, or the
// line could not be parsed).
BOOLEAN Level2Start(const CHAR16 *CommandName, const SHELL_OPTION_ITEM *Options, SHELL_ARG_PACKAGE **Package,
                    SHELL_STATUS *Result);

// The package of the command that is running (NULL before Level2Start).
EFI_HII_HANDLE Level2CurrentHiiHandle();

// Prints message Id of the Level2 package at Column, Row (-1, -1: at the cursor), with the
// message's arguments.
#define LEVEL2_PRINT_AT(Column, Row, Id, ...) \
  ShellLibPrintHiiAt((Column), (Row), nullptr, (Id), Level2CurrentHiiHandle(), ##__VA_ARGS__)
#define LEVEL2_PRINT(Id, ...) LEVEL2_PRINT_AT(-1, -1, (Id), ##__VA_ARGS__)

// A new pool copy of message Id (for texts used as arguments), or NULL.
CHAR16 *Level2Text(UINTN Id);

// A new zeroed pool copy of the file system information of File's volume, with one extra zero
// character that ends a label arriving unterminated; *Size (optional) receives the size the
// volume gave. NULL when it cannot be read.
EFI_FILE_SYSTEM_INFO *Level2ReadVolumeInfo(SHELL_FILE_HANDLE File, UINTN *Size);

}  // extern "C"
