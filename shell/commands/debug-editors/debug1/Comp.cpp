// comp [-n count] [-s size] file1 file2: compares two files byte by byte and shows each run of
// differing bytes as a block from both files, up to count blocks.
#include "Debug1Strings.h"
#include "Protocol/UnicodeCollation.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

constexpr CHAR16 kComp[] = u"comp";
constinit const SHELL_OPTION_ITEM mCompOptions[] = {{u"-n", OptionValue}, {u"-s", OptionValue}, {nullptr, OptionEnd}};

constexpr UINTN kChunkSize = 64 * 1024;

// One file read a byte at a time, through a chunk buffer.
struct BYTE_READER {
  SHELL_FILE_HANDLE File;
  UINT8 *Chunk;
  // Valid bytes in Chunk.
  UINTN Held;
  // Index of the next byte to hand out, never above Held; equal to Held means the chunk is used
  // up.
  UINTN Next;
  // Once set it stays set, so the file is not read again after its end or an error.
  BOOLEAN Ended;

  // FALSE at the end of the file (or when a read fails); *Byte is then 0.
  BOOLEAN Read(UINT8 *Byte) {
    *Byte = 0;
    // Held and Next both start at 0, so the first call fills the chunk.
    if (Next == Held && !Ended) {
      Held = kChunkSize;
      // Held carries the buffer size in and the number of bytes read out. An error, a count of 0
      // and a count beyond the buffer all end the file.
      if (EFI_ERROR(ShellLibReadFile(File, &Held, Chunk)) || Held == 0 || Held > kChunkSize) {
        Held = 0;
        Ended = TRUE;
      }
      Next = 0;
    }
    if (Next == Held) {
      return FALSE;
    }
    *Byte = Chunk[Next++];
    return TRUE;
  }
};

// Matching: no block is open and equal bytes are passed over. Collecting: bytes of both files go
// into the blocks, whether equal or not. Pending: the block just shown differed to its end, so the
// rest of that run is skipped until the files agree again.
enum COMPARE_STATE : UINT8 {
  CompareMatching,
  CompareCollecting,
  ComparePending
};

struct COMPARE_BLOCK {
  // Room for BlockSize bytes, of which the first Count are valid.
  UINT8 *Bytes;
  UINT64 Count;
};

VOID PrintDifference(const CHAR16 *FileName, const CHAR16 *FileTag, const COMPARE_BLOCK &Block, UINT64 Address,
                     UINT64 BlockSize) {
  ShellLibPrintAt(-1, -1, u"%s: %s\r\n  %08Lx:", FileTag, FileName, Address);
  for (UINT64 Index = 0; Index < Block.Count; Index++) {
    ShellLibPrintAt(-1, -1, u" %02x", Block.Bytes[Index]);
  }
  // Both blocks fill in step, so a block is shorter than BlockSize only when its file has ended.
  if (Block.Count < BlockSize) {
    CmdLibPrint(STR_COMP_END_OF_FILE);
  }
  ShellLibPrintAt(-1, -1, u"    *");
  for (UINT64 Index = 0; Index < Block.Count; Index++) {
    const UINT8 Byte = Block.Bytes[Index];
    ShellLibPrintAt(-1, -1, u"%c", Byte >= 0x20 && Byte <= 0x7E ? (CHAR16)Byte : u'.');
  }
  ShellLibPrintAt(-1, -1, u"*\r\n");
}

// Drops the first Count bytes of a block (never more than it holds), zeroing the freed tail.
VOID DropFront(COMPARE_BLOCK &Block, UINT64 Count, UINT64 BlockSize) {
  // The two blocks can hold different counts, and the same Count is dropped from both; the shorter
  // one is simply emptied.
  if (Count > Block.Count) {
    Count = Block.Count;
  }
  MemCopy(Block.Bytes, Block.Bytes + Count, (UINTN)(BlockSize - Count));
  // Keeps the bytes past Count at zero. AdvancePastBlock compares up to the larger count and so
  // reads this tail of the shorter block.
  MemZero(Block.Bytes + BlockSize - Count, (UINTN)Count);
  Block.Count -= Count;
}

struct COMPARISON {
  const CHAR16 *Names[2];  // found paths
  UINT64 BlockLimit;
  UINT64 BlockSize;
  COMPARE_BLOCK Blocks[2];
  UINT64 Reported;
};

