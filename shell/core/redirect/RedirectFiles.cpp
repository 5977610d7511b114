// The byte-order mark of redirected files and the system table's checksum.
#include "library/globals/UefiGlobals.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/redirect/RedirectInternal.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" {

// EFI_BUFFER_TOO_SMALL is the single answer for no mark, be it a file that cannot be opened, a
// failed read, fewer than two bytes or other bytes. Callers should test for EFI_SUCCESS only.
EFI_STATUS FileStartsWithBom(const CHAR16 *Name) {
  SHELL_FILE_HANDLE File = nullptr;
  if (Name == nullptr || EFI_ERROR(ShellLibOpenFileByName(Name, &File, EFI_FILE_MODE_READ, 0))) {
    return EFI_BUFFER_TOO_SMALL;
  }
  UINT64 Position = 0;
  EFI_STATUS PositionStatus =
      ShellLibFileOps.GetFilePosition != nullptr ? ShellLibFileOps.GetFilePosition(File, &Position) : EFI_UNSUPPORTED;
  UINT8 Mark[2] = {};
  UINTN Size = sizeof(Mark);
  EFI_STATUS Status = ShellLibReadFile(File, &Size, Mark);
  BOOLEAN Unicode = !EFI_ERROR(Status) && Size == sizeof(Mark) && Mark[0] == 0xFF && Mark[1] == 0xFE;
  if (!EFI_ERROR(PositionStatus) && ShellLibFileOps.SetFilePosition != nullptr) {
    ShellLibFileOps.SetFilePosition(File, Position);
  }
  ShellLibCloseFile(&File);
  return Unicode ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL;
}

EFI_STATUS WriteBom(SHELL_FILE_HANDLE Handle) {
  UINT8 Mark[2] = {0xFF, 0xFE};
  UINTN Size = sizeof(Mark);
  EFI_STATUS Status = ShellLibWriteFile(Handle, &Size, Mark);
  // A write can succeed yet store fewer bytes; half a mark is reported as a full volume.
  if (!EFI_ERROR(Status) && Size != sizeof(Mark)) Status = EFI_VOLUME_FULL;
  return Status;
}

VOID UpdateSystemTableCrc(EFI_SYSTEM_TABLE *SystemTable) {
  if (SystemTable == nullptr || gBS == nullptr) return;
  // The checksum covers the header's own CRC32 field, so that field must be zero during the
  // calculation. Call this after changing the table's console fields, as installing and unwinding
  // a redirection both do.
  SystemTable->Hdr.CRC32 = 0;
  UINT32 Crc = 0;
  gBS->CalculateCrc32(SystemTable, SystemTable->Hdr.HeaderSize, &Crc);
  SystemTable->Hdr.CRC32 = Crc;
}

}  // extern "C"
