// How many pages of each memory type a boot is expected to use: the data of the GUID HOB, the
// configuration table and the variable "MemoryTypeInformation" (all under this GUID). An array of
// records ended by one whose Type is EfiMaxMemoryType.
//
//   EFI_MEMORY_TYPE_INFORMATION *Usage;
//   if (!EFI_ERROR (EfiGetSystemConfigurationTable (&gEfiMemoryTypeInformationGuid, (VOID **)&Usage))) {
//     for (; Usage->Type != EfiMaxMemoryType; Usage++) { ... Usage->NumberOfPages ... }
//   }
#pragma once

#include "Uefi/UefiMultiPhase.h"

inline constexpr EFI_GUID gEfiMemoryTypeInformationGuid = {
    0x4C19049F, 0x4137, 0x4DD3, {0x9C, 0x10, 0x8B, 0x97, 0xA8, 0x3F, 0xFD, 0xFA}};

// The variable name, under gEfiMemoryTypeInformationGuid.
#define EFI_MEMORY_TYPE_INFORMATION_VARIABLE_NAME u"MemoryTypeInformation"

struct EFI_MEMORY_TYPE_INFORMATION {
  UINT32 Type;  // an EFI_MEMORY_TYPE
  UINT32 NumberOfPages;
};
static_assert(sizeof(EFI_MEMORY_TYPE_INFORMATION) == 8, "memory type information record");
