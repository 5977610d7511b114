// One pass over the input with one-step lazy matching: a match found at a position is sent only
// when the next position does not find a longer one.
#include "CompressInternal.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/debug-editors/compress/UefiCompress.h"

namespace compress {
namespace {

// Compresses a buffer into a stream with an eight-byte header. CompressBuffer reserves the header,
// CompressAll walks the input and queues literals and matches, and a last flush writes what is
// still queued. The sizes are known just then, so a second writer goes back over the header. The
// working tables live for one call and are released on success and on failure.
struct CompressorTables {
  // Null marks a table not allocated yet, so a partly failed AllocateTables can be cleaned up by
  // its caller.
  BlockState *Block = nullptr;
  UINT8 *BlockBuffer = nullptr;
  UINT32 *Head = nullptr;
  UINT32 *Previous = nullptr;
};

VOID CmpReleaseBuffers(CompressorTables &Tables) {
  FreeIfSet(Tables.Block);
  FreeIfSet(Tables.BlockBuffer);
  FreeIfSet(Tables.Head);
  FreeIfSet(Tables.Previous);
}

// The block buffer shrinks by a tenth while the pool refuses it, down to kLeastBlockBuffer.
EFI_STATUS AllocateTables(CompressorTables &Tables) {
  // Zeroing matters: the frequencies start at 0 and FlagMask 0 opens the first group.
  Tables.Block = (BlockState *)PoolAllocateZeroed(sizeof(BlockState));
  Tables.Head = (UINT32 *)PoolAllocate(kHashSize * sizeof(UINT32));
  Tables.Previous = (UINT32 *)PoolAllocate(kWindowSize * sizeof(UINT32));
  if (Tables.Block == nullptr || Tables.Head == nullptr || Tables.Previous == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 Size = kBlockBufferSize;
  while ((Tables.BlockBuffer = (UINT8 *)PoolAllocateZeroed(Size)) == nullptr) {
    // The first retry asks for 16384 / 10 * 9 = 14742 bytes.
    Size = Size / 10 * 9;
    if (Size < kLeastBlockBuffer) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  Tables.Block->Buffer = Tables.BlockBuffer;
  Tables.Block->BufferSize = Size;
  // Bytes of 0xFF make every entry kNoPosition.
  MemFill(Tables.Head, kHashSize * sizeof(UINT32), 0xFF);
  MemFill(Tables.Previous, kWindowSize * sizeof(UINT32), 0xFF);
  return EFI_SUCCESS;
}

Match Capped(Match Found, UINT32 Remaining) {
  // A match must not run past the input. One cut to 2 bytes falls below kMinMatch and goes out as
  // literals.
  if (Found.Length > Remaining) {
    Found.Length = Remaining;
  }
  return Found;
}

VOID CompressAll(MatchFinder &Finder, BlockState &Block, BitWriter &Writer) {
  UINT32 Position = 0;
  UINT32 Remaining = Finder.Size;
  Match Current = Capped(CmpDictInsert(Finder, Position), Remaining);
  while (Remaining > 0) {
    const Match Previous = Current;
    Remaining--;
    Position++;
    // Position equals Finder.Size after the last byte, and at once for empty input, so
    // CmpDictInsert must accept that position.
    Current = Capped(CmpDictInsert(Finder, Position), Remaining);
    // On equal lengths the earlier match is kept.
    if (Current.Length > Previous.Length || Previous.Length < kMinMatch) {
      CmpQueueSymbol(Block, Writer, Finder.Data[Position - 1], 0);
      continue;
    }
    // Distance from the previous position, less one.
    CmpQueueSymbol(Block, Writer, Previous.Length + 253, Position - Previous.Position - 2);
    // One byte of the match is already consumed, so Length - 1 remain. The last step searches,
    // because its position starts the next symbol.
    for (UINT32 Step = 1; Step < Previous.Length; ++Step) {
      Remaining--;
      Position++;
      if (Step + 1 < Previous.Length) {
        CmpDictLink(Finder, Position);
      } else {
        Current = CmpDictInsert(Finder, Position);
      }
    }
    Current = Capped(Current, Remaining);
  }
}

}  // namespace
}  // namespace compress

using namespace compress;

EFI_STATUS CompressBuffer(const VOID *Source, UINT32 SourceSize, VOID *Destination, UINT32 *DestinationSize) {
  if ((Source == nullptr && SourceSize != 0) || DestinationSize == nullptr ||
      (Destination == nullptr && *DestinationSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  CompressorTables Tables;
  const EFI_STATUS Status = AllocateTables(Tables);
  if (EFI_ERROR(Status)) {
    CmpReleaseBuffers(Tables);
    return Status;
  }

  BitWriter Writer = {(UINT8 *)Destination, *DestinationSize, 0, 0, 0};
  CmpEmitUint32(Writer, 0);
  CmpEmitUint32(Writer, 0);
  MatchFinder Finder = {(const UINT8 *)Source, SourceSize, Tables.Head, Tables.Previous};
  CompressAll(Finder, *Tables.Block, Writer);
  CmpFlushBlock(*Tables.Block, Writer);
  // Seven zero bits push out a partly filled byte; if none was begun, they stay pending and are
  // dropped.
  CmpEmitBits(Writer, 7, 0);
  CmpReleaseBuffers(Tables);

  CmpEmitByte(Writer, 0);
  const UINT64 Total = Writer.Written;
  if (Total > 0xFFFFFFFF) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // The header, now that the sizes are known.
  BitWriter Header = {(UINT8 *)Destination, *DestinationSize, 0, 0, 0};
  CmpEmitUint32(Header, (UINT32)(Total - 8));
  CmpEmitUint32(Header, SourceSize);
  // DestinationSize is input and output, so the capacity is saved before the needed size replaces
  // it.
  const UINT32 Given = *DestinationSize;
  *DestinationSize = (UINT32)Total;
  return Total > Given ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS;
}
