// What the Level1 handlers share: the start of every handler, printing from the Level1 package
// and the number reader.
#pragma once

#include "shell/commands/script-files-config-network/level1/Level1Commands.h"
#include "shell/core/arguments/ShellArguments.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" {

// Re-binds the shell library, selects the collation and parses the command line against
// Options. TRUE with *Package to go on; FALSE with *Result set when the handler must return at
// once: an unknown flag was reported (SHELL_INVALID_PARAMETER), or another parse failure was
// asserted (its status as a SHELL_STATUS, such as SHELL_OUT_OF_RESOURCES).
BOOLEAN Level1Start(const CHAR16 *CommandName, const SHELL_OPTION_ITEM *Options, SHELL_ARG_PACKAGE **Package,
                    SHELL_STATUS *Result);

// Prints message Id of the Level1 package at the cursor, with the message's arguments.
#define LEVEL1_PRINT(Id, ...) ShellLibPrintHiiAt(-1, -1, nullptr, (Id), gShellLevel1HiiHandle, __VA_ARGS__)

// Reads a decimal number, or a hexadecimal one written with "0x", filling the whole text.
// FALSE for anything else: bare hexadecimal digits ("abc"), blanks, or more than 64 bits.
BOOLEAN Level1ReadNumber(const CHAR16 *Text, UINT64 *Value);

}  // extern "C"
