// Growing strings and search-and-replace, the two string helpers of the shell library.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/shelllib/ShellLib.h"

// Builds strings in pool memory and rewrites text into a caller's fixed buffer. AppendStringGrow
// adds at most Count characters, or all of Source when Count is 0, and the caller frees the
// resulting string. When a Size is given it holds the block's length in bytes and must come back
// unchanged with the next append, because it decides when to grow. ShellLibReplaceText allocates
// nothing: it walks Source once and copies either one character or the replacement.
CHAR16 *AppendStringGrow(CHAR16 **Destination, UINTN *Size, const CHAR16 *Source, UINTN Count) {
  ASSERT_NOT_NULL(Destination);
  if (Destination == nullptr) {
    return nullptr;
  }
  if (Source == nullptr) {
    return *Destination;
  }
  // The old pointer is dropped, not freed, so a caller that still owns a block there must not
  // reset the size to 0.
  if (Size != nullptr && *Size == 0) {
    *Destination = nullptr;  // a size of 0 starts a new string
  }
  UINTN SourceLength = StrLen(Source);
  if (Count == 0 || Count > SourceLength) {
    Count = SourceLength;
  }
  UINTN CurrentLength = *Destination != nullptr ? StrLen(*Destination) : 0;

  if (Size != nullptr) {
    UINTN Needed = (CurrentLength + Count + 1) * sizeof(CHAR16);
    UINTN NewSize = *Size;
    // Each step has room for several pieces of this length, which spares small appends a
    // reallocation. Starting from 0, "abc" needs 8 bytes and one step gives 4 * 4 * 2 = 32, enough
    // for 15 characters and the terminator.
    while (NewSize < Needed) {
      NewSize += 4 * (Count + 1) * sizeof(CHAR16);
    }
    if (NewSize != *Size || *Destination == nullptr) {
      CHAR16 *Grown = (CHAR16 *)(*Destination == nullptr ? PoolAllocateZeroed(NewSize)
                                                         : PoolReallocate(*Size, NewSize, *Destination));
      if (Grown == nullptr) {
        return nullptr;  // *Destination and *Size still describe the old block, which the caller frees
      }
      MemZero((CHAR8 *)Grown + CurrentLength * sizeof(CHAR16), NewSize - CurrentLength * sizeof(CHAR16));
      *Destination = Grown;
      *Size = NewSize;
    }
  } else {
    // Without a size the destination must be empty: a fresh buffer of Count + 1 characters.
    ASSERT(CurrentLength == 0);
    *Destination = (CHAR16 *)PoolAllocateZeroed((Count + 1) * sizeof(CHAR16));
    if (*Destination == nullptr) {
      return nullptr;
    }
    CurrentLength = 0;
  }
  MemCopy(*Destination + CurrentLength, Source, Count * sizeof(CHAR16));
  (*Destination)[CurrentLength + Count] = 0;
  return *Destination;
}

EFI_STATUS ShellLibReplaceText(const CHAR16 *Source, CHAR16 *NewString, UINTN NewSize, const CHAR16 *Find,
                               const CHAR16 *Replace, BOOLEAN SkipAfterCaret) {
  if (Source == nullptr || NewString == nullptr || Find == nullptr || Replace == nullptr || *Find == 0 ||
      *Source == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Capacity = NewSize / sizeof(CHAR16);  // characters, terminator included
  if (Capacity == 0) {
    return EFI_BUFFER_TOO_SMALL;
  }
  // The loop never writes a terminator; it relies on the buffer being zero after whatever has been
  // copied.
  MemZero(NewString, Capacity * sizeof(CHAR16));
  UINTN FindLength = StrLen(Find);
  UINTN ReplaceLength = StrLen(Replace);
  UINTN Written = 0;
  for (const CHAR16 *Walk = Source; *Walk != 0;) {
    // The first test keeps Walk[-1] from reading before Source. The caret is looked up in Source
    // and is itself copied like any other character.
    BOOLEAN AfterCaret = SkipAfterCaret && Walk != Source && Walk[-1] == u'^';
    const CHAR16 *Piece = Walk;
    UINTN PieceLength = 1;
    // A match moves Walk past the found text and the replacement is not searched again, so Replace
    // may contain Find, as when %N becomes %%N.
    if (!AfterCaret && StrnCompare(Walk, Find, FindLength) == 0) {
      Piece = Replace;
      PieceLength = ReplaceLength;
      Walk += FindLength;
    } else {
      Walk++;
    }
    // The 1 reserves the terminator. With a capacity of 8 and 6 characters written, a piece of 2
    // is refused because 6 + 2 + 1 is 9.
    if (Written + PieceLength + 1 > Capacity) {
      return EFI_BUFFER_TOO_SMALL;  // keeps what fitted, terminated
    }
    MemCopy(NewString + Written, Piece, PieceLength * sizeof(CHAR16));
    Written += PieceLength;
  }
  return EFI_SUCCESS;
}
