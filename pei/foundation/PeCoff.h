// PE32/PE32+ and TE image reading, loading and relocation for the foundation's load-file PPI.
// Every read goes through a bounded callback over the section data, so malformed images end in
// a status and a LoadError, never a read outside the section.
#pragma once

#include "Uefi/UefiBaseType.h"

// LoadError values.
#define IMAGE_ERROR_READ 1
#define IMAGE_ERROR_FORMAT 3
#define IMAGE_ERROR_STRIPPED_RUNTIME 4
#define IMAGE_ERROR_ADDRESS 5
#define IMAGE_ERROR_TOO_SMALL 6
#define IMAGE_ERROR_ALIGNMENT 7
#define IMAGE_ERROR_SECTION 8
#define IMAGE_ERROR_RELOCATION 9
#define IMAGE_ERROR_DEBUG_OR_RESOURCE 11

struct IMAGE_SOURCE {
  const UINT8 *Data;
  UINTN Size;
};

typedef EFI_STATUS (*IMAGE_READ_CALLBACK)(VOID *Handle, UINTN Offset, UINTN *Size, VOID *Buffer);

struct IMAGE_LOAD_CONTEXT {
  UINT64 ImageAddress;
  UINT64 LoadedSize;
  UINT64 EntryPoint;
  IMAGE_READ_CALLBACK ReadCallback;
  VOID *ReadHandle;
  VOID *FixupData;
  UINT32 SectionAlignment;
  UINT32 PeHeaderOffset;
  UINT32 DebugEntryOffset;
  const UINT8 *DebugRecord;
  const CHAR8 *DebugFileName;
  UINT32 SizeOfHeaders;
  UINT32 HeaderCopySize;  // bytes of headers in the file: SizeOfHeaders, for TE the TE header and section table
  UINT32 LoadError;
  UINT64 FixupDataSize;
  UINT16 Machine;
  UINT16 Subsystem;
  BOOLEAN NotRelocatable;
  BOOLEAN IsTe;
  const UINT8 *HiiResource;
  // Parsed header facts (not part of the public view).
  UINT64 PreferredBase;
  UINT32 SizeOfImage;
  UINT32 AddressOfEntryPoint;
  UINT32 TeStrippedOffset;  // StrippedSize - 40 for TE images, else 0
  UINT32 SectionTableOffset;
  UINT16 NumberOfSections;
  UINT32 ImageBaseFieldOffset;  // where the image base lies in the headers
  BOOLEAN Pe32Plus;
  UINT32 RelocationRva;
  UINT32 RelocationSize;
  UINT32 DebugRva;
  UINT32 DebugSize;
  UINT32 ResourceRva;
  UINT32 ResourceSize;
};

// The read callback over an IMAGE_SOURCE: copies bytes inside the source, fails short reads.
EFI_STATUS ReadImageFromSource(VOID *Handle, UINTN Offset, UINTN *Size, VOID *Buffer);
EFI_STATUS PeCoffReadImageInfo(IMAGE_LOAD_CONTEXT *Context);
// Copies headers and sections to Context->ImageAddress (whose area is Context->LoadedSize or
// more); InPlace means the destination is the source itself and only what is already there may
// be relied on (nothing is written).
EFI_STATUS PeCoffLoadImage(IMAGE_LOAD_CONTEXT *Context, UINT64 AreaSize, BOOLEAN InPlace);
EFI_STATUS PeCoffRelocateImage(IMAGE_LOAD_CONTEXT *Context, BOOLEAN InPlace);
UINT64 PeCoffRvaToAddress(const IMAGE_LOAD_CONTEXT *Context, UINT64 Rva);
// Whether the file layout equals the loaded layout, so the image can run where it lies.
BOOLEAN PeCoffRunsInPlace(const IMAGE_LOAD_CONTEXT *Context);
