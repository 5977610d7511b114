// Firmware-volume helpers of the SEC stand-in: checking a volume header before it is copied out
// of flash, and finding the PEI foundation (the file of type PEI core) and its entry point.
// Every read stays inside the given bytes; malformed input gives a status, never a fault.
//
//   UINT64 Used;
//   if (!EFI_ERROR (CheckVolumeHeader (Flash, FlashSpace, &Used))) { copy Used bytes ... }
//   EFI_PHYSICAL_ADDRESS Entry;
//   Status = FindPeiCoreEntry (Volume, VolumeLength, &Entry);
#pragma once

#include "Uefi/UefiBaseType.h"

namespace qemu {

// Checks signature, header length and checksum, and that FvLength is a multiple of 8. *Stored is
// the number of bytes that have to come from flash: the used size of the extension header when
// the volume records one, else FvLength. EFI_BAD_BUFFER_SIZE when *Stored exceeds Space.
EFI_STATUS CheckVolumeHeader(const VOID *Volume, UINT64 Space, UINT64 *Stored);

// The erase value of a checked volume (0xFF under erase polarity 1).
UINT8 VolumeEraseByte(const VOID *Volume);

// Walks the files of a checked volume of Length bytes for the first valid PEI core file, then its
// PE32 (or TE) section; *Entry is the address of the entry point of that image as it lies there.
EFI_STATUS FindPeiCoreEntry(const VOID *Volume, UINT64 Length, EFI_PHYSICAL_ADDRESS *Entry);

}  // namespace qemu
