// The entry every UEFI application and DXE driver defines; called by the image's entry shim
// after the library globals are set.
#pragma once

#include "Uefi/Uefi.h"

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
