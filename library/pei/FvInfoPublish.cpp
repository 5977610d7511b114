// Announces a firmware volume through a newly built FV-info or FV-info2 PPI.
#include "Ppi/FirmwareVolumeInfo.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

extern "C" VOID PublishFvInfoPpi(BOOLEAN Kind2, const EFI_GUID *FvFormat, const VOID *FvInfo, UINT32 FvInfoSize,
                                 const EFI_GUID *ParentFvName, const EFI_GUID *ParentFileName,
                                 UINT32 AuthenticationStatus) {
  // The info2 record extends the info record by its authentication status.
  UINTN Size = Kind2 ? sizeof(EFI_PEI_FIRMWARE_VOLUME_INFO2_PPI) : sizeof(EFI_PEI_FIRMWARE_VOLUME_INFO_PPI);
  // Typed as the larger info2 record for both kinds, but only Size bytes are allocated. For the
  // plain kind the authentication status lies outside the allocation.
  auto *Ppi = (EFI_PEI_FIRMWARE_VOLUME_INFO2_PPI *)AllocateZeroedPool(Size);
  ASSERT_TEXT(Ppi != nullptr, "FvInfoPpi != ((void *) 0)");
  if (Ppi == nullptr) {
    return;
  }
  if (FvFormat != nullptr) {
    GuidCopy(&Ppi->FvFormat, FvFormat);
  } else {
    GuidCopy(&Ppi->FvFormat, &gEfiFirmwareFileSystem2Guid);
    // With no format given, FvInfo must point at a volume header, because its file system GUID is
    // read here. With an explicit format FvInfo is not dereferenced.
    ASSERT(CompareGuid(&((const EFI_FIRMWARE_VOLUME_HEADER *)FvInfo)->FileSystemGuid, &gEfiFirmwareFileSystem2Guid));
  }
  // The volume is referenced, not copied, so it must stay in place as long as the PPI is used. The
  // parent names are copied, so the caller's GUIDs may be temporary.
  Ppi->FvInfo = (VOID *)FvInfo;
  Ppi->FvInfoSize = FvInfoSize;
  // A parent that is not given stays null, since the pool was zeroed.
  if (ParentFvName != nullptr) {
    Ppi->ParentFvName = AllocateGuidCopy(ParentFvName);
    ASSERT_TEXT(Ppi->ParentFvName != nullptr, "ParentFvNameValue != ((void *) 0)");
  }
  if (ParentFileName != nullptr) {
    Ppi->ParentFileName = AllocateGuidCopy(ParentFileName);
    ASSERT_TEXT(Ppi->ParentFileName != nullptr, "ParentFileNameValue != ((void *) 0)");
  }
  if (Kind2) {
    Ppi->AuthenticationStatus = AuthenticationStatus;
  }
  auto *Descriptor = (EFI_PEI_PPI_DESCRIPTOR *)HobPoolAllocate(sizeof(EFI_PEI_PPI_DESCRIPTOR));
  ASSERT_TEXT(Descriptor != nullptr, "FvInfoPpiDescriptor != ((void *) 0)");
  if (Descriptor == nullptr) {
    return;
  }
  // The list has this one entry, so it also carries the terminating flag. The descriptor comes
  // from pool because PEI keeps its address after the installation.
  Descriptor->Flags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  Descriptor->Guid = Kind2 ? &gEfiPeiFirmwareVolumeInfo2PpiGuid : &gEfiPeiFirmwareVolumeInfoPpiGuid;
  Descriptor->Ppi = Ppi;
  ASSERT_EFI_ERROR(PeiServicesInstallPpi(Descriptor));
}
