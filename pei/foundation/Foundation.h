// EarlyFoundation's private record and the functions its parts share.
//
// The record lives on the stack of FoundationMain; every service finds it from its PeiServices
// argument (the address of the record's ServicesPointer field) or, for the members that get no
// such argument, through the services pointer below the IDT.
#pragma once

#include "Pi/PiPeiCis.h"
#include "Ppi/FirmwareVolume.h"
#include "Ppi/Security2.h"

#define FOUNDATION_SIGNATURE SIGNATURE_32('E', 'F', 'n', 'd')
#define FV_PPI_INSTANCE_SIGNATURE SIGNATURE_32('P', 'F', 'W', 'V')

// PEI module states.
#define PEIM_STATE_NOT_DISPATCHED 0
#define PEIM_STATE_DISPATCHED 1
#define PEIM_STATE_REGISTER_FOR_SHADOW 2
#define PEIM_STATE_SHADOWED 3

// Growth steps of the PPI database and the volume tables (GrowTable.h).
#define PPI_LIST_STEP 64
#define CALLBACK_NOTIFY_LIST_STEP 32
#define DISPATCH_NOTIFY_LIST_STEP 8
#define FV_TABLE_STEP 8
#define WAITING_FORMAT_FV_STEP 8
#define TEMP_FILE_STEP 32
#define SECTION_CACHE_SLOTS 16

struct PPI_LIST {
  UINTN Count;
  UINTN Capacity;
  UINTN NotifiedCount;
  EFI_PEI_PPI_DESCRIPTOR **Entries;
};

struct CALLBACK_NOTIFY_LIST {
  UINTN Count;
  UINTN Capacity;
  EFI_PEI_NOTIFY_DESCRIPTOR **Entries;
};

struct DISPATCH_NOTIFY_LIST {
  UINTN Count;
  UINTN Capacity;
  UINTN NotifiedCount;
  EFI_PEI_NOTIFY_DESCRIPTOR **Entries;
};

struct PPI_DATABASE {
  PPI_LIST Ppis;
  CALLBACK_NOTIFY_LIST CallbackNotifies;
  DISPATCH_NOTIFY_LIST DispatchNotifies;
};

struct CORE_FV_ENTRY {
  EFI_FIRMWARE_VOLUME_HEADER *VolumeHeader;
  EFI_PEI_FIRMWARE_VOLUME_PPI *VolumePpi;
  EFI_PEI_FV_HANDLE FvHandle;
  UINTN PeimCount;
  UINT8 *PeimState;
  EFI_PEI_FILE_HANDLE *FvFileHandles;
  BOOLEAN Scanned;
  UINT32 AuthenticationStatus;
  // Kept per volume, so a volume revisited in a later pass keeps its own a-priori part.
  UINTN AprioriLength;
};

struct WAITING_FORMAT_FV {
  EFI_GUID FvFormat;
  VOID *FvInfo;
  UINT32 FvInfoSize;
  UINT32 AuthenticationStatus;
  EFI_PEI_NOTIFY_DESCRIPTOR NotifyDescriptor;
};

struct SECTION_CACHE {
  const VOID *Section[SECTION_CACHE_SLOTS];
  // The section's length at the time it was extracted: a section rewritten at the same address
  // with another size does not hit a stale slot.
  UINT32 SectionLength[SECTION_CACHE_SLOTS];
  VOID *Data[SECTION_CACHE_SLOTS];
  UINTN DataSize[SECTION_CACHE_SLOTS];
  UINT32 AuthenticationStatus[SECTION_CACHE_SLOTS];
  UINTN Count;
  UINTN NextIndex;
};

struct MIGRATION_RANGE {
  UINT64 Base;
  UINT64 Size;
  UINTN Shift;
  BOOLEAN ShiftUp;
};

