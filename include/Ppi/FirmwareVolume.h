// The firmware-volume PPI (PI layout): reads one file-system format; one instance per format,
// named by the format's file-system GUID.
#pragma once

// The interface tables keep their parameter lists wrapped under each member (clang-format 14
// would move them onto a line of their own).
// clang-format off

#include "Pi/PiPeiCis.h"

struct EFI_PEI_FIRMWARE_VOLUME_PPI;

#define EFI_PEI_FIRMWARE_VOLUME_PPI_SIGNATURE 0x50564650  // "PFVP"
#define EFI_PEI_FIRMWARE_VOLUME_PPI_REVISION 0x00010030

struct EFI_PEI_FIRMWARE_VOLUME_PPI {
  EFI_STATUS(EFIAPI *ProcessVolume)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, VOID *Buffer, UINTN BufferSize,
                                    EFI_PEI_FV_HANDLE *FvHandle);
  EFI_STATUS(EFIAPI *FindFileByType)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_FV_FILETYPE SearchType,
                                     EFI_PEI_FV_HANDLE FvHandle, EFI_PEI_FILE_HANDLE *FileHandle);
  EFI_STATUS(EFIAPI *FindFileByName)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, const EFI_GUID *FileName,
                                     EFI_PEI_FV_HANDLE *FvHandle, EFI_PEI_FILE_HANDLE *FileHandle);
  EFI_STATUS(EFIAPI *GetFileInfo)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_PEI_FILE_HANDLE FileHandle,
                                  EFI_FV_FILE_INFO *FileInfo);
  EFI_STATUS(EFIAPI *GetVolumeInfo)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_PEI_FV_HANDLE FvHandle,
                                    EFI_FV_INFO *VolumeInfo);
  EFI_STATUS(EFIAPI *FindSectionByType)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_SECTION_TYPE SearchType,
                                        EFI_PEI_FILE_HANDLE FileHandle, VOID **SectionData);
  EFI_STATUS(EFIAPI *GetFileInfo2)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_PEI_FILE_HANDLE FileHandle,
                                   EFI_FV_FILE_INFO2 *FileInfo);
  EFI_STATUS(EFIAPI *FindSectionByType2)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_SECTION_TYPE SearchType,
                                         UINTN SearchInstance, EFI_PEI_FILE_HANDLE FileHandle, VOID **SectionData,
                                         UINT32 *AuthenticationStatus);
  UINT32 Signature;
  UINT32 Revision;
};
static_assert(sizeof(EFI_PEI_FIRMWARE_VOLUME_PPI) == 72, "firmware volume PPI");
// clang-format on
