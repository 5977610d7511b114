// PEI support library, linked by every PEI module.
//
// The services table is found through the eight bytes below the IDT base (the foundation stores
// the address of its services-table pointer there); the wrappers below load it and call the
// member. HOB helpers walk and extend the HOB list. PEI pool is memory-pool HOBs from the
// services' AllocatePool, never freed: HobPoolAllocate and its two helpers below take it
// directly, and the base library's PoolAllocate* (library/memory) reach the same service through
// the pool seam in PEI images.
//
//   EFI_PEI_SERVICES **Services = (EFI_PEI_SERVICES **)LoadPeiServicesPointer ();
//   VOID *Data = AddGuidHob (&gMyGuid, sizeof (MY_RECORD));
//   for (EFI_PEI_HOB_POINTERS Hob = {FirstHobOfType (EFI_HOB_TYPE_FV)}; Hob.Raw != NULL;
//        Hob.Raw = NextHobOfType (EFI_HOB_TYPE_FV, Hob.Raw + Hob.Header->HobLength)) { ... }
#pragma once

#include "Pi/PiPeiCis.h"

#pragma pack(push, 1)
struct IA32_DESCRIPTOR {
  UINT16 Limit;
  UINTN Base;
};
#pragma pack(pop)
static_assert(sizeof(IA32_DESCRIPTOR) == 10, "descriptor-table register");

typedef VOID(EFIAPI *SWITCH_STACK_ENTRY_POINT)(VOID *Context1, VOID *Context2);

extern "C" {
// Processor primitives (simulated in the host build: the IDT register is a variable there).
VOID ReadIdtr(IA32_DESCRIPTOR *Descriptor);
VOID WriteIdtr(const IA32_DESCRIPTOR *Descriptor);
[[noreturn]] VOID EFIAPI SwitchStackWorker(SWITCH_STACK_ENTRY_POINT EntryPoint, VOID *Context1, VOID *Context2,
                                           VOID *NewStack);

// Services-table pointer.
VOID StorePeiServicesPointer(const EFI_PEI_SERVICES **PeiServicesPointer);
const EFI_PEI_SERVICES **LoadPeiServicesPointer();

// Service wrappers.
EFI_STATUS PeiServicesInstallPpi(const EFI_PEI_PPI_DESCRIPTOR *PpiList);
EFI_STATUS PeiServicesReInstallPpi(const EFI_PEI_PPI_DESCRIPTOR *OldPpi, const EFI_PEI_PPI_DESCRIPTOR *NewPpi);
EFI_STATUS PeiServicesLocatePpi(const EFI_GUID *Guid, UINTN Instance, EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor,
                                VOID **Ppi);
EFI_STATUS PeiServicesNotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList);
EFI_STATUS PeiServicesAllocatePages(EFI_MEMORY_TYPE MemoryType, UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory);
EFI_STATUS PeiServicesAllocatePool(UINTN Size, VOID **Buffer);
EFI_STATUS FindRawSectionInFile(EFI_PEI_FILE_HANDLE FileHandle, VOID **SectionData);

// HOBs.
VOID *HobListFromServices();
VOID *NextHobOfType(UINT16 Type, const VOID *HobStart);
VOID *FirstHobOfType(UINT16 Type);
VOID *CreateHobChecked(UINT16 Type, UINT16 Length);
VOID *AddGuidHob(const EFI_GUID *Guid, UINTN DataLength);
VOID AddMemoryAllocationHob(EFI_MEMORY_TYPE MemoryType, EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length);

// PEI pool (never freed).
VOID *HobPoolAllocate(UINTN Size);
VOID *AllocateZeroedPool(UINTN Size);
EFI_GUID *AllocateGuidCopy(const EFI_GUID *Guid);

// Status codes. The caller id is the module's file name (gPeiModuleCallerId, defined by each module).
EFI_STATUS SendStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, const EFI_GUID *CallerId,
                          const EFI_STATUS_CODE_DATA *Data);
EFI_STATUS ReportStatusCodeIfEnabled(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value);
EFI_STATUS ReportStatusCodeWithData(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, const VOID *Data8);
EFI_STATUS ReportProgressWithData(EFI_STATUS_CODE_VALUE Value, const VOID *Data8);
BOOLEAN StatusCodeProgressEnabled();
BOOLEAN StatusCodeErrorEnabled();
BOOLEAN StatusCodeDebugEnabled();
extern const EFI_GUID gPeiModuleCallerId;

// FV-info announcements. Kind2 selects the FV-info2 PPI.
VOID PublishFvInfoPpi(BOOLEAN Kind2, const EFI_GUID *FvFormat, const VOID *FvInfo, UINT32 FvInfoSize,
                      const EFI_GUID *ParentFvName, const EFI_GUID *ParentFileName, UINT32 AuthenticationStatus);

// Base helpers.
[[noreturn]] VOID DeadLoop();
[[noreturn]] VOID SwitchStack(SWITCH_STACK_ENTRY_POINT EntryPoint, VOID *Context1, VOID *Context2, VOID *NewStack);
UINT8 CalculateByteSum(const VOID *Buffer, UINTN Length);
UINT64 ShiftLeft64(UINT64 Value, UINTN Count);
VOID EFIAPI CopyMemNonEmpty(VOID *Destination, VOID *Source, UINTN Length);
VOID EFIAPI SetMemService(VOID *Buffer, UINTN Size, UINT8 Value);
// Machine type of the image at Image (0 when it is neither PE nor TE). Size bounds the reads.
UINT16 PeCoffLoaderGetMachineType(const VOID *Image, UINTN Size);
}
