// File search inside a firmware volume: file states, header and data checksums, and bounds.
// Every size is checked against the rest of the volume, so a corrupt file ends the search
// instead of running past the volume or looping on a zero size; a file whose data is corrupt is
// skipped.
#include "Foundation.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace {

constexpr UINT64 kAlign8 = 8;

UINT8 FileState(const EFI_FFS_FILE_HEADER *File, BOOLEAN ErasePolarity) {
  UINT8 State = File->State;
  if (ErasePolarity) {
    State = (UINT8)~State;
  }
  UINT8 HighestBit = 0x80;
  while (HighestBit != 0 && (State & HighestBit) == 0) {
    HighestBit >>= 1;
  }
  return HighestBit;
}

BOOLEAN HeaderChecksumValid(const EFI_FFS_FILE_HEADER *File, UINTN HeaderSize) {
  UINT8 Sum = CalculateByteSum(File, HeaderSize);
  // The state byte and the file checksum byte are not part of the header checksum.
  Sum = (UINT8)(Sum - File->State - File->IntegrityCheck.Checksum.File);
  return Sum == 0;
}

BOOLEAN DataChecksumValid(const EFI_FFS_FILE_HEADER *File, UINTN HeaderSize, UINT64 FileSize) {
  if ((File->Attributes & FFS_ATTRIB_CHECKSUM) == 0) {
    return File->IntegrityCheck.Checksum.File == FFS_FIXED_CHECKSUM;
  }
  UINT8 Sum = CalculateByteSum((const UINT8 *)File + HeaderSize, (UINTN)(FileSize - HeaderSize));
  return (UINT8)(File->IntegrityCheck.Checksum.File + Sum) == 0;
}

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

}  // namespace

BOOLEAN VolumeHeaderValid(const EFI_FIRMWARE_VOLUME_HEADER *Volume, UINT64 AvailableSize) {
  if (Volume == NULL || AvailableSize < sizeof(EFI_FIRMWARE_VOLUME_HEADER)) {
    return FALSE;
  }
  if (Volume->Signature != EFI_FVH_SIGNATURE || Volume->FvLength > AvailableSize ||
      Volume->HeaderLength < sizeof(EFI_FIRMWARE_VOLUME_HEADER) || Volume->HeaderLength > Volume->FvLength) {
    return FALSE;
  }
  if (Volume->ExtHeaderOffset != 0) {
    if (Volume->ExtHeaderOffset < Volume->HeaderLength ||
        (UINT64)Volume->ExtHeaderOffset + sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) > Volume->FvLength) {
      return FALSE;
    }
    auto *Ext = (const EFI_FIRMWARE_VOLUME_EXT_HEADER *)((const UINT8 *)Volume + Volume->ExtHeaderOffset);
    if (Ext->ExtHeaderSize < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) ||
        (UINT64)Volume->ExtHeaderOffset + Ext->ExtHeaderSize > Volume->FvLength) {
      return FALSE;
    }
  }
  return TRUE;
}

UINT64 FfsFileSize(const EFI_FFS_FILE_HEADER *File) {
  if ((File->Attributes & FFS_ATTRIB_LARGE_FILE) != 0) {
    return ((const EFI_FFS_FILE_HEADER2 *)File)->ExtendedSize;
  }
  return (UINT64)File->Size[0] | ((UINT64)File->Size[1] << 8) | ((UINT64)File->Size[2] << 16);
}

UINTN FfsHeaderSize(const EFI_FFS_FILE_HEADER *File) {
  return (File->Attributes & FFS_ATTRIB_LARGE_FILE) != 0 ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER);
}

