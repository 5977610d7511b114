// The compressor's state and the steps CompressBuffer is built from. Private to this folder.
#pragma once

#include "Uefi/UefiBaseType.h"

namespace compress {

inline constexpr UINT32 kWindowSize = 8192;  // how far back a match may start
inline constexpr UINT32 kMinMatch = 3;       // shorter repeats go out as literals
inline constexpr UINT32 kMaxMatch = 256;
inline constexpr UINT32 kSymbolCount = 510;  // 0-255 literals, 256 + (length - 3)
inline constexpr UINT32 kSymbolCountBits = 9;
inline constexpr UINT32 kDistanceCount = 14;  // bit counts of (distance - 1): 0-13
inline constexpr UINT32 kDistanceCountBits = 4;
inline constexpr UINT32 kLengthCodeCount = 19;  // alphabet the symbol code lengths are written in
inline constexpr UINT32 kLengthCodeCountBits = 5;
inline constexpr UINT32 kMaxCodeLength = 16;
inline constexpr UINT32 kBlockBufferSize = 16384;
inline constexpr UINT32 kLeastBlockBuffer = 4096;
inline constexpr UINT32 kHashSize = 1u << 15;
inline constexpr UINT32 kNoPosition = 0xFFFFFFFF;

// Appends bits to the output, most significant first. Bytes past Capacity are counted only.
struct BitWriter {
  UINT8 *Output;
  UINT64 Capacity;
  UINT64 Written;  // bytes produced so far, stored or not
  UINT32 Pending;  // bits not yet forming a byte, in the low PendingCount bits
  UINT32 PendingCount;
};

VOID CmpEmitBits(BitWriter &Writer, UINT32 Count, UINT32 Value);
VOID CmpEmitUint32(BitWriter &Writer, UINT32 Value);
VOID CmpEmitByte(BitWriter &Writer, UINT8 Value);

// One Huffman code over up to kSymbolCount symbols; Left/Right hold the inner nodes numbered from
// the symbol count upwards.
struct HuffmanWork {
  UINT32 Frequency[2 * kSymbolCount];
  UINT16 Left[2 * kSymbolCount];
  UINT16 Right[2 * kSymbolCount];
  UINT16 Heap[kSymbolCount + 1];
  UINT16 LeafOrder[kSymbolCount];
  UINT16 DepthCount[kMaxCodeLength + 1];
};

// Builds the code for Count symbols of Frequencies into Lengths and Codes and returns its root:
// a symbol number when fewer than two symbols occur (that one, or 0; every length 0), else an
// inner node (>= Count).
UINT32 CmpBuildHuffman(HuffmanWork &Work, UINT32 Count, const UINT32 *Frequencies, UINT8 *Lengths, UINT16 *Codes);

// Pending symbols of one block and the codes they are written with.
struct BlockState {
  UINT8 *Buffer;
  UINT32 BufferSize;
  UINT32 Position;    // next free byte of Buffer
  UINT32 FlagOffset;  // the flag byte of the current group of eight
  UINT8 FlagMask;     // bit of the next symbol in that flag byte; 0 starts a new group
  UINT32 SymbolFrequency[2 * kSymbolCount];
  UINT32 DistanceFrequency[2 * kDistanceCount];
  UINT32 LengthCodeFrequency[2 * kLengthCodeCount];
  UINT8 SymbolLength[kSymbolCount];
  UINT16 SymbolCode[kSymbolCount];
  UINT8 DistanceLength[kDistanceCount];
  UINT16 DistanceCode[kDistanceCount];
  UINT8 LengthCodeLength[kLengthCodeCount];
  UINT16 LengthCodeCode[kLengthCodeCount];
  HuffmanWork Huffman;
};

// Code is a literal (0-255) or 256 + (length - 3); DistanceMinusOne is used for matches only.
VOID CmpQueueSymbol(BlockState &Block, BitWriter &Writer, UINT32 Code, UINT32 DistanceMinusOne);
VOID CmpFlushBlock(BlockState &Block, BitWriter &Writer);
// Lengths of the length-code or distance alphabet: trailing zeros dropped, the count in CountBits
// bits, each length k as 3 bits when k < 7, else k - 4 one-bits and a zero; after entry Special
// (when not -1) a 2-bit count of the zero lengths among entries Special..5 that follow.
VOID CmpWriteLengthTable(BitWriter &Writer, const UINT8 *Lengths, UINT32 Count, UINT32 CountBits, INT32 Special);

// The longest earlier match of the position: hash chains over three-byte prefixes of the last
// kWindowSize positions, the most recent of the longest matches winning.
struct MatchFinder {
  const UINT8 *Data;
  UINT32 Size;
  UINT32 *Head;      // kHashSize chain heads (positions)
  UINT32 *Previous;  // kWindowSize back links, indexed by position modulo the window
};

struct Match {
  UINT32 Length;  // 0 when no match of kMinMatch bytes exists
  UINT32 Position;
};

// Finds the match of Position (only earlier positions count), then enters Position.
Match CmpDictInsert(MatchFinder &Finder, UINT32 Position);
// Enters Position without a search (positions inside a match that is sent already).
VOID CmpDictLink(MatchFinder &Finder, UINT32 Position);

}  // namespace compress
