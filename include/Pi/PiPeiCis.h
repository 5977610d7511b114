// PEI phase interfaces (PI layouts): the PEI services table, PPI and notify descriptors, the SEC
// hand-off record, the file and volume information records, and status-code values.
#pragma once

// The interface tables keep their parameter lists wrapped under each member (clang-format 14
// would move them onto a line of their own).
// clang-format off

#include "Pi/PiFirmwareFile.h"
#include "Pi/PiFirmwareVolume.h"
#include "Pi/PiHob.h"
#include "Uefi/UefiTables.h"

// Sets the binary contract between the PEI foundation and the modules it runs. Control enters
// through the core entry point, which receives the SEC hand-off record and a PPI list; a module
// then gets its file handle and a pointer to the services table pointer. Through that table
// modules publish and find interfaces by GUID, build HOBs, allocate memory, walk volumes and
// report status. The static asserts pin the 64-bit layouts, so member order, widths and padding
// are all part of the contract.
typedef VOID *EFI_PEI_FV_HANDLE;
typedef VOID *EFI_PEI_FILE_HANDLE;

struct EFI_PEI_SERVICES;
struct EFI_PEI_CPU_IO_PPI;
struct EFI_PEI_PCI_CFG2_PPI;
struct EFI_PEI_NOTIFY_DESCRIPTOR;

// Descriptor flags.
#define EFI_PEI_PPI_DESCRIPTOR_PIC 0x00000001
#define EFI_PEI_PPI_DESCRIPTOR_PPI 0x00000010
#define EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK 0x00000020
#define EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH 0x00000040
// Mask over both notify kinds, 0x20 | 0x40, so one test tells a notify entry from a PPI entry.
#define EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES 0x00000060
// Lists carry no count, so this bit alone ends a walk. The entry that holds it is still a real
// entry: a list of one PPI has Flags 0x80000010. Without the bit a walk runs past the array.
#define EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST 0x80000000

struct EFI_PEI_PPI_DESCRIPTOR {
  UINTN Flags;
  const EFI_GUID *Guid;
  VOID *Ppi;
};
static_assert(sizeof(EFI_PEI_PPI_DESCRIPTOR) == 24, "PPI descriptor");

typedef EFI_STATUS(EFIAPI *EFI_PEIM_NOTIFY_ENTRY_POINT)(EFI_PEI_SERVICES **PeiServices,
                                                        EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, VOID *Ppi);

// Same shape as the PPI descriptor, with Flags first and a function pointer in place of the
// interface pointer. Code can therefore read Flags before it knows which kind of entry it holds,
// and both kinds advance by 24 bytes.
struct EFI_PEI_NOTIFY_DESCRIPTOR {
  UINTN Flags;
  const EFI_GUID *Guid;
  EFI_PEIM_NOTIFY_ENTRY_POINT Notify;
};
static_assert(sizeof(EFI_PEI_NOTIFY_DESCRIPTOR) == 24, "notify descriptor");

typedef EFI_STATUS(EFIAPI *EFI_PEIM_ENTRY_POINT2)(EFI_PEI_FILE_HANDLE FileHandle,
                                                  const EFI_PEI_SERVICES **PeiServices);

// What SEC hands to the PEI foundation.
struct EFI_SEC_PEI_HAND_OFF {
  // Two bytes followed by six of padding, which puts the first pointer at 0x08. The other eight
  // members take eight bytes each, giving 9 * 8 = 0x48.
  UINT16 DataSize;
  VOID *BootFirmwareVolumeBase;
  UINTN BootFirmwareVolumeSize;
  VOID *TemporaryRamBase;
  UINTN TemporaryRamSize;
  VOID *PeiTemporaryRamBase;
  UINTN PeiTemporaryRamSize;
  VOID *StackBase;
  UINTN StackSize;
};
static_assert(sizeof(EFI_SEC_PEI_HAND_OFF) == 0x48, "SEC hand-off");
static_assert(offsetof(EFI_SEC_PEI_HAND_OFF, BootFirmwareVolumeBase) == 0x08, "SEC hand-off");
static_assert(offsetof(EFI_SEC_PEI_HAND_OFF, PeiTemporaryRamBase) == 0x28, "SEC hand-off");
static_assert(offsetof(EFI_SEC_PEI_HAND_OFF, StackSize) == 0x40, "SEC hand-off");

typedef void(EFIAPI *EFI_PEI_CORE_ENTRY_POINT)(const EFI_SEC_PEI_HAND_OFF *SecCoreData,
                                               const EFI_PEI_PPI_DESCRIPTOR *PpiList);

typedef UINT32 EFI_FV_FILE_ATTRIBUTES;
// A five-bit field rather than a flag: it holds the exponent of the alignment, so 4 means 2^4 = 16
// bytes. Mask it out before use, because the flags above it share the word.
#define EFI_FV_FILE_ATTRIB_ALIGNMENT 0x0000001F
#define EFI_FV_FILE_ATTRIB_FIXED 0x00000100
#define EFI_FV_FILE_ATTRIB_MEMORY_MAPPED 0x00000200