EFI_STATUS SearchFfsFile(EFI_PEI_FILE_HANDLE *FileHandle, EFI_FV_FILETYPE SearchType, const EFI_GUID *Name,
                         const EFI_FIRMWARE_VOLUME_HEADER *Volume) {
  const auto *Base = (const UINT8 *)Volume;
  const UINT64 FvLength = Volume->FvLength;
  const BOOLEAN IsFfs3 = CompareGuid(&Volume->FileSystemGuid, &gEfiFirmwareFileSystem3Guid);
  const BOOLEAN ErasePolarity = (Volume->Attributes & EFI_FVB2_ERASE_POLARITY) != 0;

  UINT64 Offset;
  if (*FileHandle == NULL || Name != NULL) {
    if (Volume->ExtHeaderOffset != 0) {
      auto *Ext = (const EFI_FIRMWARE_VOLUME_EXT_HEADER *)(Base + Volume->ExtHeaderOffset);
      Offset = ALIGN_VALUE((UINT64)Volume->ExtHeaderOffset + Ext->ExtHeaderSize, kAlign8);
    } else {
      Offset = Volume->HeaderLength;
    }
  } else {
    const auto *Current = (const EFI_FFS_FILE_HEADER *)*FileHandle;
    UINT64 CurrentOffset = (UINT64)((const UINT8 *)Current - Base);
    if ((const UINT8 *)Current < Base || CurrentOffset + sizeof(EFI_FFS_FILE_HEADER2) > FvLength) {
      *FileHandle = NULL;
      return EFI_NOT_FOUND;
    }
    UINT64 Size = FfsFileSize(Current);
    if ((Current->Attributes & FFS_ATTRIB_LARGE_FILE) != 0 && !IsFfs3) {
      DEBUG((DEBUG_ERROR, "It is a FFS3 formatted file: %g in a non-FFS3 formatted FV.\n", &Current->Name));
    }
    if (Size < FfsHeaderSize(Current) || Size > FvLength - CurrentOffset) {
      *FileHandle = NULL;
      return EFI_NOT_FOUND;
    }
    Offset = ALIGN_VALUE(CurrentOffset + Size, kAlign8);
  }

  while (Offset + sizeof(EFI_FFS_FILE_HEADER) <= FvLength && FvLength - Offset > sizeof(EFI_FFS_FILE_HEADER)) {
    const auto *File = (const EFI_FFS_FILE_HEADER *)(Base + Offset);
    const BOOLEAN Large = (File->Attributes & FFS_ATTRIB_LARGE_FILE) != 0;
    const UINTN HeaderSize = FfsHeaderSize(File);
    if (Offset + HeaderSize > FvLength) {
      break;
    }
    const UINT64 Size = FfsFileSize(File);
    const UINT8 State = FileState(File, ErasePolarity);
    if (State == 0) {
      break;
    }
    if (State == EFI_FILE_HEADER_CONSTRUCTION || State == EFI_FILE_HEADER_INVALID) {
      Offset += HeaderSize;
      Offset = ALIGN_VALUE(Offset, kAlign8);
      continue;
    }
    if (State != EFI_FILE_DELETED && State != EFI_FILE_DATA_VALID && State != EFI_FILE_MARKED_FOR_UPDATE) {
      break;
    }
    // From here on the size is used: it must cover the header and stay inside the volume.
    if (Size < HeaderSize || Size > FvLength - Offset || (Large && Size <= 0xFFFFFF)) {
      break;
    }
    if (State == EFI_FILE_DELETED) {
      Offset = ALIGN_VALUE(Offset + Size, kAlign8);
      continue;
    }
    // A wrong header checksum leaves the size untrusted: nothing behind this file can be found.
    if (!HeaderChecksumValid(File, HeaderSize)) {
      DEBUG((DEBUG_ERROR, "FFS file header checksum is wrong at 0x%p\n", File));
      break;
    }
    if (Large && !IsFfs3) {
      DEBUG((DEBUG_ERROR, "Found a FFS3 formatted file: %g in a non-FFS3 formatted FV.\n", &File->Name));
      Offset = ALIGN_VALUE(Offset + Size, kAlign8);
      continue;
    }
    // A wrong data checksum spoils only this file; its header still says where the next one is.
    if (!DataChecksumValid(File, HeaderSize, Size)) {
      DEBUG((DEBUG_ERROR, "FFS file data checksum is wrong: %g\n", &File->Name));
      Offset = ALIGN_VALUE(Offset + Size, kAlign8);
      continue;
    }
    BOOLEAN Match = Name != NULL ? CompareGuid(&File->Name, Name) : TypeMatches(File->Type, SearchType);
    if (Match) {
      *FileHandle = (EFI_PEI_FILE_HANDLE)File;
      return EFI_SUCCESS;
    }
    Offset = ALIGN_VALUE(Offset + Size, kAlign8);
  }
  *FileHandle = NULL;
  return EFI_NOT_FOUND;
}
