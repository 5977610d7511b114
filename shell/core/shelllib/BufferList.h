// BUFFER_LIST_ENTRY: one node of a list of pool buffers that are freed together (the line
// editor's history, the shell's lists of strings to free after a command line).
#pragma once

#include "Uefi/UefiBaseType.h"

struct BUFFER_LIST_ENTRY {
  LIST_NODE Link;
  VOID *Buffer;  // pool memory owned by the list
};
static_assert(sizeof(BUFFER_LIST_ENTRY) == 24, "BUFFER_LIST_ENTRY");
