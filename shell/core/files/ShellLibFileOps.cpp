// The shell library's thin file operations, through its bound table of file operations.
#include "shell/core/files/ShellFiles.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" {

// The table entry is tested at each call because it may not be bound yet. There is no status to
// return here, so an unbound table looks the same as a failed query: NULL.
EFI_FILE_INFO *ShellLibGetFileInfo(SHELL_FILE_HANDLE File) {
  return ShellLibFileOps.GetFileInfo != nullptr ? ShellLibFileOps.GetFileInfo(File) : nullptr;
}

EFI_STATUS ShellLibReadFile(SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer) {
  return ShellLibFileOps.ReadFile != nullptr ? ShellLibFileOps.ReadFile(File, Size, Buffer) : EFI_NOT_READY;
}

EFI_STATUS ShellLibWriteFile(SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer) {
  return ShellLibFileOps.WriteFile != nullptr ? ShellLibFileOps.WriteFile(File, Size, Buffer) : EFI_NOT_READY;
}

// The handle is passed on by value and *File keeps its old value, so the caller must not use it
// again after a successful close.
EFI_STATUS ShellLibCloseFile(SHELL_FILE_HANDLE *File) {
  if (File == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return ShellLibFileOps.CloseFile != nullptr ? ShellLibFileOps.CloseFile(*File) : EFI_NOT_READY;
}

EFI_STATUS ShellLibDeleteFile(SHELL_FILE_HANDLE *File) {
  if (File == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return ShellLibFileOps.DeleteFile != nullptr ? ShellLibFileOps.DeleteFile(*File) : EFI_NOT_READY;
}

// Arguments go on unchecked, and *Size is left untouched when the table is not bound.
EFI_STATUS ShellLibGetFileSize(SHELL_FILE_HANDLE File, UINT64 *Size) {
  return ShellLibFileOps.GetFileSize != nullptr ? ShellLibFileOps.GetFileSize(File, Size) : EFI_NOT_READY;
}

// Going back to position 0 also makes the next line read look at the byte-order mark again.
EFI_STATUS ShellLibRewindFile(SHELL_FILE_HANDLE File) {
  return ShellLibFileOps.SetFilePosition != nullptr ? ShellLibFileOps.SetFilePosition(File, 0) : EFI_NOT_READY;
}

}  // extern "C"
