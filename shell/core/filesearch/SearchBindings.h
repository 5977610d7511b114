// Private to the file search: the bound services.
#pragma once

#include "shell/core/filesearch/ShellFileSearch.h"

namespace filesearch {

EFI_SHELL_PROTOCOL *BoundShell();
// The bound collation protocol, else a located Unicode collation 2 protocol; NULL when none.
EFI_UNICODE_COLLATION_PROTOCOL *SearchCollation();
// The recorded path of Handle, or NULL.
const CHAR16 *RecordedPathOf(SHELL_FILE_HANDLE Handle);
// Closes Handle through the bound shell (which also forgets its open-file record), else directly.
VOID CloseSearchHandle(SHELL_FILE_HANDLE Handle);
// A zeroed list head with an empty list; NULL when memory runs out.
EFI_SHELL_FILE_INFO *NewFileListHead();
// Appends Node to *List, allocating the head when *List is NULL; FALSE (Node untouched) when
// the head cannot be allocated.
BOOLEAN AppendToFileList(EFI_SHELL_FILE_INFO **List, EFI_SHELL_FILE_INFO *Node);

}  // namespace filesearch