struct FOUNDATION_INSTANCE;
typedef VOID(EFIAPI *FOUNDATION_MAIN)(const EFI_SEC_PEI_HAND_OFF *SecCoreData, const EFI_PEI_PPI_DESCRIPTOR *PpiList,
                                      FOUNDATION_INSTANCE *Previous);

struct FOUNDATION_INSTANCE {
  UINT64 Signature;
  const EFI_PEI_SERVICES *ServicesPointer;
  PPI_DATABASE PpiDatabase;
  UINTN FvTableCount;
  UINTN FvTableCapacity;
  CORE_FV_ENTRY *Fv;
  WAITING_FORMAT_FV *WaitingFormatFvs;
  UINTN WaitingFormatFvCapacity;
  UINTN WaitingFormatFvCount;
  EFI_PEI_FILE_HANDLE *CurrentOrder;
  UINTN AprioriLength;
  UINTN CurrentFvIndex;
  UINTN CurrentFileIndex;
  EFI_PEI_FILE_HANDLE RunningFile;
  BOOLEAN ModuleWaiting;
  BOOLEAN ModuleRanThisPass;
  BOOLEAN DispatcherReentered;
  EFI_HOB_HANDOFF_INFO_TABLE *HobList;
  BOOLEAN MemoryPending;
  BOOLEAN PeiMemoryInstalled;
  EFI_PEI_CPU_IO_PPI **CpuIoSlot;
  EFI_PEI_SECURITY2_PPI *SecurityPpi;
  EFI_PEI_SERVICES ServiceTable;
  EFI_PEI_PPI_DESCRIPTOR *LoadFileDescriptor;
  UINT64 PhysicalMemoryBegin;
  UINT64 PhysicalMemorySize;
  UINT64 FreePhysicalMemoryTop;
  UINTN HeapShift;
  BOOLEAN HeapShiftUp;
  UINTN StackShift;
  BOOLEAN StackShiftUp;
  MIGRATION_RANGE MemoryPages;
  FOUNDATION_MAIN MemoryCopyEntry;
  SECTION_CACHE SectionCache;
  UINTN TempFileCapacity;
  EFI_PEI_FILE_HANDLE *TempFileHandles;
  EFI_GUID *TempFileGuid;
  MIGRATION_RANGE Holes[3];
  // Ranges of the moved temporary RAM, kept for pointer conversion after the switch.
  UINT64 OldHeapBase;
  UINT64 OldHeapSize;
  UINT64 OldStackBase;
  UINT64 OldStackSize;
};

struct FIRMWARE_VOLUME_PPI_INSTANCE {
  UINTN Signature;
  BOOLEAN IsFfs3;
  EFI_PEI_FIRMWARE_VOLUME_PPI Ppi;
};

extern "C" {
// Entry points of the record's three lives.
VOID EFIAPI FoundationMain(const EFI_SEC_PEI_HAND_OFF *SecCoreData, const EFI_PEI_PPI_DESCRIPTOR *PpiList,
                           FOUNDATION_INSTANCE *Previous);
VOID EFIAPI FoundationMainAfterSwitch(VOID *SecCoreData, VOID *Record);
}

// Services table and record.
FOUNDATION_INSTANCE *FoundationFromServices(const EFI_PEI_SERVICES **PeiServices);
FOUNDATION_INSTANCE *CurrentFoundation();
const EFI_PEI_SERVICES **ServicesOf(FOUNDATION_INSTANCE *Record);
VOID InitServiceTable(FOUNDATION_INSTANCE *Record);
// First-entry steps 1-8 of the foundation (everything before the dispatcher), used by the entry
// and by tests. Returns FALSE when a fatal step failed.
BOOLEAN FoundationFirstEntry(FOUNDATION_INSTANCE *Record, const EFI_SEC_PEI_HAND_OFF *SecCoreData,
                             const EFI_PEI_PPI_DESCRIPTOR *PpiList);
