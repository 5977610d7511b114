// The image handle and the system, boot-services and runtime-services tables of this image,
// set once by the image's entry (or by a host test) before anything else runs.
#pragma once

#include "Uefi/Uefi.h"

extern "C" {
extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

VOID UefiGlobalsInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
}
