// Whether a shell file handle stands at the end of its file.
#include "library/memory/MemoryLib.h"
#include "shell/core/registry/RegistryInternal.h"
#include "shell/core/shelllib/ShellLib.h"

// Compares the handle's position with the size in its file information. A null handle, an unbound
// operation or a failed query also answers FALSE, so FALSE does not prove that data is left.
extern "C" BOOLEAN CmdLibIsFileAtEnd(SHELL_FILE_HANDLE File) {
  if (File == nullptr || ShellLibFileOps.GetFilePosition == nullptr || ShellLibFileOps.SetFilePosition == nullptr ||
      ShellLibFileOps.GetFileInfo == nullptr) {
    return FALSE;
  }
  UINT64 Position = 0;
  if (EFI_ERROR(ShellLibFileOps.GetFilePosition(File, &Position))) {
    return FALSE;
  }
  EFI_FILE_INFO *Info = ShellLibFileOps.GetFileInfo(File);
  // Undoes whatever the information query may have done to the position.
  ShellLibFileOps.SetFilePosition(File, Position);
  if (Info == nullptr) {
    return FALSE;
  }
  BOOLEAN AtEnd = Position == Info->FileSize;
  PoolFree(Info);
  return AtEnd;
}
