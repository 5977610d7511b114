// Queries over an argument package, and freeing it.
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/arguments/ArgumentsInternal.h"

namespace {

// Looks up options and positional words in a parsed package, and frees it. The flag and value
// queries share one search, FindOption, which asks EntryMatches about each entry in turn; the
// count and positional queries walk the same list but take only entries without a name. Returned
// strings belong to the entries, so they must not be used after ShellLibFreeArgs.
BOOLEAN EntryMatches(const SHELL_ARG_ENTRY *Entry, const CHAR16 *Key) {
  if (Entry->Name == nullptr) {
    return FALSE;
  }
  if (Entry->Type == OptionStart) {
    return ArgWordStartsWith(Entry->Name, Key);
  }
  return ArgWordEqualsNoCase(Entry->Name, Key);
}

// The first option entry in list order (the last on the command line) that matches Key.
const SHELL_ARG_ENTRY *FindOption(const SHELL_ARG_PACKAGE *Package, const CHAR16 *Key) {
  if (Package == nullptr || Key == nullptr) {
    return nullptr;
  }
  for (const SHELL_ARG_ENTRY *Entry : LIST_ITEMS(Package, SHELL_ARG_ENTRY, Link)) {
    if (EntryMatches(Entry, Key)) {
      return Entry;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" {

BOOLEAN ShellLibArgFlag(const SHELL_ARG_PACKAGE *Package, const CHAR16 *Key) {
  return FindOption(Package, Key) != nullptr;
}

const CHAR16 *ShellLibArgValue(const SHELL_ARG_PACKAGE *Package, const CHAR16 *Key) {
  const SHELL_ARG_ENTRY *Entry = FindOption(Package, Key);
  if (Entry == nullptr) {
    return nullptr;
  }
  // Key matched as a prefix, so skipping its length lands on the glued text: for the word -aHS,
  // key "-a" gives "HS"; for a bare -a it gives an empty string, not NULL.
  if (Entry->Type == OptionStart) {
    return Entry->Name + StrLen(Key);
  }
  return Entry->Value;
}

UINTN ShellLibArgCount(const SHELL_ARG_PACKAGE *Package) {
  if (Package == nullptr) {
    return 0;
  }
  UINTN Count = 0;
  for (SHELL_ARG_ENTRY *Item : LIST_ITEMS(Package, SHELL_ARG_ENTRY, Link)) {
    if (Item->Name == nullptr) {
      Count++;
    }
  }
  return Count;
}

const CHAR16 *ShellLibArgPositional(const SHELL_ARG_PACKAGE *Package, UINTN Position) {
  if (Package == nullptr) {
    return nullptr;
  }
  for (const SHELL_ARG_ENTRY *Entry : LIST_ITEMS(Package, SHELL_ARG_ENTRY, Link)) {
    // Only positional words count: options carry Position -1, which (UINTN)-1 must not find.
    if (Entry->Name == nullptr && Entry->Position >= 0 && (UINTN)Entry->Position == Position) {
      return Entry->Value;
    }
  }
  return nullptr;
}

VOID ShellLibFreeArgs(SHELL_ARG_PACKAGE *Package) {
  if (Package == nullptr) {
    return;
  }
  // Each entry is unlinked before it is freed because its list link lies inside the freed memory.
  // Taking the first node anew each time avoids stepping on from a freed entry.
  while (!IsListEmpty(Package)) {
    SHELL_ARG_ENTRY *Entry = BASE_CR(GetFirstNode(Package), SHELL_ARG_ENTRY, Link);
    UnlinkListEntry(&Entry->Link);
    ArgFreeEntry(Entry);
  }
  PoolFree(Package);
}

// Name and Value go first, since their pointers are read from the entry itself. Either may be
// NULL: positional words have no name, and an option may have no value.
VOID ArgFreeEntry(SHELL_ARG_ENTRY *Entry) {
  if (Entry->Name != nullptr) {
    PoolFree(Entry->Name);
  }
  if (Entry->Value != nullptr) {
    PoolFree(Entry->Value);
  }
  PoolFree(Entry);
}

}  // extern "C"
