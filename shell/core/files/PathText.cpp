// Small text helpers for shell paths.
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/files/ShellFiles.h"

extern "C" {

// Builds new pool strings for shell paths, one by joining up to three parts and one by copying a
// limited prefix. Both give null when memory runs out, and the caller frees the result.
CHAR16 *ShellJoinText(const CHAR16 *First, const CHAR16 *Second, const CHAR16 *Third) {
  const CHAR16 *Parts[3] = {First, Second, Third};
  UINTN Length = 0;
  for (const CHAR16 *Part : Parts) {
    Length += Part != nullptr ? StrLen(Part) : 0;
  }
  CHAR16 *Result = (CHAR16 *)PoolAllocate((Length + 1) * sizeof(CHAR16));
  if (Result == nullptr) {
    return nullptr;
  }
  UINTN Used = 0;
  for (const CHAR16 *Part : Parts) {
    // A null part counts as empty, so nothing is copied for it.
    UINTN PartLength = Part != nullptr ? StrLen(Part) : 0;
    MemCopy(Result + Used, Part, PartLength * sizeof(CHAR16));
    Used += PartLength;
  }
  Result[Used] = 0;
  return Result;
}

CHAR16 *ShellCopyText(const CHAR16 *Text, UINTN MaxCharacters) {
  if (Text == nullptr) {
    return nullptr;
  }
  // The full length is measured before the limit applies, so Text must be terminated even for a
  // short prefix.
  UINTN Length = StrLen(Text);
  if (Length > MaxCharacters) {
    Length = MaxCharacters;
  }
  CHAR16 *Copy = (CHAR16 *)PoolAllocate((Length + 1) * sizeof(CHAR16));
  if (Copy != nullptr) {
    MemCopy(Copy, Text, Length * sizeof(CHAR16));
    Copy[Length] = 0;
  }
  return Copy;
}

}  // extern "C"
