// EFI_DECOMPRESS_PROTOCOL: expands data in the UEFI compression format (an 8-byte header with
// the compressed and the original size, then blocks of LZ77 symbols under Huffman codes).
//
//   UINT32 DestinationSize, ScratchSize;
//   Decompress->GetInfo (Decompress, Source, SourceSize, &DestinationSize, &ScratchSize);
//   ... allocate both ...
//   Decompress->Decompress (Decompress, Source, SourceSize, Destination, DestinationSize,
//                           Scratch, ScratchSize);
// Both answer EFI_INVALID_PARAMETER for data that is not a valid compressed stream.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiDecompressProtocolGuid = {
    0xD8117CFE, 0x94A6, 0x11D4, {0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

struct EFI_DECOMPRESS_PROTOCOL;

// The original size of the data and the scratch memory Decompress needs.
typedef EFI_STATUS(EFIAPI *EFI_DECOMPRESS_GET_INFO)(EFI_DECOMPRESS_PROTOCOL *This, VOID *Source, UINT32 SourceSize,
                                                    UINT32 *DestinationSize, UINT32 *ScratchSize);
// Writes the original data to Destination; DestinationSize and ScratchSize as GetInfo gave them.
typedef EFI_STATUS(EFIAPI *EFI_DECOMPRESS_DECOMPRESS)(EFI_DECOMPRESS_PROTOCOL *This, VOID *Source, UINT32 SourceSize,
                                                      VOID *Destination, UINT32 DestinationSize, VOID *Scratch,
                                                      UINT32 ScratchSize);

struct EFI_DECOMPRESS_PROTOCOL {
  EFI_DECOMPRESS_GET_INFO GetInfo;
  EFI_DECOMPRESS_DECOMPRESS Decompress;
};
static_assert(offsetof(EFI_DECOMPRESS_PROTOCOL, Decompress) == 8 && sizeof(EFI_DECOMPRESS_PROTOCOL) == 16,
              "decompress protocol");
