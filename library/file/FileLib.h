// NULL-guarded wrappers over a UEFI file interface with information, size, directory and
// directory-walk helpers; and path-text helpers ('\' separates items, a volume name ends with ':').
//
//   EFI_FILE_INFO *Entry;
//   BOOLEAN NoFile = FALSE;
//   for (Status = FileOpFirstEntry (Dir, &Entry); !EFI_ERROR (Status) && !NoFile;
//        Status = FileOpNextEntry (Dir, Entry, &NoFile)) {
//     ... Entry->FileName ...
//   }
//   // Entry is dead here, whatever ended the loop: never free or read it. (A loop left early
//   // with break still owns Entry and frees it with PoolFree.)
//
//   PathCollapseDots (Path);   // fs0:/a/./b/../c -> fs0:\a\c
#pragma once

#include "Protocol/SimpleFileSystem.h"
#include "Uefi/Uefi.h"

// Directory entries are read into buffers of this size: the fixed part of EFI_FILE_INFO and
// 261 UTF-16 characters of name.
#define FILE_INFO_BUFFER_SIZE (SIZE_OF_EFI_FILE_INFO + 261 * sizeof(CHAR16))
static_assert(FILE_INFO_BUFFER_SIZE == 602, "directory entry buffer");

extern "C" {

// File wrappers: the member's own status, or EFI_INVALID_PARAMETER for a NULL handle (or a
// NULL Position / FileInfo where named).
EFI_STATUS FileOpFlush(EFI_FILE_HANDLE Handle);
EFI_STATUS FileOpClose(EFI_FILE_HANDLE Handle);
EFI_STATUS FileOpDelete(EFI_FILE_HANDLE Handle);
EFI_STATUS FileOpRead(EFI_FILE_HANDLE Handle, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS FileOpWrite(EFI_FILE_HANDLE Handle, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS FileOpGetPosition(EFI_FILE_HANDLE Handle, UINT64 *Position);
EFI_STATUS FileOpSetPosition(EFI_FILE_HANDLE Handle, UINT64 Position);
// SetInfo with the file-information GUID and FileInfo->Size.
EFI_STATUS FileOpSetInfo(EFI_FILE_HANDLE Handle, EFI_FILE_INFO *FileInfo);
// New pool copy of the file's information; NULL on any failure.
EFI_FILE_INFO *FileOpGetInfo(EFI_FILE_HANDLE Handle);
// EFI_SUCCESS with the file size; EFI_DEVICE_ERROR when the information cannot be read.
EFI_STATUS FileOpGetSize(EFI_FILE_HANDLE Handle, UINT64 *Size);
// EFI_SUCCESS for a directory, EFI_NOT_FOUND for a file; EFI_INVALID_PARAMETER for a NULL
// handle or unreadable information.
EFI_STATUS FileOpIsDirectory(EFI_FILE_HANDLE Handle);

// Directory walk (see the loop at the top). FileOpFirstEntry rewinds the directory and reads its
// first entry into a new FILE_INFO_BUFFER_SIZE buffer: EFI_SUCCESS with *Buffer, or an error
// with *Buffer NULL (EFI_NOT_FOUND for a file or an empty directory). FileOpNextEntry reads the
// next entry into the same buffer. When it sets *NoFile TRUE (end of the directory) or returns
// an error (EFI_BUFFER_TOO_SMALL for an entry whose name does not fit, which is also asserted),
// it has freed Buffer and the caller cannot clear its pointer: the buffer is dead from then on.
EFI_STATUS FileOpFirstEntry(EFI_FILE_HANDLE DirHandle, EFI_FILE_INFO **Buffer);
EFI_STATUS FileOpNextEntry(EFI_FILE_HANDLE DirHandle, EFI_FILE_INFO *Buffer, BOOLEAN *NoFile);

// Inserts Source in front of the pool string *Destination (NULL for none) whose buffer holds
// *CurrentSize bytes, growing the buffer as needed. Returns the new string (also stored in
// *Destination), or NULL when memory runs out: then the old string has been freed and
// *Destination is NULL and *CurrentSize 0.
CHAR16 *PrependStringGrow(CHAR16 **Destination, UINTN *CurrentSize, const CHAR16 *Source);
// Cuts the last item, keeping its separator: fs0:\a\b -> fs0:\a\, fs0:\a\ -> fs0:\, fs0:a ->
// fs0:. FALSE (path unchanged) when there is nothing to cut, as for fs0:\.
BOOLEAN PathDropLastItem(CHAR16 *Path);
// Normalises Path in place and returns it (NULL stays NULL): '/' becomes '\', repeated '\'
// and "\.\" items collapse, a final "\." loses its '.', and each "\.." removes the item before
// it. The walk over ".." items stops at the first "\.." that begins a longer item ("\..."),
// leaving any later ".." items in place.
CHAR16 *PathCollapseDots(CHAR16 *Path);

}  // extern "C"
