// The file and volume members of the PEI services table: each finds the volume and forwards to
// the volume's FV PPI.
#include "Foundation.h"
#include "library/debug/DebugLib.h"

namespace {
// Gates GetFileInfo2 and FindSectionByType2: PeiFfsGetFileInfo2 and PeiFfsFindSectionData3 call
// this before they touch either member and answer EFI_UNSUPPORTED when it is FALSE. Both fields
// must match exactly. Ppi must not be null, so the callers check VolumePpi first.
BOOLEAN PpiHasSectionInstances(const EFI_PEI_FIRMWARE_VOLUME_PPI *Ppi) {
  return Ppi->Signature == EFI_PEI_FIRMWARE_VOLUME_PPI_SIGNATURE &&
         Ppi->Revision == EFI_PEI_FIRMWARE_VOLUME_PPI_REVISION;
}

// The known volume holding the file, when an FV PPI serves it.
CORE_FV_ENTRY *ServedVolumeOfFile(EFI_PEI_FILE_HANDLE FileHandle) {
  // The file-info services take no PeiServices argument, so the record comes from
  // CurrentFoundation() instead.
  CORE_FV_ENTRY *Fv = FindCoreFvByFileHandle(CurrentFoundation(), FileHandle);
  // An unknown file and a known volume without a PPI both become null here, which the callers
  // report as EFI_INVALID_PARAMETER.
  return Fv != nullptr && Fv->VolumePpi != nullptr ? Fv : nullptr;
}
}  // namespace

// Walks the volume table by index: a caller starts at Instance 0 and counts up until
// EFI_NOT_FOUND, which also nulls the handle. VolumePpi is not looked at, so a returned volume may
// still be one for which PeiFfsFindNextFile answers EFI_NOT_FOUND.
EFI_STATUS EFIAPI PeiFfsFindNextVolume(const EFI_PEI_SERVICES **PeiServices, UINTN Instance,
                                       EFI_PEI_FV_HANDLE *VolumeHandle) {
  if (VolumeHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CORE_FV_ENTRY *Fv = CoreFvAtIndex(FoundationFromServices(PeiServices), Instance);
  if (Fv == nullptr) {
    *VolumeHandle = nullptr;
    return EFI_NOT_FOUND;
  }
  *VolumeHandle = Fv->FvHandle;
  return EFI_SUCCESS;
}

// FileHandle goes to the PPI unchecked, so what it means on entry and on a miss is decided by
// FindFileByType.
EFI_STATUS EFIAPI PeiFfsFindNextFile(const EFI_PEI_SERVICES **PeiServices, EFI_FV_FILETYPE SearchType,
                                     EFI_PEI_FV_HANDLE VolumeHandle, EFI_PEI_FILE_HANDLE *FileHandle) {
  CORE_FV_ENTRY *Fv = FindCoreFvByHandle(FoundationFromServices(PeiServices), VolumeHandle);
  if (Fv == nullptr || Fv->VolumePpi == nullptr) {
    return EFI_NOT_FOUND;
  }
  return Fv->VolumePpi->FindFileByType(Fv->VolumePpi, SearchType, VolumeHandle, FileHandle);
}

EFI_STATUS EFIAPI PeiFfsFindFileByName(const EFI_GUID *FileName, EFI_PEI_FV_HANDLE VolumeHandle,
                                       EFI_PEI_FILE_HANDLE *FileHandle) {
  if (FileName == nullptr || VolumeHandle == nullptr || FileHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CORE_FV_ENTRY *Fv = FindCoreFvByHandle(CurrentFoundation(), VolumeHandle);
  if (Fv == nullptr || Fv->VolumePpi == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The PPI receives the address of this function's own copy of VolumeHandle; whatever it writes
  // there does not reach the caller.
  return Fv->VolumePpi->FindFileByName(Fv->VolumePpi, FileName, &VolumeHandle, FileHandle);
}

EFI_STATUS EFIAPI PeiFfsGetFileInfo(EFI_PEI_FILE_HANDLE FileHandle, EFI_FV_FILE_INFO *FileInfo) {
  // Null arguments skip the lookup and share the null-volume exit below, so one test covers bad
  // pointers, unknown files and unserved volumes.
  CORE_FV_ENTRY *Fv = FileHandle == nullptr || FileInfo == nullptr ? nullptr : ServedVolumeOfFile(FileHandle);
  if (Fv == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Fv->VolumePpi->GetFileInfo(Fv->VolumePpi, FileHandle, FileInfo);
}

EFI_STATUS EFIAPI PeiFfsGetFileInfo2(EFI_PEI_FILE_HANDLE FileHandle, EFI_FV_FILE_INFO2 *FileInfo) {
  CORE_FV_ENTRY *Fv = FileHandle == nullptr || FileInfo == nullptr ? nullptr : ServedVolumeOfFile(FileHandle);
  if (Fv == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Must come before the call below, since a PPI that fails this test may not have a GetFileInfo2
  // member to call.
  if (!PpiHasSectionInstances(Fv->VolumePpi)) {
    return EFI_UNSUPPORTED;
  }
  return Fv->VolumePpi->GetFileInfo2(Fv->VolumePpi, FileHandle, FileInfo);
}

EFI_STATUS EFIAPI PeiFfsGetVolumeInfo(EFI_PEI_FV_HANDLE VolumeHandle, EFI_FV_INFO *VolumeInfo) {
  if (VolumeHandle == nullptr || VolumeInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CORE_FV_ENTRY *Fv = FindCoreFvByHandle(CurrentFoundation(), VolumeHandle);
  if (Fv == nullptr || Fv->VolumePpi == nullptr) {
    // An unserved volume is EFI_INVALID_PARAMETER here, while the two file searches report the
    // same state as EFI_NOT_FOUND.
    return EFI_INVALID_PARAMETER;
  }
  return Fv->VolumePpi->GetVolumeInfo(Fv->VolumePpi, VolumeHandle, VolumeInfo);
}

EFI_STATUS EFIAPI PeiFfsFindSectionData(const EFI_PEI_SERVICES **PeiServices, EFI_SECTION_TYPE SectionType,
                                        EFI_PEI_FILE_HANDLE FileHandle, VOID **SectionData) {
  CORE_FV_ENTRY *Fv = FindCoreFvByFileHandle(FoundationFromServices(PeiServices), FileHandle);
  if (Fv == nullptr || Fv->VolumePpi == nullptr) {
    return EFI_NOT_FOUND;
  }
  return Fv->VolumePpi->FindSectionByType(Fv->VolumePpi, SectionType, FileHandle, SectionData);
}

EFI_STATUS EFIAPI PeiFfsFindSectionData3(const EFI_PEI_SERVICES **PeiServices, EFI_SECTION_TYPE SectionType,
                                         UINTN SectionInstance, EFI_PEI_FILE_HANDLE FileHandle, VOID **SectionData,
                                         UINT32 *AuthenticationStatus) {
  CORE_FV_ENTRY *Fv = FindCoreFvByFileHandle(FoundationFromServices(PeiServices), FileHandle);
  if (Fv == nullptr || Fv->VolumePpi == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The test applies even to SectionInstance 0; there is no fallback to FindSectionByType.
  if (!PpiHasSectionInstances(Fv->VolumePpi)) {
    return EFI_UNSUPPORTED;
  }
  return Fv->VolumePpi->FindSectionByType2(Fv->VolumePpi, SectionType, SectionInstance, FileHandle, SectionData,
                                           AuthenticationStatus);
}
