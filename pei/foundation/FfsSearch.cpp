// File search inside a firmware volume: file states, header and data checksums, and bounds.
// Every size is checked against the rest of the volume, so a corrupt file ends the search
// instead of running past the volume or looping on a zero size; a file whose data is corrupt is
// skipped.
#include "Foundation.h"
#include "library/debug/DebugLib.h"
#include "library/formats/FormatsLib.h"
#include "library/memory/MemoryLib.h"

namespace {

constexpr UINT64 kAlign8 = 8;

BOOLEAN TypeMatches(EFI_FV_FILETYPE FileType, EFI_FV_FILETYPE SearchType) {
  if (SearchType == 0xFF) {
    return FileType == EFI_FV_FILETYPE_PEIM || FileType == EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER ||
           FileType == EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE;
  }
  if (FileType == EFI_FV_FILETYPE_FFS_PAD) {
    return FALSE;
  }
  return SearchType == EFI_FV_FILETYPE_ALL || FileType == SearchType;
}

// Where the search goes on: at the first file, or behind the file *FileHandle. FALSE when the
// handle is not a file of the volume whose size can be trusted.
BOOLEAN SearchStart(const EFI_FIRMWARE_VOLUME_HEADER *Volume, EFI_PEI_FILE_HANDLE FileHandle, BOOLEAN IsFfs3,
                    UINT64 *Offset) {
  const auto *Base = (const UINT8 *)Volume;
  const UINT64 FvLength = Volume->FvLength;
  if (FileHandle == nullptr) {
    EFI_FIRMWARE_VOLUME_EXT_HEADER Ext;
    BYTE_RANGE Range;
    BOOLEAN HasExt = Volume->ExtHeaderOffset != 0 &&
                     FvReadExtHeader(Base, FvLength, Volume->ExtHeaderOffset, &Ext, &Range) == EFI_SUCCESS;
    *Offset = FvFirstFileOffset(Volume, HasExt ? &Range : nullptr);
    return TRUE;
  }
  const auto *Current = (const UINT8 *)FileHandle;
  UINT64 CurrentOffset = (UINT64)(Current - Base);
  if (Current < Base || CurrentOffset + sizeof(EFI_FFS_FILE_HEADER2) > FvLength) {
    return FALSE;
  }
  FFS_FILE_ENTRY File;
  EFI_STATUS Status = FfsReadFile(Base, FvLength, CurrentOffset, &File);
  if (File.Large && !IsFfs3) {
    DEBUG((DEBUG_ERROR, "It is a FFS3 formatted file: %g in a non-FFS3 formatted FV.\n", &File.Header.Name));
  }
  if (Status != EFI_SUCCESS) {
    return FALSE;
  }
  *Offset = ALIGN_VALUE(CurrentOffset + File.Size, kAlign8);
  return TRUE;
}

}  // namespace

BOOLEAN VolumeHeaderValid(const EFI_FIRMWARE_VOLUME_HEADER *Volume, UINT64 AvailableSize) {
  EFI_FIRMWARE_VOLUME_HEADER Header;
  if (Volume == nullptr || FvReadVolumeHeader((const UINT8 *)Volume, AvailableSize, &Header) != EFI_SUCCESS) {
    return FALSE;
  }
  if (Header.FvLength > AvailableSize || Header.HeaderLength < sizeof(EFI_FIRMWARE_VOLUME_HEADER) ||
      Header.HeaderLength > Header.FvLength) {
    return FALSE;
  }
  if (Header.ExtHeaderOffset != 0) {
    EFI_FIRMWARE_VOLUME_EXT_HEADER Ext;
    BYTE_RANGE Range;
    if (Header.ExtHeaderOffset < Header.HeaderLength ||
        FvReadExtHeader((const UINT8 *)Volume, Header.FvLength, Header.ExtHeaderOffset, &Ext, &Range) != EFI_SUCCESS) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_STATUS SearchFfsFile(EFI_PEI_FILE_HANDLE *FileHandle, EFI_FV_FILETYPE SearchType, const EFI_GUID *Name,
                         const EFI_FIRMWARE_VOLUME_HEADER *Volume) {
  const auto *Base = (const UINT8 *)Volume;
  const UINT64 FvLength = Volume->FvLength;
  const BOOLEAN IsFfs3 = FvIsFfs3(Volume);
  const BOOLEAN ErasePolarity = (Volume->Attributes & EFI_FVB2_ERASE_POLARITY) != 0;

  UINT64 Offset;
  if (!SearchStart(Volume, Name != nullptr ? nullptr : *FileHandle, IsFfs3, &Offset)) {
    *FileHandle = nullptr;
    return EFI_NOT_FOUND;
  }
  while (Offset + sizeof(EFI_FFS_FILE_HEADER) <= FvLength && FvLength - Offset > sizeof(EFI_FFS_FILE_HEADER)) {
    FFS_FILE_ENTRY File;
    EFI_STATUS Status = FfsReadFile(Base, FvLength, Offset, &File);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      break;
    }
    const UINT8 State = FfsFileState(File.Header.State, ErasePolarity);
    if (State == 0) {
      break;
    }
    if (State == EFI_FILE_HEADER_CONSTRUCTION || State == EFI_FILE_HEADER_INVALID) {
      Offset = ALIGN_VALUE(Offset + File.HeaderSize, kAlign8);
      continue;
    }
    if (State != EFI_FILE_DELETED && State != EFI_FILE_DATA_VALID && State != EFI_FILE_MARKED_FOR_UPDATE) {
      break;
    }
    // From here on the size is used: it must cover the header and stay inside the volume.
    if (Status != EFI_SUCCESS || (File.Large && File.Size <= 0xFFFFFF)) {
      break;
    }
    if (State == EFI_FILE_DELETED) {
      Offset = ALIGN_VALUE(Offset + File.Size, kAlign8);
      continue;
    }
    const auto *Header = (const EFI_FFS_FILE_HEADER *)(Base + Offset);
    // A wrong header checksum leaves the size untrusted: nothing behind this file can be found.
    if (!FfsHeaderChecksumValid(Base, &File)) {
      DEBUG((DEBUG_ERROR, "FFS file header checksum is wrong at 0x%p\n", Header));
      break;
    }
    if (File.Large && !IsFfs3) {
      DEBUG((DEBUG_ERROR, "Found a FFS3 formatted file: %g in a non-FFS3 formatted FV.\n", &File.Header.Name));
      Offset = ALIGN_VALUE(Offset + File.Size, kAlign8);
      continue;
    }
    // A wrong data checksum spoils only this file; its header still says where the next one is.
    if (File.Header.IntegrityCheck.Checksum.File != FfsExpectedFileChecksum(Base, &File)) {
      DEBUG((DEBUG_ERROR, "FFS file data checksum is wrong: %g\n", &File.Header.Name));
      Offset = ALIGN_VALUE(Offset + File.Size, kAlign8);
      continue;
    }
    BOOLEAN Match = Name != nullptr ? CompareGuid(&File.Header.Name, Name) : TypeMatches(File.Header.Type, SearchType);
    if (Match) {
      *FileHandle = (EFI_PEI_FILE_HANDLE)Header;
      return EFI_SUCCESS;
    }
    Offset = ALIGN_VALUE(Offset + File.Size, kAlign8);
  }
  *FileHandle = nullptr;
  return EFI_NOT_FOUND;
}