VOID BuildHandoffHob(FOUNDATION_INSTANCE *Record, const EFI_SEC_PEI_HAND_OFF *SecCoreData);
EFI_STATUS InstallSecHobData(FOUNDATION_INSTANCE *Record);
EFI_BOOT_MODE CurrentBootMode(FOUNDATION_INSTANCE *Record);
EFI_STATUS EFIAPI PeiGetBootMode(const EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE *BootMode);
EFI_STATUS EFIAPI PeiSetBootMode(const EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE BootMode);
EFI_STATUS EFIAPI PeiGetHobList(const EFI_PEI_SERVICES **PeiServices, VOID **HobList);

// PPI database.
EFI_STATUS AddPpiList(FOUNDATION_INSTANCE *Record, const EFI_PEI_PPI_DESCRIPTOR *PpiList, BOOLEAN Single);
EFI_STATUS RegisterPpiNotifyList(FOUNDATION_INSTANCE *Record, const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList,
                                 BOOLEAN Single);
EFI_STATUS EFIAPI PeiInstallPpi(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_PPI_DESCRIPTOR *PpiList);
EFI_STATUS EFIAPI PeiReInstallPpi(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_PPI_DESCRIPTOR *OldPpi,
                                  const EFI_PEI_PPI_DESCRIPTOR *NewPpi);
EFI_STATUS EFIAPI PeiLocatePpi(const EFI_PEI_SERVICES **PeiServices, const EFI_GUID *Guid, UINTN Instance,
                               EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor, VOID **Ppi);
EFI_STATUS EFIAPI PeiNotifyPpi(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList);
EFI_STATUS LocatePpiOf(FOUNDATION_INSTANCE *Record, const EFI_GUID *Guid, UINTN Instance,
                       EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor, VOID **Ppi);
VOID DispatchPendingNotifies(FOUNDATION_INSTANCE *Record);

// Volumes, files and sections.
extern FIRMWARE_VOLUME_PPI_INSTANCE mFvPpiFfs2;
extern FIRMWARE_VOLUME_PPI_INSTANCE mFvPpiFfs3;
extern EFI_PEI_PPI_DESCRIPTOR mFvPpiFfs2Descriptor;
extern EFI_PEI_PPI_DESCRIPTOR mFvPpiFfs3Descriptor;
extern EFI_PEI_NOTIFY_DESCRIPTOR mFvInfoNotifyList[2];
BOOLEAN VolumeHeaderValid(const EFI_FIRMWARE_VOLUME_HEADER *Volume, UINT64 AvailableSize);
EFI_STATUS SearchFfsFile(EFI_PEI_FILE_HANDLE *FileHandle, EFI_FV_FILETYPE SearchType, const EFI_GUID *Name,
                         const EFI_FIRMWARE_VOLUME_HEADER *Volume);
EFI_STATUS SearchSectionTree(FOUNDATION_INSTANCE *Record, EFI_SECTION_TYPE Type, UINTN *Remaining, const UINT8 *Area,
                             UINTN AreaSize, VOID **Data, UINTN *DataSize, UINT32 *AuthenticationStatus,
                             BOOLEAN IsFfs3);
// The data of the Instance-th section of Type in the file, with its size.
EFI_STATUS FindFileSection(FOUNDATION_INSTANCE *Record, EFI_SECTION_TYPE Type, UINTN Instance,
                           EFI_PEI_FILE_HANDLE FileHandle, VOID **Data, UINTN *DataSize, UINT32 *AuthenticationStatus);
CORE_FV_ENTRY *FindCoreFvByHandle(FOUNDATION_INSTANCE *Record, EFI_PEI_FV_HANDLE Handle);
CORE_FV_ENTRY *FindCoreFvByFileHandle(FOUNDATION_INSTANCE *Record, EFI_PEI_FILE_HANDLE FileHandle);
CORE_FV_ENTRY *CoreFvAtIndex(FOUNDATION_INSTANCE *Record, UINTN Index);
EFI_STATUS AddCoreFv(FOUNDATION_INSTANCE *Record, EFI_FIRMWARE_VOLUME_HEADER *Volume, EFI_PEI_FIRMWARE_VOLUME_PPI *Ppi,
                     EFI_PEI_FV_HANDLE Handle, UINT32 AuthenticationStatus);
