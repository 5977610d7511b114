// File search with wildcards and file lists (EFI_SHELL_FILE_INFO): the shell protocol members
// FindFiles, FindFilesInDir, OpenFileList, FreeFileList and RemoveDupInFileList, and the record
// helpers behind them.
//
// The search calls back into the shell protocol (GetDevicePathFromFilePath, OpenRoot,
// OpenFileByName, CloseFile, GetCurDir) and into the command library's open-file records; the
// shell core binds those once with ShellFileSearchBind. Names match through the Unicode
// collation protocol (MetaiMatch wildcards '*', '?' and sets, ignoring case); without a bound one
// the first Unicode collation 2 protocol found is used.
//
//   ShellFileSearchBind (&Bindings);
//   EFI_SHELL_FILE_INFO *List = NULL;
//   if (!EFI_ERROR (FindFiles (u"fs0:\\efi\\*.efi", &List))) {
//     for (LIST_NODE *Node = GetFirstNode (&List->Link); !IsListEnd (&List->Link, Node);
//          Node = GetNodeAfter (&List->Link, Node)) {
//       EFI_SHELL_FILE_INFO *Entry = (EFI_SHELL_FILE_INFO *)Node;   // Entry->FullName, Entry->Info
//     }
//     FreeFileList (&List);
//   }
#pragma once

#include "Protocol/Shell.h"
#include "Protocol/UnicodeCollation.h"
#include "Uefi/Uefi.h"
#include "shell/core/files/ShellFiles.h"

// The command library's recorded path of a handle opened through the shell (for a volume root
// and the files below it, its map names separated by ';'), or NULL when it has none.
typedef const CHAR16 *(EFIAPI *SHELL_PATH_OF_FILE_HANDLE)(SHELL_FILE_HANDLE Handle);

// Records a handle the search opened below a directory (the directory's map names, may be NULL)
// and, for a directory, its path on the volume (\a\b), so that a listing of it needs no walk up.
typedef EFI_STATUS(EFIAPI *SHELL_REMEMBER_SEARCH_HANDLE)(SHELL_FILE_HANDLE Handle, const CHAR16 *MapNames,
                                                         const CHAR16 *VolumePath);
// The volume path recorded for a handle the search opened, or NULL.
typedef const CHAR16 *(EFIAPI *SHELL_VOLUME_PATH_OF_FILE_HANDLE)(SHELL_FILE_HANDLE Handle);
// An open directory recorded with exactly VolumePath on the volume MapName names, or NULL.
typedef SHELL_FILE_HANDLE(EFIAPI *SHELL_FIND_OPEN_DIRECTORY)(const CHAR16 *MapName, const CHAR16 *VolumePath);

// With the last three bindings the search opens what it descends into below the directory it
// lists (not by full name from the volume root), lists directories it opened without walking up
// through "..", and starts a pattern whose leading items name an open directory there. Without
// them it opens everything by full name.
struct SHELL_FILE_SEARCH_BINDINGS {
  EFI_SHELL_PROTOCOL *Shell;                   // required by FindFiles, OpenFileList
  EFI_UNICODE_COLLATION_PROTOCOL *Collation;   // NULL: locate a Unicode collation 2 protocol
  SHELL_PATH_OF_FILE_HANDLE PathOfFileHandle;  // NULL: no recorded paths
  SHELL_REMEMBER_SEARCH_HANDLE RememberSearchHandle;
  SHELL_VOLUME_PATH_OF_FILE_HANDLE VolumePathOfFileHandle;
  SHELL_FIND_OPEN_DIRECTORY FindOpenDirectory;
};

extern "C" {

// Copies the bindings (NULL unbinds everything).
VOID ShellFileSearchBind(const SHELL_FILE_SEARCH_BINDINGS *Bindings);

// A zeroed record: Info a copy of FileInfo (NULL when none or its Size is 0), FileName a copy of
// the name, FullName BasePath followed by FileName, normalised ('\' separators, dots collapsed).
// NULL when memory runs out.
EFI_SHELL_FILE_INFO *CreateShellFileInfoNode(const CHAR16 *BasePath, const CHAR16 *FileName, SHELL_FILE_HANDLE Handle,
                                             const EFI_FILE_INFO *FileInfo);
// A copy of Node; without KeepHandle the handle moves to the copy (Node->Handle becomes NULL).
EFI_SHELL_FILE_INFO *DuplicateShellFileInfoNode(EFI_SHELL_FILE_INFO *Node, BOOLEAN KeepHandle);
// Frees the record and its strings and closes its handle when it has one.
VOID FreeShellFileInfoNode(EFI_SHELL_FILE_INFO *Node);

// Every entry of the directory, with full shell paths (map name first when the handle was opened
// through the shell). *FileList is NULL for an empty directory.
EFIAPI EFI_STATUS FindFilesInDir(SHELL_FILE_HANDLE FileDirHandle, EFI_SHELL_FILE_INFO **FileList);
// Appends every file and directory matching Pattern (a shell path with a map name, each item
// may hold wildcards) to *FileList (a head is allocated when it is NULL). EFI_NOT_FOUND when the
// list is empty afterwards.
EFIAPI EFI_STATUS FindFiles(const CHAR16 *FilePattern, EFI_SHELL_FILE_INFO **FileList);
// FindFiles for a path made absolute against the current directory (Path itself is left as
// it is), then opens every match with OpenMode; each entry's Status tells how its open went.
// *FileList must be an allocated head. EFI_NOT_FOUND when nothing was opened.
EFIAPI EFI_STATUS OpenFileList(CHAR16 *Path, UINT64 OpenMode, EFI_SHELL_FILE_INFO **FileList);
// Frees every entry and the head, closing open handles; *FileList becomes NULL.
EFIAPI EFI_STATUS FreeFileList(EFI_SHELL_FILE_INFO **FileList);
// Removes later entries whose FullName equals an earlier one ignoring case.
EFIAPI EFI_STATUS RemoveDupInFileList(EFI_SHELL_FILE_INFO **FileList);

}  // extern "C"