struct EFI_FV_FILE_INFO {
  EFI_GUID FileName;
  EFI_FV_FILETYPE FileType;
  EFI_FV_FILE_ATTRIBUTES FileAttributes;
  VOID *Buffer;
  UINT32 BufferSize;
};
static_assert(sizeof(EFI_FV_FILE_INFO) == 40, "file info");

// The added status fills what is tail padding in EFI_FV_FILE_INFO (offset 36), so both records are
// 40 bytes and the size asserts cannot tell them apart. Only the member list shows which one a
// service fills.
struct EFI_FV_FILE_INFO2 {
  EFI_GUID FileName;
  EFI_FV_FILETYPE FileType;
  EFI_FV_FILE_ATTRIBUTES FileAttributes;
  VOID *Buffer;
  UINT32 BufferSize;
  UINT32 AuthenticationStatus;
};
static_assert(sizeof(EFI_FV_FILE_INFO2) == 40, "file info 2");

// The 4-byte attributes and two 16-byte GUIDs end at 36; four bytes of padding then align FvStart
// at 40.
struct EFI_FV_INFO {
  EFI_FVB_ATTRIBUTES_2 FvAttributes;
  EFI_GUID FvFormat;
  EFI_GUID FvName;
  VOID *FvStart;
  UINT64 FvSize;
};
static_assert(sizeof(EFI_FV_INFO) == 56, "volume info");

// Authentication status bits of sections and files.
#define EFI_AUTH_STATUS_PLATFORM_OVERRIDE 0x01
// These bits combine: 0x06 is a signed image that was not tested, 0x0A a signed image whose test
// failed. The signed bit alone says nothing about a missing or failed test unless the two bits
// below are checked too.
#define EFI_AUTH_STATUS_IMAGE_SIGNED 0x02
#define EFI_AUTH_STATUS_NOT_TESTED 0x04
#define EFI_AUTH_STATUS_TEST_FAILED 0x08

// Status codes.
typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;
// The low byte holds the kind of code and the top bits its severity, so a major error is
// 0x80000002. Apply this mask before comparing with the kinds below.
#define EFI_STATUS_CODE_TYPE_MASK 0x000000FF
#define EFI_PROGRESS_CODE 0x00000001
#define EFI_ERROR_CODE 0x00000002
#define EFI_DEBUG_CODE 0x00000003
#define EFI_ERROR_MINOR 0x40000000
#define EFI_ERROR_MAJOR 0x80000000
// Contains the EFI_ERROR_MAJOR bit, so testing that bit alone also matches unrecovered errors;
// compare the whole severity to separate them.
#define EFI_ERROR_UNRECOVERED 0x90000000

// Progress and error codes of the PEI foundation.
#define EFI_SW_PC_INIT 0x03020000
#define EFI_SW_PC_INIT_BEGIN 0x03020002
#define EFI_SW_PC_INIT_END 0x03020003
#define EFI_SW_PEI_CORE_EC_RESET_NOT_AVAILABLE 0x03021000
#define EFI_SW_PEI_CORE_EC_DXEIPL_NOT_FOUND 0x03021001

// Header of the optional data passed with a status code. Size counts only the bytes after the
// header, and the payload starts HeaderSize bytes from the record, 20 for this layout.
struct EFI_STATUS_CODE_DATA {
  UINT16 HeaderSize;
  UINT16 Size;
  EFI_GUID Type;
};
static_assert(sizeof(EFI_STATUS_CODE_DATA) == 20, "status code data");

inline constexpr EFI_GUID gEfiStatusCodeSpecificDataGuid = {
    0x335984BD, 0xE805, 0x409A, {0xB8, 0xF8, 0xD2, 0x7E, 0xCE, 0x5F, 0xF7, 0xA6}};
inline constexpr EFI_GUID gEfiHobMemoryAllocStackGuid = {
    0x4ED4BF27, 0x4092, 0x42E9, {0x80, 0x7D, 0x52, 0x7B, 0x1D, 0x00, 0xC9, 0xBD}};

// The string reads in order only when the number is stored little-endian: its lowest byte, 0x50,
// is 'P'.
#define PEI_SERVICES_SIGNATURE 0x5652455320494550ULL  // "PEI SERV"
// Major revision in the high 16 bits (1), minor in the low 16 (0x3C, 60 decimal).
#define PEI_SERVICES_REVISION 0x0001003C