EFI_STATUS ProcessFvFile(FOUNDATION_INSTANCE *Record, CORE_FV_ENTRY *ParentFv, EFI_PEI_FILE_HANDLE FileHandle);
EFI_STATUS EFIAPI FvInfoNotify(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, VOID *Ppi);
EFI_STATUS EFIAPI PeiFfsFindNextVolume(const EFI_PEI_SERVICES **PeiServices, UINTN Instance,
                                       EFI_PEI_FV_HANDLE *VolumeHandle);
EFI_STATUS EFIAPI PeiFfsFindNextFile(const EFI_PEI_SERVICES **PeiServices, EFI_FV_FILETYPE SearchType,
                                     EFI_PEI_FV_HANDLE VolumeHandle, EFI_PEI_FILE_HANDLE *FileHandle);
EFI_STATUS EFIAPI PeiFfsFindSectionData(const EFI_PEI_SERVICES **PeiServices, EFI_SECTION_TYPE SectionType,
                                        EFI_PEI_FILE_HANDLE FileHandle, VOID **SectionData);
EFI_STATUS EFIAPI PeiFfsFindSectionData3(const EFI_PEI_SERVICES **PeiServices, EFI_SECTION_TYPE SectionType,
                                         UINTN SectionInstance, EFI_PEI_FILE_HANDLE FileHandle, VOID **SectionData,
                                         UINT32 *AuthenticationStatus);
EFI_STATUS EFIAPI PeiFfsFindFileByName(const EFI_GUID *FileName, EFI_PEI_FV_HANDLE VolumeHandle,
                                       EFI_PEI_FILE_HANDLE *FileHandle);
EFI_STATUS EFIAPI PeiFfsGetFileInfo(EFI_PEI_FILE_HANDLE FileHandle, EFI_FV_FILE_INFO *FileInfo);
EFI_STATUS EFIAPI PeiFfsGetFileInfo2(EFI_PEI_FILE_HANDLE FileHandle, EFI_FV_FILE_INFO2 *FileInfo);
EFI_STATUS EFIAPI PeiFfsGetVolumeInfo(EFI_PEI_FV_HANDLE VolumeHandle, EFI_FV_INFO *VolumeInfo);

// Dispatcher.
BOOLEAN EvaluatePeiDepex(FOUNDATION_INSTANCE *Record, const UINT8 *Expression, UINTN Size);
VOID DiscoverPeimsAndOrderWithApriori(FOUNDATION_INSTANCE *Record, CORE_FV_ENTRY *Fv, UINTN FvIndex);
BOOLEAN DepexHolds(FOUNDATION_INSTANCE *Record, EFI_PEI_FILE_HANDLE FileHandle);
VOID RunDispatcher(FOUNDATION_INSTANCE *Record, const EFI_SEC_PEI_HAND_OFF *SecCoreData);
VOID ShadowRegisteredModules(FOUNDATION_INSTANCE *Record);
EFI_STATUS LoadPeimImage(FOUNDATION_INSTANCE *Record, EFI_PEI_FILE_HANDLE FileHandle, UINT8 PeimState,
                         EFI_PHYSICAL_ADDRESS *EntryPoint, UINT32 *AuthenticationState);
EFI_STATUS CheckPeimAuthentication(FOUNDATION_INSTANCE *Record, UINT32 AuthenticationStatus, EFI_PEI_FV_HANDLE FvHandle,
                                   EFI_PEI_FILE_HANDLE FileHandle);
EFI_STATUS EFIAPI PeiRegisterForShadow(EFI_PEI_FILE_HANDLE FileHandle);
EFI_STATUS EFIAPI SecurityPpiNotify(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor,
                                    VOID *Ppi);
