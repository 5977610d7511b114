// The UEFI compression format, expanded: GetInfo and Decompress as EFI_DECOMPRESS_PROTOCOL
// defines them, and the protocol record over them.
//
//   UINT32 Size, Scratch;
//   if (kapuhost::decompress::GetInfo(Source, SourceSize, &Size, &Scratch) == EFI_SUCCESS) {
//     std::vector<uint8_t> Out(Size), Work(Scratch);
//     kapuhost::decompress::Decompress(Source, SourceSize, Out.data(), Size, Work.data(), Scratch);
//   }
//
// Stream: CompressedSize and OriginalSize (32 bits each, little-endian), then CompressedSize
// bytes read most significant bit first. Each block: a 16-bit symbol count, the code lengths of
// the length alphabet (19 symbols), of the literal/length alphabet (510) and of the position
// alphabet (14), then the symbols. Any corruption (a short source, a code longer than 16 bits, an
// over-full or incomplete code, a match reaching before the start or past the end of the output,
// bits needed past CompressedSize) answers EFI_INVALID_PARAMETER; nothing outside Source,
// Destination and Scratch is ever touched, and Destination only within OriginalSize.
#pragma once

#include "Protocol/Decompress.h"

namespace kapuhost::decompress {

inline constexpr UINT32 kHeaderSize = 8;

EFI_STATUS GetInfo(const VOID *Source, UINT32 SourceSize, UINT32 *DestinationSize, UINT32 *ScratchSize);
EFI_STATUS Decompress(const VOID *Source, UINT32 SourceSize, VOID *Destination, UINT32 DestinationSize, VOID *Scratch,
                      UINT32 ScratchSize);

// The protocol record (one for the process; its members call the two functions above).
EFI_DECOMPRESS_PROTOCOL *Protocol();

}  // namespace kapuhost::decompress
