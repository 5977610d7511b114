// Expands the UEFI compression format block by block into the caller's buffer. The decoder's
// tables live in the caller's scratch memory.
#include "platform/host/services/decompress/UefiDecompress.h"

#include <memory>
#include <new>

#include "platform/host/services/decompress/StreamParts.h"

namespace kapuhost::decompress {
namespace {

// Validates a compressed buffer, reads its sizes and expands it, both through plain functions and
// through a protocol table that forwards to them. Decompress places a DecoderState in the scratch
// memory, and Expand then alternates between reading a block's three codes and decoding that
// block's symbols. The codes must be read in order, because the symbol lengths are themselves
// written in the length code. Read errors collect in the BitReader's Failed flag, which has to be
// checked before a decoded value is used for output.
constexpr unsigned kLengthAlphabet = 19;  // code lengths of the other alphabets are written in it
constexpr unsigned kLengthCountBits = 5;
constexpr unsigned kLengthSpecial = 3;     // after this many entries a 2-bit run of zeros follows
constexpr unsigned kSymbolAlphabet = 510;  // 0-255 literals, 256 + length - 3 for matches
constexpr unsigned kSymbolCountBits = 9;
constexpr unsigned kPositionAlphabet = 14;  // bit count of (distance - 1)
constexpr unsigned kPositionCountBits = 4;
constexpr unsigned kNoSpecial = ~0u;
constexpr unsigned kMinMatch = 3;

struct DecoderState {
  HuffmanCode LengthCode;
  HuffmanCode SymbolCode;
  HuffmanCode PositionCode;
  // Shared by the three codes in turn: each one is built from it before the next one's lengths
  // overwrite it.
  uint8_t Lengths[kSymbolAlphabet];
};
// The slack of alignof - 1 bytes lets an aligned DecoderState fit wherever the caller's scratch
// memory starts.
constexpr UINT32 kScratchBytes = sizeof(DecoderState) + alignof(DecoderState) - 1;

uint32_t ReadUint32(const uint8_t *Bytes) {
  // The top byte is widened to unsigned first, since shifting a promoted int by 24 could reach its
  // sign bit.
  return Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16) | (static_cast<uint32_t>(Bytes[3]) << 24);
}

// The length code's or the position code's lengths: 3 bits each, 7 and up continued in unary.
bool ReadShortLengths(BitReader &Reader, DecoderState &State, HuffmanCode &Code, unsigned Alphabet, unsigned CountBits,
                      unsigned Special) {
  const uint32_t Count = Reader.Bits(CountBits);
  // A count of zero means a code with a sole symbol, whose number follows and which then decodes
  // without using bits.
  if (Count == 0) {
    const uint32_t Symbol = Reader.Bits(CountBits);
    if (Reader.Failed || Symbol >= Alphabet) {
      return false;
    }
    Code.SetSingle(static_cast<uint16_t>(Symbol));
    return true;
  }
  // The count field can hold more than the alphabet, such as 15 for the 14 position symbols, which
  // would overrun the table's meaning.
  if (Count > Alphabet) {
    return false;
  }
  unsigned Index = 0;
  while (Index < Count && !Reader.Failed) {
    uint32_t Length = Reader.Bits(3);
    if (Length == 7) {
      // The bits 111 110 give 7 + 2 = 9. A read past the end yields zero and so ends the run, and
      // the check at 16 keeps the length within what Build accepts.
      while (Reader.Bit() == 1 && !Reader.Failed) {
        if (++Length > kMaxCodeLength) {
          return false;
        }
      }
    }
    State.Lengths[Index++] = static_cast<uint8_t>(Length);
    if (Index == Special) {
      // The run may go past Count but not past the alphabet.
      for (uint32_t Zeros = Reader.Bits(2); Zeros > 0 && Index < Alphabet; --Zeros) {
        State.Lengths[Index++] = 0;
      }
    }
  }
  // Build looks at the whole alphabet, so entries left from an earlier code must be cleared.
  while (Index < Alphabet) {
    State.Lengths[Index++] = 0;
  }
  return !Reader.Failed && Code.Build(State.Lengths, Alphabet);
}

// The literal/length code's lengths, written in the length code: symbols 0, 1 and 2 stand for
// runs of zeros (1; 3-18 with 4 more bits; 20-531 with 9 more bits), symbol k + 2 for length k.
bool ReadSymbolLengths(BitReader &Reader, DecoderState &State) {
  const uint32_t Count = Reader.Bits(kSymbolCountBits);
  if (Count == 0) {
    const uint32_t Symbol = Reader.Bits(kSymbolCountBits);
    if (Reader.Failed || Symbol >= kSymbolAlphabet) {
      return false;
    }
    State.SymbolCode.SetSingle(static_cast<uint16_t>(Symbol));
    return true;
  }
  if (Count > kSymbolAlphabet) {
    return false;
  }
  unsigned Index = 0;
  // Each pass fills at least one entry, so the loop ends even when the length code has a sole
  // symbol and uses no bits.
  while (Index < Count) {
    const uint16_t Symbol = State.LengthCode.Decode(Reader);
    if (Reader.Failed) {
      return false;
    }
    if (Symbol > 2) {
      State.Lengths[Index++] = static_cast<uint8_t>(Symbol - 2);
      continue;
    }
    const uint32_t Zeros = Symbol == 0 ? 1 : Symbol == 1 ? Reader.Bits(4) + 3 : Reader.Bits(9) + 20;
    // A run must end within the declared count; this also keeps the writes inside Lengths.
    if (Reader.Failed || Zeros > Count - Index) {
      return false;
    }
    for (uint32_t Each = 0; Each < Zeros; ++Each) {
      State.Lengths[Index++] = 0;
    }
  }
  while (Index < kSymbolAlphabet) {
    State.Lengths[Index++] = 0;
  }
  return State.SymbolCode.Build(State.Lengths, kSymbolAlphabet);
}

bool ReadBlockCodes(BitReader &Reader, DecoderState &State) {
  // The && chain fixes the reading order and stops at the first code that is malformed.
  return ReadShortLengths(Reader, State, State.LengthCode, kLengthAlphabet, kLengthCountBits, kLengthSpecial) &&
         ReadSymbolLengths(Reader, State) &&
         ReadShortLengths(Reader, State, State.PositionCode, kPositionAlphabet, kPositionCountBits, kNoSpecial);
}

bool Expand(BitReader &Reader, DecoderState &State, uint8_t *Output, uint32_t OriginalSize) {
  uint32_t Written = 0;
  uint32_t BlockLeft = 0;
  // An original size of 0 succeeds without reading a bit, and input left over once the output is
  // full is ignored.
  while (Written < OriginalSize) {
    if (BlockLeft == 0) {
      BlockLeft = Reader.Bits(16);
      // An empty block is refused; otherwise the decrement below would wrap BlockLeft.
      if (Reader.Failed || BlockLeft == 0 || !ReadBlockCodes(Reader, State)) {
        return false;
      }
    }
    --BlockLeft;
    const uint16_t Symbol = State.SymbolCode.Decode(Reader);
    if (Reader.Failed) {
      return false;
    }
    if (Symbol < 256) {
      Output[Written++] = static_cast<uint8_t>(Symbol);
      continue;
    }
    const uint32_t Length = Symbol - 256 + kMinMatch;
    const uint16_t Bits = State.PositionCode.Decode(Reader);
    // The bit count implies the top bit and the rest is read: Bits = 3 followed by 01 gives 4 + 1
    // = 5, a distance of 6.
    const uint32_t Back = Bits <= 1 ? Bits : (1u << (Bits - 1)) + Reader.Bits(Bits - 1);  // distance - 1
    // The source must lie in output already written, so with Written = 4 the largest Back is 3.
    // Comparing Length with the room left avoids a sum that could overflow.
    if (Reader.Failed || Back >= Written || Length > OriginalSize - Written) {
      return false;
    }
    for (uint32_t Each = 0; Each < Length; ++Each, ++Written) {
      // Copying byte by byte is required, as source and target may overlap: after one "a", Back =
      // 0 and Length = 3 give "aaaa", each byte repeating the one just written.
      Output[Written] = Output[Written - Back - 1];
    }
  }
  return true;
}

EFI_STATUS EFIAPI ProtocolGetInfo(EFI_DECOMPRESS_PROTOCOL *This, VOID *Source, UINT32 SourceSize,
                                  UINT32 *DestinationSize, UINT32 *ScratchSize) {
  // Only the one table returned by Protocol() is accepted as This.
  if (This != Protocol()) {
    return EFI_INVALID_PARAMETER;
  }
  return GetInfo(Source, SourceSize, DestinationSize, ScratchSize);
}

EFI_STATUS EFIAPI ProtocolDecompress(EFI_DECOMPRESS_PROTOCOL *This, VOID *Source, UINT32 SourceSize, VOID *Destination,
                                     UINT32 DestinationSize, VOID *Scratch, UINT32 ScratchSize) {
  if (This != Protocol()) {
    return EFI_INVALID_PARAMETER;
  }
  return Decompress(Source, SourceSize, Destination, DestinationSize, Scratch, ScratchSize);
}

// constinit has the table filled in before any dynamic initializer runs, so Protocol() can be used
// during start-up.
constinit EFI_DECOMPRESS_PROTOCOL mProtocol = {ProtocolGetInfo, ProtocolDecompress};

}  // namespace