// After a block was shown: where the next one starts, and what is dropped before it.
VOID AdvancePastBlock(COMPARISON &Compare, COMPARE_STATE &State, UINT64 &BlockStart) {
  COMPARE_BLOCK &First = Compare.Blocks[0];
  COMPARE_BLOCK &Second = Compare.Blocks[1];
  const UINT64 Smaller = First.Count < Second.Count ? First.Count : Second.Count;
  const UINT64 Larger = First.Count < Second.Count ? Second.Count : First.Count;
  // Byte 0 is where the difference began, and CompareFiles comes here only when both blocks hold
  // at least one byte, so the search for the end of the run starts at 1.
  UINT64 Index = 1;
  while (Index < Smaller && First.Bytes[Index] != Second.Bytes[Index]) {
    Index++;
  }
  // No equal pair was found, so the difference may continue in the unread bytes.
  if (Index >= Smaller && State != CompareMatching) {
    State = ComparePending;
    Index = Smaller;
  } else {
    // The run ended inside the block; now the equal bytes after it are passed over to find a
    // second difference. With "abcd" and "xbyd", Index stops at 1 above and at 2 here.
    while (Index < Larger && First.Bytes[Index] == Second.Bytes[Index]) {
      Index++;
    }
    if (Index < Larger) {
      // The next block starts at that second difference and keeps the bytes already read: in the
      // example both files drop two bytes and go on with "cd" and "yd".
      BlockStart += Index;
      State = CompareCollecting;
    } else {
      State = CompareMatching;
    }
  }
  DropFront(First, Index, Compare.BlockSize);
  DropFront(Second, Index, Compare.BlockSize);
}

VOID CompareFiles(COMPARISON &Compare, BYTE_READER *Readers) {
  COMPARE_STATE State = CompareMatching;
  // Raised before use, so offsets count from 1.
  UINT64 Position = 0;
  UINT64 BlockStart = 0;
  while (Compare.Reported < Compare.BlockLimit && !ShellLibBreakRequested()) {
    UINT8 Bytes[2];
    // Both files are read on each pass, even after one has ended, so that Position holds for both.
    const BOOLEAN Got[2] = {Readers[0].Read(&Bytes[0]), Readers[1].Read(&Bytes[1])};
    Position++;
    BOOLEAN Collect = TRUE;
    // The first file is used up and none of its bytes wait to be shown. That ends the comparison
    // if the second is in the same state, or if the rest of a shown difference was being skipped.
    if (!Got[0] && Compare.Blocks[0].Count == 0) {
      if ((!Got[1] && Compare.Blocks[1].Count == 0) || State == ComparePending) {
        break;
      }
    } else if (State == ComparePending) {
      // While a shown difference is being skipped, the end of either file ends the comparison;
      // what is left of the longer one is not reported.
      if (!Got[0] || !Got[1]) {
        break;
      }
      if (Bytes[0] == Bytes[1]) {
        State = CompareMatching;
      }
      // The pair that ends the skipping is equal, so there is nothing to collect from it.
      Collect = FALSE;
    }
    // The differing pair itself becomes the first byte of each block, through the loop below.
    if (Collect && State == CompareMatching && Bytes[0] != Bytes[1]) {
      BlockStart = Position;
      State = CompareCollecting;
    } else if (Collect && State != CompareCollecting) {
      Collect = FALSE;
    }
    for (UINTN File = 0; Collect && File < 2; File++) {
      if (Got[File] && Compare.Blocks[File].Count < Compare.BlockSize) {
        Compare.Blocks[File].Bytes[Compare.Blocks[File].Count++] = Bytes[File];
      }
    }
    // A block is shown once either side is full or both files have ended. This needs BlockSize to
    // be at least 1, otherwise empty blocks would count as full.
    if (Compare.Blocks[0].Count != Compare.BlockSize && Compare.Blocks[1].Count != Compare.BlockSize &&
        (Got[0] || Got[1])) {
      continue;
    }
    Compare.Reported++;
    CmdLibPrint(STR_COMP_DIFFERENCE, Compare.Reported);
    PrintDifference(Compare.Names[0], u"File1", Compare.Blocks[0], BlockStart, Compare.BlockSize);
    PrintDifference(Compare.Names[1], u"File2", Compare.Blocks[1], BlockStart, Compare.BlockSize);
    // An empty block means that file had nothing left at this offset, so the longer file's
    // remainder is shown as this one block only.
    if (Compare.Blocks[0].Count == 0 || Compare.Blocks[1].Count == 0) {
      break;
    }
    AdvancePastBlock(Compare, State, BlockStart);
  }
}

