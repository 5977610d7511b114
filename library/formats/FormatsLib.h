// The one reader of PE/COFF and TE images and of firmware volumes, their files and sections,
// shared by the firmware (the SEC stand-in, the PEI foundation, the PEI library), kapu-host and
// the build tools. Header-only, freestanding and non-allocating: every walker takes the bytes and
// their size, copies the records it reads out of them, and returns a status (EFI_NOT_FOUND at the
// end of a walk or without a signature, EFI_BUFFER_TOO_SMALL for a record cut short,
// EFI_VOLUME_CORRUPTED for a size that does not fit its container) with the byte range it found.
// What to accept stays with the caller, which turns the statuses into its own errors.
//
//   IMAGE_HEADERS Headers;
//   if (PeReadImageHeaders (Image, Size, &Headers) == EFI_SUCCESS && !Headers.Location.IsTe) {
//     ... Headers.Pe.AddressOfEntryPoint, Headers.Pe.File.Machine ...
//   }
//
//   FFS_FILE_ENTRY File;
//   for (UINT64 Offset = FvFirstFileOffset (&Header, NULL);
//        FfsReadFile (Volume, Header.FvLength, Offset, &File) == EFI_SUCCESS;
//        Offset = AlignUp64 (Offset + File.Size, 8)) {
//     FFS_SECTION_ENTRY Section;
//     for (UINT64 At = 0; FfsReadSection (Volume + File.Data.Offset, File.Data.Size, At, &Section) == EFI_SUCCESS;
//          At = FfsNextSectionOffset (&Section)) { ... }
//   }
#pragma once

#include "library/formats/ByteReader.h"
#include "library/formats/FfsFiles.h"
#include "library/formats/FfsSections.h"
#include "library/formats/ImageHeaders.h"
#include "library/formats/ImageRelocations.h"
#include "library/formats/VolumeHeaders.h"
