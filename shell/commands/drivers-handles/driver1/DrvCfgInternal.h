// Private to drvcfg: the HII side (package-list files imported and exported) and the driver
// configuration side.
#pragma once

#include "Protocol/Hii.h"
#include "Uefi/Uefi.h"
#include "shell/core/registry/CommandRegistry.h"

// TRUE when Data (Size bytes) is a whole sequence of HII package lists: each list header within
// the data and its length at least the header's, its packages 4 bytes or more and within the
// list, the last of them an end package that ends the list exactly.
BOOLEAN HiiPackageListFileValid(const UINT8 *Data, UINTN Size);

// The HII handle of the package list with a device-path package whose path has the same text
// as DevicePath: EFI_SUCCESS, else EFI_NOT_FOUND (EFI_OUT_OF_RESOURCES without memory).
EFI_STATUS FindHiiHandleForDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HII_HANDLE *HiiHandle,
                                      EFI_HII_DATABASE_PROTOCOL *HiiDatabase);
// The HII handle of Handle's device (NULL for a NULL handle).
EFI_STATUS HiiHandleOfDevice(EFI_HANDLE Handle, EFI_HII_HANDLE *HiiHandle, EFI_HII_DATABASE_PROTOCOL *HiiDatabase);

// "drvcfg [Handle] -i File" and "-o File".
SHELL_STATUS DrvCfgImport(EFI_HANDLE Handle, const CHAR16 *FileName);
SHELL_STATUS DrvCfgExport(EFI_HANDLE Handle, const CHAR16 *FileName);
