// The two firmware-volume PPIs (FFS2 and FFS3) and the foundation's table of known volumes.
#include "Foundation.h"
#include "GrowTable.h"
#include "library/debug/DebugLib.h"
#include "library/formats/FormatsLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace {

// Steps back from the embedded Ppi member to the instance around it, with the signature as a
// check. This must therefore be one of the two instances defined below.
FIRMWARE_VOLUME_PPI_INSTANCE *InstanceOf(const EFI_PEI_FIRMWARE_VOLUME_PPI *This) {
  return CR(This, FIRMWARE_VOLUME_PPI_INSTANCE, Ppi, FV_PPI_INSTANCE_SIGNATURE);
}

// The handle is simply the volume's address, so the other methods can cast it back to a header.
// Nothing is recorded here; entering the volume in the table is left to AddCoreFv.
EFI_STATUS EFIAPI PeiFvProcessVolume(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, VOID *Buffer, UINTN BufferSize,
                                     EFI_PEI_FV_HANDLE *FvHandle) {
  ASSERT_TEXT(FvHandle != nullptr, "FvHandle != ((void *) 0)");
  if (Buffer == nullptr || FvHandle == nullptr) {
    return EFI_VOLUME_CORRUPTED;
  }
  // A volume whose header does not fit the announced size would be read past its end.
  if (!VolumeHeaderValid((const EFI_FIRMWARE_VOLUME_HEADER *)Buffer, BufferSize)) {
    return EFI_VOLUME_CORRUPTED;
  }
  *FvHandle = (EFI_PEI_FV_HANDLE)Buffer;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiFvFindFileByType(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_FV_FILETYPE SearchType,
                                      EFI_PEI_FV_HANDLE FvHandle, EFI_PEI_FILE_HANDLE *FileHandle) {
  if (FvHandle == nullptr || FileHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // FileHandle is both input and output: null starts at the first file, and an earlier hit
  // continues behind it, as the loop in OpenVolumeImageFiles relies on.
  return SearchFfsFile(FileHandle, SearchType, nullptr, (const EFI_FIRMWARE_VOLUME_HEADER *)FvHandle);
}

// Works in two modes. A non-null *FvHandle limits the search to that volume; a null one searches
// the known volumes and reports through *FvHandle where the file was found. In both modes a
// failure leaves *FileHandle null.
EFI_STATUS EFIAPI PeiFvFindFileByName(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, const EFI_GUID *FileName,
                                      EFI_PEI_FV_HANDLE *FvHandle, EFI_PEI_FILE_HANDLE *FileHandle) {
  if (FileName == nullptr || FvHandle == nullptr || FileHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*FvHandle != nullptr) {
    *FileHandle = nullptr;
    EFI_STATUS Status = SearchFfsFile(FileHandle, 0, FileName, (const EFI_FIRMWARE_VOLUME_HEADER *)*FvHandle);
    if (EFI_ERROR(Status)) {
      *FileHandle = nullptr;
    }
    return Status;
  }
  FOUNDATION_INSTANCE *Record = CurrentFoundation();
  // Volumes are tried in the order they were added, so the earliest wins when a name occurs in
  // several.
  for (UINTN Index = 0; Index < Record->FvTableCount; Index++) {
    CORE_FV_ENTRY *Fv = &Record->Fv[Index];
    if (Fv->VolumePpi == nullptr) {
      continue;
    }
    *FileHandle = nullptr;
    // The handle is cleared before each volume because it also sets the starting point, and a
    // position left from another volume would be meaningless here.
    if (!EFI_ERROR(SearchFfsFile(FileHandle, 0, FileName, Fv->VolumeHeader))) {
      *FvHandle = Fv->FvHandle;
      return EFI_SUCCESS;
    }
  }
  *FileHandle = nullptr;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI PeiFvGetFileInfo(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_PEI_FILE_HANDLE FileHandle,
                                   EFI_FV_FILE_INFO *FileInfo) {
  if (FileHandle == nullptr || FileInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A file handle is a bare address that does not name its volume, so the volume is found by
  // range. A file in a volume missing from the table is therefore refused.
  CORE_FV_ENTRY *Fv = FindCoreFvByFileHandle(CurrentFoundation(), FileHandle);
  if (Fv == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_FIRMWARE_VOLUME_HEADER *Volume = Fv->VolumeHeader;
  const auto *Base = (const UINT8 *)Volume;
  FFS_FILE_ENTRY File;
  EFI_STATUS Status = FfsReadFile(Base, Volume->FvLength, (UINT64)((const UINT8 *)FileHandle - Base), &File);
  UINT8 State = FfsFileState(File.Header.State, (Volume->Attributes & EFI_FVB2_ERASE_POLARITY) != 0);
  // A file marked for update still counts as valid, since it stays in force until its replacement
  // is complete.
  if (State != EFI_FILE_DATA_VALID && State != EFI_FILE_MARKED_FOR_UPDATE) {
    return EFI_INVALID_PARAMETER;
  }
  // Large files use the extended header of FFS3, which has no place in an FFS2 volume.
  if (File.Large && !FvIsFfs3(Volume)) {
    DEBUG((DEBUG_ERROR, "It is a FFS3 formatted file: %g in a non-FFS3 formatted FV.\n", &File.Header.Name));
    return EFI_INVALID_PARAMETER;
  }
  // BufferSize has 32 bits, so larger data is refused instead of being reported with a truncated
  // size.
  if (Status != EFI_SUCCESS || File.Data.Size > 0xFFFFFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  // The alignment exponent takes the low bits of the result, and the flags are added above it.
  UINT32 Attributes = FfsDataAlignmentShift(File.Header.Attributes);
  if ((File.Header.Attributes & FFS_ATTRIB_FIXED) != 0) {
    Attributes |= EFI_FV_FILE_ATTRIB_FIXED;
  }
  if ((Volume->Attributes & EFI_FVB2_MEMORY_MAPPED) != 0) {
    Attributes |= EFI_FV_FILE_ATTRIB_MEMORY_MAPPED;
  }
  GuidCopy(&FileInfo->FileName, &File.Header.Name);
  FileInfo->FileType = File.Header.Type;
  FileInfo->FileAttributes = Attributes;
  // Points into the volume itself, behind the file header; nothing is copied, so the buffer lives
  // as long as the volume.
  FileInfo->Buffer = (UINT8 *)Base + File.Data.Offset;
  FileInfo->BufferSize = (UINT32)File.Data.Size;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiFvGetFileInfo2(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_PEI_FILE_HANDLE FileHandle,
                                    EFI_FV_FILE_INFO2 *FileInfo) {
  if (FileHandle == nullptr || FileInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The cast works because EFI_FV_FILE_INFO2 begins with the same fields as EFI_FV_FILE_INFO and
  // adds the status at the end.
  EFI_STATUS Status = PeiFvGetFileInfo(This, FileHandle, (EFI_FV_FILE_INFO *)FileInfo);
  if (!EFI_ERROR(Status)) {
    // This lookup cannot come back null: PeiFvGetFileInfo has just succeeded with the same one.
    FileInfo->AuthenticationStatus = FindCoreFvByFileHandle(CurrentFoundation(), FileHandle)->AuthenticationStatus;
  }
  return Status;
}

// Reads straight from the header behind the handle without using the table, so it also works for a
// volume that has not been added yet.
EFI_STATUS EFIAPI PeiFvGetVolumeInfo(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_PEI_FV_HANDLE FvHandle,
                                     EFI_FV_INFO *VolumeInfo) {
  if (FvHandle == nullptr || VolumeInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const auto *Base = (const UINT8 *)FvHandle;
  EFI_FIRMWARE_VOLUME_HEADER Volume;
  if (FvReadVolumeHeader(Base, sizeof(Volume), &Volume) != EFI_SUCCESS) {
    return EFI_INVALID_PARAMETER;
  }
  MemZero(VolumeInfo, sizeof(*VolumeInfo));
  VolumeInfo->FvAttributes = Volume.Attributes;
  GuidCopy(&VolumeInfo->FvFormat, &Volume.FileSystemGuid);
  EFI_FIRMWARE_VOLUME_EXT_HEADER Ext;
  BYTE_RANGE Range;
  // Without a readable extension header, FvName keeps the zeros from MemZero and the call still
  // succeeds.
  if (Volume.ExtHeaderOffset != 0 &&
      FvReadExtHeader(Base, Volume.FvLength, Volume.ExtHeaderOffset, &Ext, &Range) != EFI_BUFFER_TOO_SMALL) {
    GuidCopy(&VolumeInfo->FvName, &Ext.FvName);
  }
  VolumeInfo->FvStart = FvHandle;
  VolumeInfo->FvSize = Volume.FvLength;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiFvFindSectionByType2(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_SECTION_TYPE SearchType,
                                          UINTN SearchInstance, EFI_PEI_FILE_HANDLE FileHandle, VOID **SectionData,
                                          UINT32 *AuthenticationStatus) {
  if (SectionData == nullptr || FileHandle == nullptr) {
    return EFI_NOT_FOUND;
  }
  FOUNDATION_INSTANCE *Record = CurrentFoundation();
  const auto *File = (const EFI_FFS_FILE_HEADER *)FileHandle;
  // The test uses the format of the PPI instance called, not that of the volume, so a large file
  // must be queried through the FFS3 instance.
  if ((File->Attributes & FFS_ATTRIB_LARGE_FILE) != 0 && !InstanceOf(This)->IsFfs3) {
    DEBUG((DEBUG_ERROR, "It is a FFS3 formatted file: %g in a non-FFS3 formatted FV.\n", &File->Name));
    return EFI_NOT_FOUND;
  }
  UINT32 Auth = 0;
  EFI_STATUS Status = FindFileSection(Record, SearchType, SearchInstance, FileHandle, SectionData, nullptr, &Auth);
  // The status is optional for the caller and is left untouched when the search fails.
  if (!EFI_ERROR(Status) && AuthenticationStatus != nullptr) {
    *AuthenticationStatus = Auth;
  }
  return Status;
}

EFI_STATUS EFIAPI PeiFvFindSectionByType(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_SECTION_TYPE SearchType,
                                         EFI_PEI_FILE_HANDLE FileHandle, VOID **SectionData) {
  UINT32 Auth = 0;
  // Instance 0 is the first match; the status goes to a local because this older interface has no
  // way to return it.
  return PeiFvFindSectionByType2(This, SearchType, 0, FileHandle, SectionData, &Auth);
}

// Shared by both instances, which differ just in IsFfs3. The signature and revision at the end are
// what ProcessFvFile checks before it asks for more than the first section.
constexpr EFI_PEI_FIRMWARE_VOLUME_PPI kFvPpiTemplate = {PeiFvProcessVolume,
                                                        PeiFvFindFileByType,
                                                        PeiFvFindFileByName,
                                                        PeiFvGetFileInfo,
                                                        PeiFvGetVolumeInfo,
                                                        PeiFvFindSectionByType,
                                                        PeiFvGetFileInfo2,
                                                        PeiFvFindSectionByType2,
                                                        EFI_PEI_FIRMWARE_VOLUME_PPI_SIGNATURE,
                                                        EFI_PEI_FIRMWARE_VOLUME_PPI_REVISION};

}  // namespace

constinit FIRMWARE_VOLUME_PPI_INSTANCE mFvPpiFfs2 = {FV_PPI_INSTANCE_SIGNATURE, FALSE, kFvPpiTemplate};
constinit FIRMWARE_VOLUME_PPI_INSTANCE mFvPpiFfs3 = {FV_PPI_INSTANCE_SIGNATURE, TRUE, kFvPpiTemplate};
// Installed under the file system GUID, which is how FvInfoNotify finds the right PPI from a
// volume's format.
constinit EFI_PEI_PPI_DESCRIPTOR mFvPpiFfs2Descriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiFirmwareFileSystem2Guid, &mFvPpiFfs2.Ppi};
constinit EFI_PEI_PPI_DESCRIPTOR mFvPpiFfs3Descriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiFirmwareFileSystem3Guid, &mFvPpiFfs3.Ppi};

// The result points into the table and goes stale once AddCoreFv has to grow it.
CORE_FV_ENTRY *FindCoreFvByHandle(FOUNDATION_INSTANCE *Record, EFI_PEI_FV_HANDLE Handle) {
  for (UINTN Index = 0; Index < Record->FvTableCount; Index++) {
    if (Record->Fv[Index].FvHandle == Handle) {
      return &Record->Fv[Index];
    }
  }
  return nullptr;
}

// Finds the volume that contains the file. Volumes can be nested, and the highest start wins,
// which is the innermost one. With an outer volume at 0x1000 of length 0x10000 and an inner one at
// 0x5000 of length 0x4000, handle 0x5048 lies in both and resolves to the inner.
CORE_FV_ENTRY *FindCoreFvByFileHandle(FOUNDATION_INSTANCE *Record, EFI_PEI_FILE_HANDLE FileHandle) {
  CORE_FV_ENTRY *Best = nullptr;
  UINTN Address = (UINTN)FileHandle;
  for (UINTN Index = 0; Index < Record->FvTableCount; Index++) {
    CORE_FV_ENTRY *Fv = &Record->Fv[Index];
    UINTN Start = (UINTN)Fv->VolumeHeader;
    // The whole file header must lie inside the volume, not only its first byte.
    if (Address > Start && Address - Start <= Fv->VolumeHeader->FvLength - sizeof(EFI_FFS_FILE_HEADER) &&
        Fv->VolumeHeader->FvLength >= sizeof(EFI_FFS_FILE_HEADER) &&
        (Best == nullptr || Start > (UINTN)Best->VolumeHeader)) {
      // For a volume shorter than a file header the subtraction in the range test wraps to a huge
      // value; the length test next to it rejects that case.
      Best = Fv;
    }
  }
  return Best;
}

// Null past the end is how OpenVolumeImageFiles notices that an index is out of range.
CORE_FV_ENTRY *CoreFvAtIndex(FOUNDATION_INSTANCE *Record, UINTN Index) {
  return Index < Record->FvTableCount ? &Record->Fv[Index] : nullptr;
}

// Does not look for duplicates: callers check the handle with FindCoreFvByHandle first.
EFI_STATUS AddCoreFv(FOUNDATION_INSTANCE *Record, EFI_FIRMWARE_VOLUME_HEADER *Volume, EFI_PEI_FIRMWARE_VOLUME_PPI *Ppi,
                     EFI_PEI_FV_HANDLE Handle, UINT32 AuthenticationStatus) {
  if (!GrowTable(Record, Record->Fv, Record->FvTableCapacity, Record->FvTableCount, FV_TABLE_STEP,
                 "PrivateData->Fv != ((void *) 0)")) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Taken only after GrowTable, which may have moved the array; entry pointers from before the
  // call must not be used afterwards.
  CORE_FV_ENTRY *Entry = &Record->Fv[Record->FvTableCount];
  MemZero(Entry, sizeof(*Entry));
  Entry->VolumeHeader = Volume;
  Entry->VolumePpi = Ppi;
  Entry->FvHandle = Handle;
  Entry->AuthenticationStatus = AuthenticationStatus;
  DEBUG((DEBUG_INFO, "The %dth FV start address is 0x%11p, size is 0x%08x, handle is 0x%p\n", Record->FvTableCount,
         Volume, (UINT32)Volume->FvLength, Handle));
  // Counted once the entry is complete, so searches by index do not meet a half-filled one.
  // Callers then reach it at FvTableCount - 1.
  Record->FvTableCount++;
  return EFI_SUCCESS;
}
