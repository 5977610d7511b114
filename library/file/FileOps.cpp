// NULL-guarded wrappers over a UEFI file interface, and its information record.
#include "library/debug/DebugLib.h"
#include "library/file/FileLib.h"
#include "library/memory/MemoryLib.h"

extern "C" {

EFI_STATUS FileOpFlush(EFI_FILE_HANDLE Handle) {
  return Handle == nullptr ? EFI_INVALID_PARAMETER : Handle->Flush(Handle);
}

EFI_STATUS FileOpClose(EFI_FILE_HANDLE Handle) {
  return Handle == nullptr ? EFI_INVALID_PARAMETER : Handle->Close(Handle);
}

EFI_STATUS FileOpDelete(EFI_FILE_HANDLE Handle) {
  return Handle == nullptr ? EFI_INVALID_PARAMETER : Handle->Delete(Handle);
}

// Only the handle is checked here; BufferSize and Buffer go to the driver as they are.
EFI_STATUS FileOpRead(EFI_FILE_HANDLE Handle, UINTN *BufferSize, VOID *Buffer) {
  return Handle == nullptr ? EFI_INVALID_PARAMETER : Handle->Read(Handle, BufferSize, Buffer);
}

EFI_STATUS FileOpWrite(EFI_FILE_HANDLE Handle, UINTN *BufferSize, VOID *Buffer) {
  return Handle == nullptr ? EFI_INVALID_PARAMETER : Handle->Write(Handle, BufferSize, Buffer);
}

EFI_STATUS FileOpGetPosition(EFI_FILE_HANDLE Handle, UINT64 *Position) {
  if (Handle == nullptr || Position == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Handle->GetPosition(Handle, Position);
}

EFI_STATUS FileOpSetPosition(EFI_FILE_HANDLE Handle, UINT64 Position) {
  return Handle == nullptr ? EFI_INVALID_PARAMETER : Handle->SetPosition(Handle, Position);
}

EFI_STATUS FileOpSetInfo(EFI_FILE_HANDLE Handle, EFI_FILE_INFO *FileInfo) {
  if (Handle == nullptr || FileInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The byte count comes from the record itself, so the caller must set FileInfo->Size to cover
  // the fixed part and the name before the call.
  return Handle->SetInfo(Handle, &gEfiFileInfoGuid, (UINTN)FileInfo->Size, FileInfo);
}

// Asks twice: a call with size 0 to learn the size, then one into a pool buffer that the caller
// must free. Any first answer other than EFI_BUFFER_TOO_SMALL, success included, counts as a
// failure.
EFI_FILE_INFO *FileOpGetInfo(EFI_FILE_HANDLE Handle) {
  if (Handle == nullptr) {
    return nullptr;
  }
  UINTN Size = 0;
  EFI_STATUS Status = Handle->GetInfo(Handle, &gEfiFileInfoGuid, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  // At least the fixed part and an empty name, so a short reply still reads as a record.
  UINTN Room = Size < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16) ? SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16) : Size;
  // Zeroed, so what a short reply leaves out reads as attribute 0 and an empty name.
  EFI_FILE_INFO *Info = (EFI_FILE_INFO *)PoolAllocateZeroed(Room);
  if (Info == nullptr) {
    return nullptr;
  }
  // Size is still the driver's own figure, not Room: after a reply of 8 the buffer has 82 bytes
  // but 8 are offered.
  Status = Handle->GetInfo(Handle, &gEfiFileInfoGuid, &Size, Info);
  if (EFI_ERROR(Status)) {
    PoolFree(Info);
    return nullptr;
  }
  return Info;
}

// *Size is written only on success, so a caller's old value survives a failure.
EFI_STATUS FileOpGetSize(EFI_FILE_HANDLE Handle, UINT64 *Size) {
  if (Handle == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_FILE_INFO *Info = FileOpGetInfo(Handle);
  if (Info == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  *Size = Info->FileSize;
  PoolFree(Info);
  return EFI_SUCCESS;
}

EFI_STATUS FileOpIsDirectory(EFI_FILE_HANDLE Handle) {
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_FILE_INFO *Info = FileOpGetInfo(Handle);
  if (Info == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The attribute is taken out before the record is freed.
  BOOLEAN Directory = (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
  PoolFree(Info);
  return Directory ? EFI_SUCCESS : EFI_NOT_FOUND;
}

}  // extern "C"
