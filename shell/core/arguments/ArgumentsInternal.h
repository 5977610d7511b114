// Shared by the parser and the package queries: the bound sources and option-word matching.
#pragma once

#include "shell/core/arguments/ShellArguments.h"

extern "C" {
// The bound collation, or NULL.
EFI_UNICODE_COLLATION_PROTOCOL *ArgumentsCollation();
// The bound parameters instance and shell protocol, or NULL.
EFI_SHELL_PARAMETERS_PROTOCOL *ArgumentsParameters();
EFI_SHELL_PROTOCOL *ArgumentsShell();

// Whole words equal ignoring case.
BOOLEAN ArgWordEqualsNoCase(const CHAR16 *Word, const CHAR16 *Name);
// Frees an entry with its name and value (the entry must not be linked into a package).
VOID ArgFreeEntry(SHELL_ARG_ENTRY *Entry);

// Word begins with Prefix, compared case-sensitively and, failing that, ignoring case.
BOOLEAN ArgWordStartsWith(const CHAR16 *Word, const CHAR16 *Prefix);
}