// Callers pass the address of the table pointer, which lets the foundation redirect that pointer
// to another copy of the table. Members are found by offset, so inserting or reordering one breaks
// separately built modules even where the code still compiles.
struct EFI_PEI_SERVICES {
  EFI_TABLE_HEADER Hdr;
  EFI_STATUS(EFIAPI *InstallPpi)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_PPI_DESCRIPTOR *PpiList);
  EFI_STATUS(EFIAPI *ReInstallPpi)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_PPI_DESCRIPTOR *OldPpi,
                                   const EFI_PEI_PPI_DESCRIPTOR *NewPpi);
  // Instance counts from 0 among PPIs with the same GUID, so a caller can step through duplicates
  // by raising it until the lookup fails.
  EFI_STATUS(EFIAPI *LocatePpi)(const EFI_PEI_SERVICES **PeiServices, const EFI_GUID *Guid, UINTN Instance,
                                EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor, VOID **Ppi);
  EFI_STATUS(EFIAPI *NotifyPpi)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList);
  EFI_STATUS(EFIAPI *GetBootMode)(const EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE *BootMode);
  EFI_STATUS(EFIAPI *SetBootMode)(const EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE BootMode);
  EFI_STATUS(EFIAPI *GetHobList)(const EFI_PEI_SERVICES **PeiServices, VOID **HobList);
  EFI_STATUS(EFIAPI *CreateHob)(const EFI_PEI_SERVICES **PeiServices, UINT16 Type, UINT16 Length, VOID **Hob);
  EFI_STATUS(EFIAPI *FfsFindNextVolume)(const EFI_PEI_SERVICES **PeiServices, UINTN Instance,
                                        EFI_PEI_FV_HANDLE *VolumeHandle);
  // FileHandle is both input and output: a null handle starts the search, and the handle returned
  // last continues it.
  EFI_STATUS(EFIAPI *FfsFindNextFile)(const EFI_PEI_SERVICES **PeiServices, EFI_FV_FILETYPE SearchType,
                                      EFI_PEI_FV_HANDLE VolumeHandle, EFI_PEI_FILE_HANDLE *FileHandle);
  EFI_STATUS(EFIAPI *FfsFindSectionData)(const EFI_PEI_SERVICES **PeiServices, EFI_SECTION_TYPE SectionType,
                                         EFI_PEI_FILE_HANDLE FileHandle, VOID **SectionData);
  EFI_STATUS(EFIAPI *InstallPeiMemory)(const EFI_PEI_SERVICES **PeiServices, EFI_PHYSICAL_ADDRESS MemoryBegin,
                                       UINT64 MemoryLength);
  EFI_STATUS(EFIAPI *AllocatePages)(const EFI_PEI_SERVICES **PeiServices, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                    EFI_PHYSICAL_ADDRESS *Memory);
  // The table has no service that releases pool; FreePages at the end takes a page address and a
  // page count.
  EFI_STATUS(EFIAPI *AllocatePool)(const EFI_PEI_SERVICES **PeiServices, UINTN Size, VOID **Buffer);
  VOID(EFIAPI *CopyMem)(VOID *Destination, VOID *Source, UINTN Length);
  VOID(EFIAPI *SetMem)(VOID *Buffer, UINTN Size, UINT8 Value);
  EFI_STATUS(EFIAPI *ReportStatusCode)(const EFI_PEI_SERVICES **PeiServices, EFI_STATUS_CODE_TYPE Type,
                                       EFI_STATUS_CODE_VALUE Value, UINT32 Instance, const EFI_GUID *CallerId,
                                       const EFI_STATUS_CODE_DATA *Data);
  EFI_STATUS(EFIAPI *ResetSystem)(const EFI_PEI_SERVICES **PeiServices);
  // Two data pointers sit among the function pointers. Each takes one slot, so the offsets of
  // later members depend on them.
  EFI_PEI_CPU_IO_PPI *CpuIo;
  EFI_PEI_PCI_CFG2_PPI *PciCfg;
  // Unlike most services above, this one and several later ones take no PeiServices argument, so
  // check each signature before calling.
  EFI_STATUS(EFIAPI *FfsFindFileByName)(const EFI_GUID *FileName, EFI_PEI_FV_HANDLE VolumeHandle,
                                        EFI_PEI_FILE_HANDLE *FileHandle);
  EFI_STATUS(EFIAPI *FfsGetFileInfo)(EFI_PEI_FILE_HANDLE FileHandle, EFI_FV_FILE_INFO *FileInfo);
  EFI_STATUS(EFIAPI *FfsGetVolumeInfo)(EFI_PEI_FV_HANDLE VolumeHandle, EFI_FV_INFO *VolumeInfo);
  EFI_STATUS(EFIAPI *RegisterForShadow)(EFI_PEI_FILE_HANDLE FileHandle);
  EFI_STATUS(EFIAPI *FindSectionData3)(const EFI_PEI_SERVICES **PeiServices, EFI_SECTION_TYPE SectionType,
                                       UINTN SectionInstance, EFI_PEI_FILE_HANDLE FileHandle, VOID **SectionData,
                                       UINT32 *AuthenticationStatus);
  EFI_STATUS(EFIAPI *FfsGetFileInfo2)(EFI_PEI_FILE_HANDLE FileHandle, EFI_FV_FILE_INFO2 *FileInfo);
  VOID(EFIAPI *ResetSystem2)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData);
  EFI_STATUS(EFIAPI *FreePages)(const EFI_PEI_SERVICES **PeiServices, EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
};
static_assert(sizeof(EFI_PEI_SERVICES) == 248, "PEI services table");
static_assert(offsetof(EFI_PEI_SERVICES, CpuIo) == 24 + 18 * 8, "PEI services table");
// FreePages is slot 27 counting from 0, at 24 + 216 = 240; its eight bytes end the table at 248.
static_assert(offsetof(EFI_PEI_SERVICES, FreePages) == 24 + 27 * 8, "PEI services table");
// clang-format on
