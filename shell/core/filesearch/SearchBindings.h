// Private to the file search: the bound services.
#pragma once

#include "shell/core/filesearch/ShellFileSearch.h"

namespace filesearch {

EFI_SHELL_PROTOCOL *BoundShell();
// The bound collation protocol, else a located Unicode collation 2 protocol; NULL when none.
EFI_UNICODE_COLLATION_PROTOCOL *SearchCollation();
// The recorded path of Handle, or NULL.
const CHAR16 *RecordedPathOf(SHELL_FILE_HANDLE Handle);
// The recorded volume path of a directory the search opened, or NULL.
const CHAR16 *RecordedVolumePathOf(SHELL_FILE_HANDLE Handle);
// TRUE when the search opens below directories itself (the recording bindings are there).
BOOLEAN OpensBelowDirectories();
// Opens Name below the open Directory with OpenMode and records the new handle under the
// directory's map names, with VolumePath for a directory (NULL for a file).
EFI_STATUS OpenBelow(SHELL_FILE_HANDLE Directory, const CHAR16 *Name, UINT64 OpenMode, const CHAR16 *VolumePath,
                     SHELL_FILE_HANDLE *Handle);
// A new handle on the open directory recorded with VolumePath on MapName's volume, or NULL.
SHELL_FILE_HANDLE ReopenRecordedDirectory(const CHAR16 *MapName, const CHAR16 *VolumePath);
// FindFiles whose matches come back opened with OpenMode (each entry's Status tells how).
EFI_STATUS FindAndOpenFiles(const CHAR16 *FilePattern, EFI_SHELL_FILE_INFO **FileList, UINT64 OpenMode);
// Closes Handle through the bound shell (which also forgets its open-file record), else directly.
VOID CloseSearchHandle(SHELL_FILE_HANDLE Handle);
// A zeroed list head with an empty list; NULL when memory runs out.
EFI_SHELL_FILE_INFO *NewFileListHead();
// Appends Node to *List, allocating the head when *List is NULL; FALSE (Node untouched) when
// the head cannot be allocated or the list's end is broken.
BOOLEAN AppendToFileList(EFI_SHELL_FILE_INFO **List, EFI_SHELL_FILE_INFO *Node);

}  // namespace filesearch
