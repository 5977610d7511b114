// What the Level3 handlers share: the start of every handler and the message ids.
#pragma once

#include "shell/commands/script-files-config-network/level3/Level3Commands.h"
#include "shell/core/arguments/ShellArguments.h"

extern "C" {

// Re-binds the shell library, selects the collation when SelectCollation is set, and parses the
// command line against Options. Returns TRUE with *Package to go on; FALSE with *Result set when
// the handler must return at once (an unknown flag was reported, or the parse failed).
// "-?" reaching a handler that does not take it (AcceptHelpFlag FALSE) is an assertion.
BOOLEAN Level3Start(const CHAR16 *CommandName, const SHELL_OPTION_ITEM *Options, BOOLEAN SelectCollation,
                    BOOLEAN AlwaysAllowNumbers, BOOLEAN AcceptHelpFlag, SHELL_ARG_PACKAGE **Package,
                    SHELL_STATUS *Result);

// Prints message Id of the Level3 package at the cursor.
EFIAPI EFI_STATUS Level3Print(UINTN Id, ...);

}  // extern "C"