extern EFI_PEI_NOTIFY_DESCRIPTOR mSecurityNotifyDescriptor;

// Memory services and the switch.
EFI_STATUS EFIAPI PeiInstallPeiMemory(const EFI_PEI_SERVICES **PeiServices, EFI_PHYSICAL_ADDRESS MemoryBegin,
                                      UINT64 MemoryLength);
EFI_STATUS EFIAPI PeiCreateHob(const EFI_PEI_SERVICES **PeiServices, UINT16 Type, UINT16 Length, VOID **Hob);
EFI_STATUS EFIAPI PeiAllocatePool(const EFI_PEI_SERVICES **PeiServices, UINTN Size, VOID **Buffer);
// Zeroed memory for the foundation's own tables, from its pool (memory-pool HOBs in the heap,
// never freed); NULL when the heap is short.
VOID *AllocateFoundationPool(FOUNDATION_INSTANCE *Record, UINTN Size);
EFI_STATUS EFIAPI PeiAllocatePages(const EFI_PEI_SERVICES **PeiServices, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                   EFI_PHYSICAL_ADDRESS *Memory);
EFI_STATUS EFIAPI PeiFreePages(const EFI_PEI_SERVICES **PeiServices, EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
// Whether the heap has Length free bytes; prints the three shortage lines when not.
BOOLEAN HeapHasRoom(EFI_HOB_HANDOFF_INFO_TABLE *Handoff, UINTN Length, const CHAR8 *FailureFormat);
// Writes the end HOB at EfiEndOfHobList and moves EfiFreeMemoryBottom behind it.
VOID CloseHobList(EFI_HOB_HANDOFF_INFO_TABLE *Handoff);
VOID TrimMemoryAllocationHob(FOUNDATION_INSTANCE *Record, EFI_MEMORY_TYPE NewType, EFI_PHYSICAL_ADDRESS Base,
                             UINT64 Length, EFI_HOB_MEMORY_ALLOCATION *Hob);
VOID SwitchToPermanentMemory(FOUNDATION_INSTANCE *Record, const EFI_SEC_PEI_HAND_OFF *SecCoreData);
UINTN NewStackSizeFor(UINT64 PhysicalMemorySize);
VOID MigrateTemporaryPages(FOUNDATION_INSTANCE *Record, BOOLEAN TemporaryRamCopied);
// Converts a pointer that pointed into moved temporary RAM (pages, heap, stack, holes).
VOID *MigratePointer(FOUNDATION_INSTANCE *Record, const VOID *Pointer);
VOID MigratePpiDescriptor(FOUNDATION_INSTANCE *Record, VOID **Entry);
VOID MigrateRecordAfterSwitch(FOUNDATION_INSTANCE *Record);

// PE/COFF loading.
extern EFI_PEI_PPI_DESCRIPTOR mLoadFileDescriptor;
EFI_STATUS LoadAndRelocatePeim(FOUNDATION_INSTANCE *Record, EFI_PEI_FILE_HANDLE FileHandle,
                               EFI_PHYSICAL_ADDRESS *ImageAddress, UINT64 *ImageSize, EFI_PHYSICAL_ADDRESS *EntryPoint,
                               UINT32 *AuthenticationState);

// CPU I/O, PCI configuration, reset and status codes.
extern EFI_PEI_CPU_IO_PPI mDefaultCpuIoPpi;
extern EFI_PEI_PCI_CFG2_PPI mDefaultPciCfg2Ppi;
EFI_STATUS EFIAPI PeiReportStatusCode(const EFI_PEI_SERVICES **PeiServices, EFI_STATUS_CODE_TYPE Type,
                                      EFI_STATUS_CODE_VALUE Value, UINT32 Instance, const EFI_GUID *CallerId,
                                      const EFI_STATUS_CODE_DATA *Data);
EFI_STATUS EFIAPI PeiResetSystem(const EFI_PEI_SERVICES **PeiServices);
VOID EFIAPI PeiResetSystem2(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData);