// A count or size option; FALSE after its message. "all" (for -n only) is no limit.
BOOLEAN ReadCountOption(const SHELL_ARG_PACKAGE *Package, const CHAR16 *Flag, BOOLEAN AllowAll, UINT64 *Value) {
  // Without the flag, Value keeps the default set by the caller.
  if (!ShellLibArgFlag(Package, Flag)) {
    return TRUE;
  }
  const CHAR16 *Text = ShellLibArgValue(Package, Flag);
  if (Text == nullptr) {
    CmdLibPrint(STR_GEN_NO_VALUE, kComp, Flag);
    return FALSE;
  }
  EFI_UNICODE_COLLATION_PROTOCOL *Collation = CmdLibCollation();
  // The collation protocol compares without regard to case, so "ALL" works too; without the
  // protocol the word is parsed as a number and refused.
  if (AllowAll && Collation != nullptr && Collation->StriColl(Collation, (CHAR16 *)Text, (CHAR16 *)u"all") == 0) {
    *Value = ~0ull;
    return TRUE;
  }
  // Zero is refused: as a limit it would stop before the first block, and as a size it would break
  // the full-block test in CompareFiles.
  if (EFI_ERROR(ShellLibStrToUint64(Text, Value, FALSE, TRUE)) || *Value == 0) {
    CmdLibPrint(STR_GEN_PARAM_BAD_VALUE, kComp, Text, Flag);
    return FALSE;
  }
  return TRUE;
}

SHELL_STATUS RunComp(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  CHAR16 *Paths[2] = {};
  SHELL_FILE_HANDLE Files[2] = {};
  SHELL_STATUS Result = SHELL_SUCCESS;
  for (UINTN File = 0; File < 2; File++) {
    const CHAR16 *Name = ShellLibArgPositional(Package, File + 1);
    Paths[File] = ShellLibFindFileInPath(Name);
    // The loop goes on after a failure, so two bad names give two messages.
    if (Paths[File] == nullptr) {
      CmdLibPrint(STR_GEN_FILE_NF, kComp, Name);
      Result = SHELL_NOT_FOUND;
    } else if (EFI_ERROR(ShellLibOpenFileByName(Paths[File], &Files[File], EFI_FILE_MODE_READ, 0))) {
      // The cleanup below closes handles that are not null.
      Files[File] = nullptr;
      CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kComp, Name);
      Result = SHELL_NOT_FOUND;
    }
  }
  // The defaults are at most 10 blocks of 4 bytes.
  COMPARISON Compare = {{Paths[0], Paths[1]}, 10, 4, {}, 0};
  if (Result == SHELL_SUCCESS) {
    UINT64 Sizes[2] = {};
    ShellLibGetFileSize(Files[0], &Sizes[0]);
    ShellLibGetFileSize(Files[1], &Sizes[1]);
    // Both options are read before either result is tested, so two bad values are both reported.
    const BOOLEAN CountRead = ReadCountOption(Package, u"-n", TRUE, &Compare.BlockLimit);
    const BOOLEAN SizeRead = ReadCountOption(Package, u"-s", FALSE, &Compare.BlockSize);
    const UINT64 Largest = Sizes[0] > Sizes[1] ? Sizes[0] : Sizes[1];
    // A block never needs more than the larger file: -s 100 on files of 10 and 20 bytes becomes
    // 20. Two empty files give 1, which keeps the size above zero. This also bounds the
    // allocations below.
    if (Compare.BlockSize > Largest) {
      Compare.BlockSize = Largest != 0 ? Largest : 1;
    }
    Result = CountRead && SizeRead ? SHELL_SUCCESS : SHELL_INVALID_PARAMETER;
  }
  UINT8 *Chunks[2] = {};
  if (Result == SHELL_SUCCESS) {
    Compare.Blocks[0].Bytes = (UINT8 *)PoolAllocateZeroed((UINTN)Compare.BlockSize);
    Compare.Blocks[1].Bytes = (UINT8 *)PoolAllocateZeroed((UINTN)Compare.BlockSize);
    Chunks[0] = (UINT8 *)PoolAllocate(kChunkSize);
    Chunks[1] = (UINT8 *)PoolAllocate(kChunkSize);
    if (Compare.Blocks[0].Bytes == nullptr || Compare.Blocks[1].Bytes == nullptr || Chunks[0] == nullptr ||
        Chunks[1] == nullptr) {
      Result = SHELL_OUT_OF_RESOURCES;
    }
  }
  if (Result == SHELL_SUCCESS) {
    BYTE_READER Readers[2] = {{Files[0], Chunks[0], 0, 0, FALSE}, {Files[1], Chunks[1], 0, 0, FALSE}};
    CompareFiles(Compare, Readers);
    if (Compare.Reported == 0) {
      CmdLibPrint(STR_COMP_NO_DIFFERENCES);
    } else {
      CmdLibPrint(STR_COMP_DIFFERENCES);
      Result = SHELL_NOT_EQUAL;
    }
  }
  // Every outcome passes through here, which is why the arrays start out null: only what was
  // really opened or allocated is released.
  for (UINTN File = 0; File < 2; File++) {
    FreeIfSet(Compare.Blocks[File].Bytes);
    FreeIfSet(Chunks[File]);
    FreeIfSet(Paths[File]);
    if (Files[File] != nullptr) {
      ShellLibCloseFile(&Files[File]);
    }
  }
  return Result;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellCompCommand = {
    kComp, mCompOptions, 2, 2, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDebug1Strings, RunComp};
