// The UEFI compression format (LZ77 with a 8 KiB window plus Huffman codes per block), written in
// one pass over a whole buffer; the platform's EFI_DECOMPRESS_PROTOCOL reads what it produces.
//
//   UINT32 Size = 0;
//   if (CompressBuffer (Data, DataSize, nullptr, &Size) == EFI_BUFFER_TOO_SMALL) {
//     UINT8 *Packed = (UINT8 *)PoolAllocateZeroed (Size);
//     Status = CompressBuffer (Data, DataSize, Packed, &Size);
//   }
//
// Output: CompressedSize and UncompressedSize (32 bits each, little-endian), the bit stream (most
// significant bit of each byte first) and one zero byte; CompressedSize counts what follows the
// 8-byte header. Bytes past *DestinationSize are counted, never stored, so a call with size 0
// learns the size.
#pragma once

#include "Uefi/UefiBaseType.h"

// EFI_SUCCESS, or EFI_BUFFER_TOO_SMALL when the result is larger than *DestinationSize (which
// then holds the size needed); EFI_OUT_OF_RESOURCES when the work tables cannot be allocated;
// EFI_BAD_BUFFER_SIZE when the result would not fit the format's 32-bit sizes.
EFI_STATUS CompressBuffer(const VOID *Source, UINT32 SourceSize, VOID *Destination, UINT32 *DestinationSize);
