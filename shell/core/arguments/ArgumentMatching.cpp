// The sources the shell library binds, and how option words are compared.
#include "library/memory/MemoryLib.h"
#include "library/sort/SortLib.h"
#include "library/string/StringLib.h"
#include "shell/core/arguments/ArgumentsInternal.h"

namespace {

constinit SHELL_ARGUMENT_SOURCES mSources = {nullptr, nullptr, nullptr};

// Prefixes up to this many characters are compared from a stack copy; longer ones from pool.
constexpr UINTN StackPrefixLength = 32;

INTN CompareNoCase(const CHAR16 *Left, const CHAR16 *Right) {
  EFI_UNICODE_COLLATION_PROTOCOL *Collation = ArgumentsCollation();
  if (Collation != nullptr) {
    return Collation->StriColl(Collation, (CHAR16 *)Left, (CHAR16 *)Right);
  }
  return CompareStrNoCase(&Left, &Right);
}

}  // namespace

extern "C" {

VOID ShellLibBindArgumentSources(const SHELL_ARGUMENT_SOURCES *Sources) {
  mSources = Sources != nullptr ? *Sources : SHELL_ARGUMENT_SOURCES{nullptr, nullptr, nullptr};
}

EFI_UNICODE_COLLATION_PROTOCOL *ArgumentsCollation() {
  return mSources.Collation != nullptr ? *mSources.Collation : nullptr;
}

EFI_SHELL_PARAMETERS_PROTOCOL *ArgumentsParameters() {
  return mSources.Parameters != nullptr ? *mSources.Parameters : nullptr;
}

EFI_SHELL_PROTOCOL *ArgumentsShell() { return mSources.Shell != nullptr ? *mSources.Shell : nullptr; }

BOOLEAN ArgWordEqualsNoCase(const CHAR16 *Word, const CHAR16 *Name) { return CompareNoCase(Word, Name) == 0; }

BOOLEAN ArgWordStartsWith(const CHAR16 *Word, const CHAR16 *Prefix) {
  UINTN Length = StrLen(Prefix);
  if (StrnLenS(Word, Length) < Length) {
    return FALSE;
  }
  if (Length == 0 || StrnCompare(Word, Prefix, Length) == 0) {
    return TRUE;
  }
  // The collation compares whole strings, so the word's first Length characters are copied out.
  CHAR16 StackCopy[StackPrefixLength + 1];
  CHAR16 *Head = Length <= StackPrefixLength ? StackCopy : (CHAR16 *)PoolAllocate((Length + 1) * sizeof(CHAR16));
  if (Head == nullptr) {
    return FALSE;
  }
  MemCopy(Head, Word, Length * sizeof(CHAR16));
  Head[Length] = 0;
  BOOLEAN Matches = CompareNoCase(Head, Prefix) == 0;
  if (Head != StackCopy) {
    PoolFree(Head);
  }
  return Matches;
}

}  // extern "C"
