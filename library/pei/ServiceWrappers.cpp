// Thin wrappers: load the services pointer and call the member.
#include "library/pei/PeiLib.h"

extern "C" {

// Forwards calls to the PEI services table. Each wrapper fetches the table pointer through
// LoadPeiServicesPointer, passes that same pointer as the member's first argument and returns the
// member's status unchanged. Nothing is cached here, so a pointer stored later by
// StorePeiServicesPointer takes effect on the next call, and one must be stored before the first.
EFI_STATUS PeiServicesInstallPpi(const EFI_PEI_PPI_DESCRIPTOR *PpiList) {
  const EFI_PEI_SERVICES **Services = LoadPeiServicesPointer();
  return (*Services)->InstallPpi(Services, PpiList);
}

EFI_STATUS PeiServicesReInstallPpi(const EFI_PEI_PPI_DESCRIPTOR *OldPpi, const EFI_PEI_PPI_DESCRIPTOR *NewPpi) {
  const EFI_PEI_SERVICES **Services = LoadPeiServicesPointer();
  return (*Services)->ReInstallPpi(Services, OldPpi, NewPpi);
}

EFI_STATUS PeiServicesLocatePpi(const EFI_GUID *Guid, UINTN Instance, EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor,
                                VOID **Ppi) {
  const EFI_PEI_SERVICES **Services = LoadPeiServicesPointer();
  return (*Services)->LocatePpi(Services, Guid, Instance, PpiDescriptor, Ppi);
}

EFI_STATUS PeiServicesNotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList) {
  const EFI_PEI_SERVICES **Services = LoadPeiServicesPointer();
  return (*Services)->NotifyPpi(Services, NotifyList);
}

EFI_STATUS PeiServicesAllocatePages(EFI_MEMORY_TYPE MemoryType, UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory) {
  const EFI_PEI_SERVICES **Services = LoadPeiServicesPointer();
  return (*Services)->AllocatePages(Services, MemoryType, Pages, Memory);
}

// HobPoolAllocate is built on this call and turns its status into a null pointer.
EFI_STATUS PeiServicesAllocatePool(UINTN Size, VOID **Buffer) {
  const EFI_PEI_SERVICES **Services = LoadPeiServicesPointer();
  return (*Services)->AllocatePool(Services, Size, Buffer);
}

// The section type is fixed to EFI_SECTION_RAW, so sections of other types are not asked for.
EFI_STATUS FindRawSectionInFile(EFI_PEI_FILE_HANDLE FileHandle, VOID **SectionData) {
  const EFI_PEI_SERVICES **Services = LoadPeiServicesPointer();
  return (*Services)->FfsFindSectionData(Services, EFI_SECTION_RAW, FileHandle, SectionData);
}

}  // extern "C"
