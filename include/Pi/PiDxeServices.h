// The PI DXE services table: the global coherency domain (memory and I/O space maps) and the
// DXE dispatcher. Found among the system table's configuration tables under
// gEfiDxeServicesTableGuid (Pi/PiHob.h).
//
//   EFI_DXE_SERVICES *Dxe = NULL;
//   if (!EFI_ERROR (FindConfigurationTable (&gEfiDxeServicesTableGuid, (VOID **)&Dxe)) &&
//       Dxe->Hdr.Signature == DXE_SERVICES_SIGNATURE) {
//     EFI_GCD_MEMORY_SPACE_DESCRIPTOR Descriptor;
//     Status = Dxe->GetMemorySpaceDescriptor (Address, &Descriptor);
//   }
#pragma once

#include "Pi/PiHob.h"
#include "Uefi/UefiTables.h"

// Declares the binary interface through which DXE code reaches the memory map, the I/O map and the
// dispatcher. It holds only types: a caller finds the table, checks its signature and calls
// through the function pointers, and the Get calls hand back the two descriptor records.
// Separately built binaries share these layouts, so enum values, field order and slot order must
// stay as they are. The static_asserts stop the build when a checked offset or size moves.
#define DXE_SERVICES_SIGNATURE SIGNATURE_64('D', 'X', 'E', '_', 'S', 'E', 'R', 'V')
// The major number sits in the high 16 bits and the minor in the low 16, so this is 0x00010046 and
// a plain integer compare orders revisions.
#define DXE_SERVICES_REVISION ((1 << 16) | 70)

// The UINT32 base keeps the type field at 4 bytes in the descriptor. Values count up from 0, so
// inserting a name renumbers those after it; EfiGcdMemoryTypeMaximum, now 7, is a bound and not a
// type.
enum EFI_GCD_MEMORY_TYPE : UINT32 {
  EfiGcdMemoryTypeNonExistent,
  EfiGcdMemoryTypeReserved,
  EfiGcdMemoryTypeSystemMemory,
  EfiGcdMemoryTypeMemoryMappedIo,
  EfiGcdMemoryTypePersistent,
  EfiGcdMemoryTypeMoreReliable,
  EfiGcdMemoryTypeUnaccepted,
  EfiGcdMemoryTypeMaximum
};

enum EFI_GCD_IO_TYPE : UINT32 {
  EfiGcdIoTypeNonExistent,
  EfiGcdIoTypeReserved,
  EfiGcdIoTypeIo,
  EfiGcdIoTypeMaximum
};

// Chooses both the search direction and the meaning of the BaseAddress passed in: ignored for the
// AnySearch modes, an upper limit for the MaxAddress modes, the exact base for
// EfiGcdAllocateAddress.
enum EFI_GCD_ALLOCATE_TYPE : UINT32 {
  EfiGcdAllocateAnySearchBottomUp,
  EfiGcdAllocateMaxAddressSearchBottomUp,
  EfiGcdAllocateAddress,
  EfiGcdAllocateAnySearchTopDown,
  EfiGcdAllocateMaxAddressSearchTopDown,
  EfiGcdMaxAllocateType
};

// One run of addresses with uniform properties, from BaseAddress up to but not including
// BaseAddress + Length.
struct EFI_GCD_MEMORY_SPACE_DESCRIPTOR {
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64 Length;
  UINT64 Capabilities;  // EFI_MEMORY_* bits the range supports
  UINT64 Attributes;    // EFI_MEMORY_* bits in effect
  // Four UINT64 fields put this at offset 32. It ends at 36, and 4 padding bytes bring ImageHandle
  // to 40, the next multiple of 8, for 56 bytes in all.
  EFI_GCD_MEMORY_TYPE GcdMemoryType;
  EFI_HANDLE ImageHandle;   // owner of an allocated range, else NULL
  EFI_HANDLE DeviceHandle;  // device the range was allocated for, else NULL
};
static_assert(offsetof(EFI_GCD_MEMORY_SPACE_DESCRIPTOR, GcdMemoryType) == 32, "GCD memory type");
static_assert(offsetof(EFI_GCD_MEMORY_SPACE_DESCRIPTOR, ImageHandle) == 40, "GCD memory image");
static_assert(sizeof(EFI_GCD_MEMORY_SPACE_DESCRIPTOR) == 56, "GCD memory space descriptor");