EFI_STATUS GetInfo(const VOID *Source, UINT32 SourceSize, UINT32 *DestinationSize, UINT32 *ScratchSize) {
  // The size check comes before the subtraction below, which would wrap for a source shorter than
  // the header.
  if (Source == nullptr || DestinationSize == nullptr || ScratchSize == nullptr || SourceSize < kHeaderSize) {
    return EFI_INVALID_PARAMETER;
  }
  const auto *Bytes = static_cast<const uint8_t *>(Source);
  // The source may be longer than the header claims but not shorter; neither output is written
  // until this has passed.
  if (ReadUint32(Bytes) > SourceSize - kHeaderSize) {
    return EFI_INVALID_PARAMETER;
  }
  *DestinationSize = ReadUint32(Bytes + 4);
  *ScratchSize = kScratchBytes;
  return EFI_SUCCESS;
}

EFI_STATUS Decompress(const VOID *Source, UINT32 SourceSize, VOID *Destination, UINT32 DestinationSize, VOID *Scratch,
                      UINT32 ScratchSize) {
  UINT32 OriginalSize = 0, Needed = 0;
  // The sizes are read again from the source, so a caller need not have called GetInfo, and the
  // buffers are checked against them.
  EFI_STATUS Status = GetInfo(Source, SourceSize, &OriginalSize, &Needed);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if ((Destination == nullptr && OriginalSize != 0) || DestinationSize < OriginalSize || Scratch == nullptr ||
      ScratchSize < Needed) {
    return EFI_INVALID_PARAMETER;
  }
  void *Place = Scratch;
  size_t Room = ScratchSize;
  // Moves Place up to the next aligned address.
  if (std::align(alignof(DecoderState), sizeof(DecoderState), Place, Room) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Constructing the state anew clears whatever the scratch memory held.
  auto *State = new (Place) DecoderState();
  const auto *Bytes = static_cast<const uint8_t *>(Source);
  // The reader is limited to the compressed size in the header, so bytes after it are not read
  // even if SourceSize is larger.
  BitReader Reader(Bytes + kHeaderSize, ReadUint32(Bytes));
  const bool Expanded = Expand(Reader, *State, static_cast<uint8_t *>(Destination), OriginalSize);
  // Destroyed by hand because the memory stays the caller's. When expansion fails, the destination
  // may already hold part of the output.
  State->~DecoderState();
  return Expanded ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_DECOMPRESS_PROTOCOL *Protocol() { return &mProtocol; }

}  // namespace kapuhost::decompress
