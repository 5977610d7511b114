// Shared by the environment-variable sources.
#pragma once

#include "shell/core/environment/ShellEnvironment.h"

extern "C" {
// New pool node with copies of Key and of ValueSize bytes of Value (always terminated); NULL when
// memory runs out.
SHELL_VARIABLE_NODE *NewShellVariableNode(const CHAR16 *Key, const VOID *Value, UINTN ValueSize, UINT32 Attributes);
VOID FreeShellVariableNode(SHELL_VARIABLE_NODE *Node);
// The shell volatility of raw variable attributes: the non-volatile bit kept, boot-service
// access added.
UINT32 ShellVariableAttributes(UINT32 Attributes);
}