// I/O ranges carry no capability or attribute masks, so the type sits at 16 and, after 4 bytes of
// padding, ImageHandle at 24. Code can't treat the two descriptors alike beyond Length.
struct EFI_GCD_IO_SPACE_DESCRIPTOR {
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64 Length;
  EFI_GCD_IO_TYPE GcdIoType;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DeviceHandle;
};
static_assert(offsetof(EFI_GCD_IO_SPACE_DESCRIPTOR, ImageHandle) == 24, "GCD I/O image");
static_assert(sizeof(EFI_GCD_IO_SPACE_DESCRIPTOR) == 40, "GCD I/O space descriptor");

// Memory space.
typedef EFI_STATUS(EFIAPI *EFI_ADD_MEMORY_SPACE)(EFI_GCD_MEMORY_TYPE GcdMemoryType, EFI_PHYSICAL_ADDRESS BaseAddress,
                                                 UINT64 Length, UINT64 Capabilities);
// BaseAddress is read and written: set it before the call for the modes that use it, and read the
// chosen base from it on success. Alignment is a power-of-two exponent, not a byte count: 12 asks
// for a 4 KiB boundary.
typedef EFI_STATUS(EFIAPI *EFI_ALLOCATE_MEMORY_SPACE)(EFI_GCD_ALLOCATE_TYPE GcdAllocateType,
                                                      EFI_GCD_MEMORY_TYPE GcdMemoryType, UINTN Alignment, UINT64 Length,
                                                      EFI_PHYSICAL_ADDRESS *BaseAddress, EFI_HANDLE ImageHandle,
                                                      EFI_HANDLE DeviceHandle);
// Ends an allocation but leaves the range in the map, where it can be allocated again.
typedef EFI_STATUS(EFIAPI *EFI_FREE_MEMORY_SPACE)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length);
// Takes the range out of the map, the reverse of AddMemorySpace. An allocated range has to be
// freed first.
typedef EFI_STATUS(EFIAPI *EFI_REMOVE_MEMORY_SPACE)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length);
// Fills the caller's record with the whole range that contains the address, so
// Descriptor->BaseAddress may lie below the address asked for. To walk on, ask next for
// BaseAddress + Length of the result.
typedef EFI_STATUS(EFIAPI *EFI_GET_MEMORY_SPACE_DESCRIPTOR)(EFI_PHYSICAL_ADDRESS BaseAddress,
                                                            EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor);
// The bits asked for must be among the range's Capabilities; a missing one has to be added through
// SetMemorySpaceCapabilities first.
typedef EFI_STATUS(EFIAPI *EFI_SET_MEMORY_SPACE_ATTRIBUTES)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length,
                                                            UINT64 Attributes);
typedef EFI_STATUS(EFIAPI *EFI_SET_MEMORY_SPACE_CAPABILITIES)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length,
                                                              UINT64 Capabilities);
// The map is a pool buffer the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_GET_MEMORY_SPACE_MAP)(UINTN *NumberOfDescriptors,
                                                     EFI_GCD_MEMORY_SPACE_DESCRIPTOR **MemorySpaceMap);

// I/O space.
typedef EFI_STATUS(EFIAPI *EFI_ADD_IO_SPACE)(EFI_GCD_IO_TYPE GcdIoType, EFI_PHYSICAL_ADDRESS BaseAddress,
                                             UINT64 Length);
// BaseAddress and Alignment follow the rules of EFI_ALLOCATE_MEMORY_SPACE, applied to I/O port
// addresses.
typedef EFI_STATUS(EFIAPI *EFI_ALLOCATE_IO_SPACE)(EFI_GCD_ALLOCATE_TYPE GcdAllocateType, EFI_GCD_IO_TYPE GcdIoType,
                                                  UINTN Alignment, UINT64 Length, EFI_PHYSICAL_ADDRESS *BaseAddress,
                                                  EFI_HANDLE ImageHandle, EFI_HANDLE DeviceHandle);
