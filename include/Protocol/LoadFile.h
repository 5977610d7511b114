// EFI_LOAD_FILE_PROTOCOL: a device that hands over a file (an image, or a disk image) for a
// device path, such as a network boot driver's download. A call without a buffer, or with one
// too small, answers EFI_BUFFER_TOO_SMALL and the size needed; EFI_WARN_FILE_SYSTEM means the
// bytes are a disk image holding a file system.
//
//   UINTN Size = 0;
//   if (LoadFile->LoadFile (LoadFile, Remaining, TRUE, &Size, NULL) == EFI_BUFFER_TOO_SMALL) { ... }
#pragma once

#include "Protocol/DevicePath.h"

inline constexpr EFI_GUID gEfiLoadFileProtocolGuid = {
    0x56EC3091, 0x954C, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

struct EFI_LOAD_FILE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_LOAD_FILE)(EFI_LOAD_FILE_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                          BOOLEAN BootPolicy, UINTN *BufferSize, VOID *Buffer);

struct EFI_LOAD_FILE_PROTOCOL {
  EFI_LOAD_FILE LoadFile;
};
static_assert(sizeof(EFI_LOAD_FILE_PROTOCOL) == 8, "load file protocol");
