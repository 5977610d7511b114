// Blocks: symbols queued in groups of eight behind a flag byte, then written with the codes built
// from their frequencies, preceded by the code-length tables.
#include "CompressInternal.h"

namespace compress {
namespace {

// Turns queued literals and matches into Huffman-coded blocks. CmpQueueSymbol stores symbols in
// the block buffer and counts their frequencies; when the buffer is nearly full it calls
// CmpFlushBlock, which builds the codes, writes the tables and replays the buffer. Both share
// BlockState and must agree on its byte layout. The caller has to flush once more after the last
// symbol, since queued symbols stay in the buffer until then.
UINT32 LastNonZero(const UINT8 *Lengths, UINT32 Count) {
  while (Count > 0 && Lengths[Count - 1] == 0) {
    Count--;
  }
  return Count;
}

// The symbol code lengths go out as length-code symbols: k + 2 for a length k, 0 for one or two
// zero lengths each, 1 plus 4 bits for runs of 3-18, 0 then 1 plus 15 for a run of 19, 2 plus 9
// bits for 20 and more. Visit calls Emit(symbol, extra bit count, extra value) for each.
template <typename EmitFunction>
VOID VisitSymbolLengths(const UINT8 *Lengths, EmitFunction Emit) {
  const UINT32 Count = LastNonZero(Lengths, kSymbolCount);
  UINT32 Index = 0;
  while (Index < Count) {
    const UINT32 Length = Lengths[Index++];
    if (Length != 0) {
      // The longest code, 16 bits, gives symbol 18, the last of the length-code alphabet.
      Emit(Length + 2, 0, 0);
      continue;
    }
    UINT32 Zeros = 1;
    while (Index < Count && Lengths[Index] == 0) {
      Index++;
      Zeros++;
    }
    if (Zeros <= 2) {
      for (UINT32 Each = 0; Each < Zeros; ++Each) {
        Emit(0, 0, 0);
      }
    } else if (Zeros <= 18) {
      Emit(1, 4, Zeros - 3);
    } else if (Zeros == 19) {
      // Symbol 1 reaches 18 zeros and symbol 2 starts at 20, so 19 goes out as one zero and a run
      // of 18.
      Emit(0, 0, 0);
      Emit(1, 4, 15);
    } else {
      // At most 509 zeros can precede the last non-zero length, so the extra value is at most 489
      // and fits 9 bits.
      Emit(2, kSymbolCountBits, Zeros - 20);
    }
  }
}

VOID EmitDistance(BlockState &Block, BitWriter &Writer, UINT32 DistanceMinusOne) {
  UINT32 Bits = 0;
  for (UINT32 Value = DistanceMinusOne; Value != 0; Value >>= 1) {
    Bits++;
  }
  // The code gives the bit count and the leading one is implied: 5 (101) sends the code for 3,
  // then 01. Values 0 and 1 need no extra bits.
  CmpEmitBits(Writer, Block.DistanceLength[Bits], Block.DistanceCode[Bits]);
  if (Bits > 1) {
    CmpEmitBits(Writer, Bits - 1, DistanceMinusOne & ((1u << (Bits - 1)) - 1));
  }
}

VOID WriteCodeTables(BlockState &Block, BitWriter &Writer, UINT32 SymbolRoot) {
  // A root below kSymbolCount is a lone symbol, or 0 for an empty block. Its code has no bits, so
  // the tables carry just zero counts and the symbol number.
  if (SymbolRoot >= kSymbolCount) {
    for (UINT32 &Each : Block.LengthCodeFrequency) {
      Each = 0;
    }
    // This pass counts and the one below writes; both must visit the same sequence, or a symbol
    // could turn up without a code.
    VisitSymbolLengths(Block.SymbolLength, [&](UINT32 Symbol, UINT32, UINT32) { Block.LengthCodeFrequency[Symbol]++; });
    const UINT32 LengthRoot = CmpBuildHuffman(Block.Huffman, kLengthCodeCount, Block.LengthCodeFrequency,
                                              Block.LengthCodeLength, Block.LengthCodeCode);
    if (LengthRoot >= kLengthCodeCount) {
      CmpWriteLengthTable(Writer, Block.LengthCodeLength, kLengthCodeCount, kLengthCodeCountBits, 3);
    } else {
      CmpEmitBits(Writer, kLengthCodeCountBits, 0);
      CmpEmitBits(Writer, kLengthCodeCountBits, LengthRoot);
    }
    CmpEmitBits(Writer, kSymbolCountBits, LastNonZero(Block.SymbolLength, kSymbolCount));
    VisitSymbolLengths(Block.SymbolLength, [&](UINT32 Symbol, UINT32 ExtraBits, UINT32 Extra) {
      CmpEmitBits(Writer, Block.LengthCodeLength[Symbol], Block.LengthCodeCode[Symbol]);
      CmpEmitBits(Writer, ExtraBits, Extra);
    });
  } else {
    CmpEmitBits(Writer, kLengthCodeCountBits, 0);
    CmpEmitBits(Writer, kLengthCodeCountBits, 0);
    CmpEmitBits(Writer, kSymbolCountBits, 0);
    CmpEmitBits(Writer, kSymbolCountBits, SymbolRoot);
  }

  const UINT32 DistanceRoot =
      CmpBuildHuffman(Block.Huffman, kDistanceCount, Block.DistanceFrequency, Block.DistanceLength, Block.DistanceCode);
  if (DistanceRoot >= kDistanceCount) {
    CmpWriteLengthTable(Writer, Block.DistanceLength, kDistanceCount, kDistanceCountBits, -1);
  } else {
    CmpEmitBits(Writer, kDistanceCountBits, 0);
    CmpEmitBits(Writer, kDistanceCountBits, DistanceRoot);
  }
}

}  // namespace

VOID CmpWriteLengthTable(BitWriter &Writer, const UINT8 *Lengths, UINT32 Count, UINT32 CountBits, INT32 Special) {
  Count = LastNonZero(Lengths, Count);
  CmpEmitBits(Writer, CountBits, Count);
  UINT32 Index = 0;
  while (Index < Count) {
    const UINT32 Length = Lengths[Index++];
    if (Length < 7) {
      CmpEmitBits(Writer, 3, Length);
    } else {
      // Length - 4 one-bits, then a zero: 7 is 1110, 10 is 1111110.
      CmpEmitBits(Writer, Length - 3, (1u << (Length - 3)) - 2);
    }
    // Index already points past the entry just written. With Count equal to Special the scan still
    // reads up to entry 5, so Lengths must have six entries then.
    if (Special >= 0 && Index == (UINT32)Special) {
      while (Index < 6 && Lengths[Index] == 0) {
        Index++;
      }
      CmpEmitBits(Writer, 2, (Index - (UINT32)Special) & 3);
    }
  }
}

VOID CmpQueueSymbol(BlockState &Block, BitWriter &Writer, UINT32 Code, UINT32 DistanceMinusOne) {
  // The mask runs from 0x80 down to 1, and the ninth shift makes it 0. A zeroed BlockState thus
  // opens a group with its first symbol.
  Block.FlagMask >>= 1;
  if (Block.FlagMask == 0) {
    Block.FlagMask = 0x80;
    // A group takes at most 25 bytes: the flag byte and eight matches of three. Flushing just
    // between groups also lets the replay start at a flag byte.
    if (Block.Position >= Block.BufferSize - 24) {
      CmpFlushBlock(Block, Writer);
      Block.Position = 0;
    }
    Block.FlagOffset = Block.Position++;
    Block.Buffer[Block.FlagOffset] = 0;
  }
  // A match code loses its 256 here; the flag bit tells CmpFlushBlock to add it back.
  Block.Buffer[Block.Position++] = (UINT8)Code;
  Block.SymbolFrequency[Code]++;
  if (Code >= 256) {
    Block.Buffer[Block.FlagOffset] |= Block.FlagMask;
    Block.Buffer[Block.Position++] = (UINT8)(DistanceMinusOne >> 8);
    Block.Buffer[Block.Position++] = (UINT8)DistanceMinusOne;
    UINT32 Bits = 0;
    for (UINT32 Value = DistanceMinusOne; Value != 0; Value >>= 1) {
      Bits++;
    }
    Block.DistanceFrequency[Bits]++;
  }
}

VOID CmpFlushBlock(BlockState &Block, BitWriter &Writer) {
  const UINT32 SymbolRoot =
      CmpBuildHuffman(Block.Huffman, kSymbolCount, Block.SymbolFrequency, Block.SymbolLength, Block.SymbolCode);
  // The root's frequency is the sum of its leaves, hence the number of queued symbols. Read it
  // before WriteCodeTables, which reuses Block.Huffman for the other codes.
  const UINT32 Symbols = Block.Huffman.Frequency[SymbolRoot];
  CmpEmitBits(Writer, 16, Symbols);
  WriteCodeTables(Block, Writer, SymbolRoot);

  UINT32 Position = 0;
  UINT8 Flags = 0;
  for (UINT32 Index = 0; Index < Symbols; ++Index) {
    if (Index % 8 == 0) {
      Flags = Block.Buffer[Position++];
    } else {
      Flags = (UINT8)(Flags << 1);
    }
    if ((Flags & 0x80) != 0) {
      const UINT32 Code = Block.Buffer[Position++] + 256u;
      CmpEmitBits(Writer, Block.SymbolLength[Code], Block.SymbolCode[Code]);
      const UINT32 DistanceMinusOne = ((UINT32)Block.Buffer[Position] << 8) | Block.Buffer[Position + 1];
      Position += 2;
      EmitDistance(Block, Writer, DistanceMinusOne);
    } else {
      const UINT32 Code = Block.Buffer[Position++];
      CmpEmitBits(Writer, Block.SymbolLength[Code], Block.SymbolCode[Code]);
    }
  }
  // The next block counts from zero. Position is left to CmpQueueSymbol, which resets it after
  // this call.
  for (UINT32 &Each : Block.SymbolFrequency) {
    Each = 0;
  }
  for (UINT32 &Each : Block.DistanceFrequency) {
    Each = 0;
  }
}

}  // namespace compress