typedef EFI_STATUS(EFIAPI *EFI_FREE_IO_SPACE)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length);
typedef EFI_STATUS(EFIAPI *EFI_REMOVE_IO_SPACE)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length);
typedef EFI_STATUS(EFIAPI *EFI_GET_IO_SPACE_DESCRIPTOR)(EFI_PHYSICAL_ADDRESS BaseAddress,
                                                        EFI_GCD_IO_SPACE_DESCRIPTOR *Descriptor);
// As with the memory map, the caller frees the array. NumberOfDescriptors counts entries, not
// bytes.
typedef EFI_STATUS(EFIAPI *EFI_GET_IO_SPACE_MAP)(UINTN *NumberOfDescriptors, EFI_GCD_IO_SPACE_DESCRIPTOR **IoSpaceMap);

// Dispatcher.
typedef EFI_STATUS(EFIAPI *EFI_DISPATCH)(VOID);
// Releases a file whose dependency expression starts with EFI_DEP_SOR. The file doesn't run here:
// a later Dispatch call picks it up once the rest of its expression holds.
typedef EFI_STATUS(EFIAPI *EFI_SCHEDULE)(EFI_HANDLE FirmwareVolumeHandle, const EFI_GUID *FileName);
typedef EFI_STATUS(EFIAPI *EFI_TRUST)(EFI_HANDLE FirmwareVolumeHandle, const EFI_GUID *FileName);
// Takes a volume image already in memory and returns a handle for it, the kind of handle Schedule
// and Trust expect. Its drivers wait for the next Dispatch.
typedef EFI_STATUS(EFIAPI *EFI_PROCESS_FIRMWARE_VOLUME)(const VOID *FirmwareVolumeHeader, UINTN Size,
                                                        EFI_HANDLE *FirmwareVolumeHandle);

// Slot n lies at 0x18 + 8 * n, behind the 24-byte header: AddIoSpace is slot 7, so 0x18 + 0x38 =
// 0x50.
struct EFI_DXE_SERVICES {
  EFI_TABLE_HEADER Hdr;
  EFI_ADD_MEMORY_SPACE AddMemorySpace;
  EFI_ALLOCATE_MEMORY_SPACE AllocateMemorySpace;
  EFI_FREE_MEMORY_SPACE FreeMemorySpace;
  EFI_REMOVE_MEMORY_SPACE RemoveMemorySpace;
  EFI_GET_MEMORY_SPACE_DESCRIPTOR GetMemorySpaceDescriptor;
  EFI_SET_MEMORY_SPACE_ATTRIBUTES SetMemorySpaceAttributes;
  EFI_GET_MEMORY_SPACE_MAP GetMemorySpaceMap;
  EFI_ADD_IO_SPACE AddIoSpace;
  EFI_ALLOCATE_IO_SPACE AllocateIoSpace;
  EFI_FREE_IO_SPACE FreeIoSpace;
  EFI_REMOVE_IO_SPACE RemoveIoSpace;
  EFI_GET_IO_SPACE_DESCRIPTOR GetIoSpaceDescriptor;
  EFI_GET_IO_SPACE_MAP GetIoSpaceMap;
  EFI_DISPATCH Dispatch;
  EFI_SCHEDULE Schedule;
  EFI_TRUST Trust;
  EFI_PROCESS_FIRMWARE_VOLUME ProcessFirmwareVolume;
  // Last although it is a memory service: placed beside SetMemorySpaceAttributes it would push
  // GetMemorySpaceMap and the slots after it 8 bytes on, and existing callers would call the wrong
  // function.
  EFI_SET_MEMORY_SPACE_CAPABILITIES SetMemorySpaceCapabilities;
};
typedef EFI_DXE_SERVICES DXE_SERVICES;
static_assert(offsetof(EFI_DXE_SERVICES, AddMemorySpace) == 0x18, "DXE services AddMemorySpace");
static_assert(offsetof(EFI_DXE_SERVICES, AddIoSpace) == 0x50, "DXE services AddIoSpace");
static_assert(offsetof(EFI_DXE_SERVICES, Dispatch) == 0x80, "DXE services Dispatch");
static_assert(offsetof(EFI_DXE_SERVICES, SetMemorySpaceCapabilities) == 0xA0, "DXE services capabilities");
static_assert(sizeof(EFI_DXE_SERVICES) == 0xA8, "DXE services table");
