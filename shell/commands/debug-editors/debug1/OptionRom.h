// loadpcirom's walk over the images of one option-ROM file. Private to this folder.
#pragma once

#include "Uefi/Uefi.h"

// Loads and starts every EFI driver image of the ROM. The status of the last one started;
// EFI_NOT_FOUND when none was.
EFI_STATUS LoadOptionRomImages(const UINT8 *Rom, UINTN RomSize, const CHAR16 *FileName);
