// Walking a directory's entries through one fixed-size buffer.
#include "library/debug/DebugLib.h"
#include "library/file/FileLib.h"
#include "library/memory/MemoryLib.h"

namespace {

// One entry into Buffer. An entry whose name does not fit the buffer is reported: the
// listing cannot go on past it.
EFI_STATUS ReadEntry(EFI_FILE_HANDLE DirHandle, EFI_FILE_INFO *Buffer, UINTN *Size) {
  *Size = FILE_INFO_BUFFER_SIZE;
  EFI_STATUS Status = FileOpRead(DirHandle, Size, Buffer);
  ASSERT_TEXT(Status != EFI_BUFFER_TOO_SMALL, "Status != ((RETURN_STATUS)(0x8000000000000000ULL | (5)))");
  return Status;
}

}  // namespace

extern "C" {

EFI_STATUS FileOpFirstEntry(EFI_FILE_HANDLE DirHandle, EFI_FILE_INFO **Buffer) {
  if (DirHandle == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = nullptr;
  EFI_STATUS Status = FileOpIsDirectory(DirHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_INFO *Entry = (EFI_FILE_INFO *)PoolAllocateZeroed(FILE_INFO_BUFFER_SIZE);
  if (Entry == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Size = 0;
  Status = FileOpSetPosition(DirHandle, 0);
  if (!EFI_ERROR(Status)) {
    Status = ReadEntry(DirHandle, Entry, &Size);
  }
  if (!EFI_ERROR(Status) && Size > 0) {
    *Buffer = Entry;
    return EFI_SUCCESS;
  }
  PoolFree(Entry);
  return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
}

EFI_STATUS FileOpNextEntry(EFI_FILE_HANDLE DirHandle, EFI_FILE_INFO *Buffer, BOOLEAN *NoFile) {
  UINTN Size = 0;
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  if (DirHandle != nullptr && Buffer != nullptr && NoFile != nullptr) {
    Status = ReadEntry(DirHandle, Buffer, &Size);
    if (!EFI_ERROR(Status) && Size > 0) {
      *NoFile = FALSE;
      return EFI_SUCCESS;
    }
  }
  // End of the directory, a failed read or a broken call: the walk is over either way.
  if (Buffer != nullptr) {
    PoolFree(Buffer);
  }
  if (NoFile != nullptr) {
    *NoFile = TRUE;
  }
  return Status;
}

}  // extern "C"
