// The protocol dumpers of the handle-parsing library (declared in HandleParsing.h, where the
// GUID-name rows find them) and the pieces they share with the driver commands.
//
//   CHAR16 *Text = DumpBlockIoInfo (Handle, TRUE);     // NULL: nothing to show
//   CHAR16 *Name = LoadedImageUserInterfaceName (Image); // "TestBusDriver" for an image from a volume
//   CHAR16 *Type = MemoryTypeText (EfiLoaderCode);     // "EfiLoaderCode"
//   Text = AppendHexDump (Text, Size, Data);           // 16 bytes a line
//   Text = StringAppendPrint (Text, u"%d", 5);          // the old Text is freed
//   ...PoolFree each...
#pragma once

#include "Protocol/LoadedImage.h"
#include "Uefi/Uefi.h"
#include "shell/core/handle-parsing/HandleParsing.h"

extern "C" {

// String (a pool string or NULL) followed by the formatted text, as a new pool string; String
// is freed whether or not the new one could be made (NULL then).
EFIAPI CHAR16 *StringAppendPrint(CHAR16 *String, const CHAR16 *Format, ...);
// Pool copy of the name of memory type Type; NULL (after an assertion) for 14 and above 15.
CHAR16 *MemoryTypeText(UINT32 Type);
// Appends a hex dump of Data to the pool string String (NULL: a new one): 16 bytes a line, an
// indent of 4, the offset, the bytes in hex and as characters. NULL when memory runs out (String
// is freed then).
CHAR16 *AppendHexDump(CHAR16 *String, UINTN DataSize, const VOID *Data);
// The user-interface section of the first firmware-volume file node along the image's FilePath
// that has one, read through the firmware volume on its DeviceHandle: a pool string, or NULL.
CHAR16 *LoadedImageUserInterfaceName(const EFI_LOADED_IMAGE_PROTOCOL *Image);
// The CodeView PDB name of the PE32/PE32+ or TE image of ImageSize bytes at ImageBase, as a
// pool ASCII string cut at the image's end; NULL when the image has none or its headers point
// outside it.
CHAR8 *ImagePdbFileName(const VOID *ImageBase, UINT64 ImageSize);

}  // extern "C"

extern "C" {
// The dumpers, as NULL-terminated tables (one per source file), NULL-terminated. Naming it links
// them all (the GUID-name rows refer to them weakly).
extern const DUMP_PROTOCOL_INFO *const gProtocolDumpers[];
}
