// The sorted lists of registered commands and built-in aliases, and the profile list.
#include "library/debug/DebugLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/registry/RegistryInternal.h"

namespace {

// Keeps the shell's commands and built-in aliases in two sorted lists, and the profile names in
// one string of the form ";Driver1;Debug1;". Registration copies the names into pool memory owned
// by the entries, and the destructor frees them with the profile string. The constructor must run
// before any registration, because it empties the list heads without freeing what hangs on them.
constinit CHAR16 *mProfileList = nullptr;
constinit UINTN mProfileListSize = 0;  // bytes allocated

// Puts Entry at the front of List, then moves it back past every entry whose key compares
// lower or equal, so the list stays in ascending collation order.
template <typename RECORD>
VOID InsertSorted(LIST_NODE *List, RECORD *Entry, CHAR16 *RECORD::*Key) {
  // With "cd" and "map" listed, "ls" goes in front, swaps once with "cd" and stops at "map". An
  // equal key is passed too, so entries with the same name keep the order of their registration.
  PrependListEntry(List, &Entry->Link);
  LIST_NODE *Next = GetNodeAfter(List, &Entry->Link);
  while (!IsListEnd(List, Next)) {
    // The cast takes the node's address as the record's, so Link must stay the first member of
    // both entry types.
    RECORD *Other = (RECORD *)Next;
    if (CmdLibCompareNames(Entry->*Key, Other->*Key) < 0) {
      break;
    }
    ExchangeListEntries(&Entry->Link, Next);
    Next = GetNodeAfter(List, &Entry->Link);
  }
}

// Appends Name and ';' to the profile list (started with ';'), once per name.
EFI_STATUS AddProfile(const CHAR16 *Name) {
  // A command without a profile is normal and must not fail its registration.
  if (Name == nullptr || Name[0] == 0) {
    return EFI_SUCCESS;
  }
  if (mProfileList != nullptr) {
    // Match whole names between separators, so "Debug" does not hide behind "Debug1".
    UINTN NameLength = StrLen(Name);
    for (const CHAR16 *At = StrStr(mProfileList, Name); At != nullptr; At = StrStr(At + 1, Name)) {
      // The list starts with ';', so a name that does not itself start with ';' is never found at
      // index 0 and At[-1] stays inside the string.
      if (At[-1] == u';' && At[NameLength] == u';') {
        return EFI_SUCCESS;
      }
    }
  }
  UINTN Used = mProfileList == nullptr ? sizeof(CHAR16) : StrSize(mProfileList);
  // Sizes are in bytes and Used already counts the terminator. A first "Driver1" needs 2 + (7 + 1
  // + 1) * 2 = 20 bytes, the extra character being the leading ';'. Adding "Debug1" then needs 20
  // + (6 + 1) * 2 = 34.
  UINTN Needed = Used + (StrLen(Name) + 1 + (mProfileList == nullptr ? 1 : 0)) * sizeof(CHAR16);
  CHAR16 *Grown = (CHAR16 *)PoolReallocate(mProfileListSize, Needed, mProfileList);
  if (Grown == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (mProfileList == nullptr) {
    // The append looks for the end of the string, so a new buffer needs its terminator first.
    Grown[0] = 0;
    StrAppendSafe(Grown, Needed / sizeof(CHAR16), u";");
  }
  mProfileList = Grown;
  mProfileListSize = Needed;
  StrAppendSafe(mProfileList, Needed / sizeof(CHAR16), Name);
  StrAppendSafe(mProfileList, Needed / sizeof(CHAR16), u";");
  return EFI_SUCCESS;
}

}  // namespace

extern "C" {

constinit LIST_NODE mRegisteredCommands = {&mRegisteredCommands, &mRegisteredCommands};
constinit LIST_NODE mCommandAliases = {&mCommandAliases, &mCommandAliases};

EFI_STATUS CmdLibRegisterCommand(const CHAR16 *CommandString, SHELL_COMMAND_HANDLER Handler,
                                 SHELL_MAN_FILE_NAME_GETTER ManFileNameGetter, const CHAR16 *ProfileName,
                                 BOOLEAN AffectsLastError, EFI_HII_HANDLE HelpHiiHandle, EFI_STRING_ID HelpStringId) {
  ASSERT(CommandString != nullptr && Handler != nullptr);
  if (CommandString == nullptr || CommandString[0] == 0 || Handler == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // This also refuses a name that a dynamic command of another image already answers to.
  if (CmdLibIsCommandRegistered(CommandString)) {
    return EFI_ALREADY_STARTED;
  }
  auto *Entry = (SHELL_COMMAND_ENTRY *)PoolAllocateZeroed(sizeof(SHELL_COMMAND_ENTRY));
  if (Entry == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->CommandString = PoolCopyString(CommandString);
  if (Entry->CommandString == nullptr) {
    PoolFree(Entry);
    return EFI_OUT_OF_RESOURCES;
  }
  // The profile goes first: when it cannot be recorded nothing has changed yet.
  if (EFI_ERROR(AddProfile(ProfileName))) {
    PoolFree(Entry->CommandString);
    PoolFree(Entry);
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->Handler = Handler;
  Entry->ManFileNameGetter = ManFileNameGetter;
  Entry->AffectsLastError = AffectsLastError;
  Entry->HelpHiiHandle = HelpHiiHandle;
  Entry->HelpStringId = HelpStringId;
  // Linking comes last, so the failure paths above can free the entry without unlinking it.
  InsertSorted(&mRegisteredCommands, Entry, &SHELL_COMMAND_ENTRY::CommandString);
  return EFI_SUCCESS;
}

// Unlike commands, aliases are not checked for duplicates: registering one twice leaves two
// entries.
EFI_STATUS CmdLibRegisterAlias(const CHAR16 *CommandString, const CHAR16 *Alias) {
  ASSERT(CommandString != nullptr && Alias != nullptr);
  if (CommandString == nullptr || Alias == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Entry = (SHELL_ALIAS_ENTRY *)PoolAllocateZeroed(sizeof(SHELL_ALIAS_ENTRY));
  if (Entry == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->CommandString = PoolCopyString(CommandString);
  Entry->Alias = PoolCopyString(Alias);
  // Both copies are attempted before this check, so either one may exist and has to be freed on
  // its own.
  if (Entry->CommandString == nullptr || Entry->Alias == nullptr) {
    if (Entry->CommandString != nullptr) {
      PoolFree(Entry->CommandString);
    }
    if (Entry->Alias != nullptr) {
      PoolFree(Entry->Alias);
    }
    PoolFree(Entry);
    return EFI_OUT_OF_RESOURCES;
  }
  InsertSorted(&mCommandAliases, Entry, &SHELL_ALIAS_ENTRY::Alias);
  return EFI_SUCCESS;
}

const SHELL_COMMAND_ENTRY *CmdLibFindCommand(const CHAR16 *CommandString) {
  if (CommandString == nullptr) {
    return nullptr;
  }
  for (SHELL_COMMAND_ENTRY *Entry : LIST_ITEMS(&mRegisteredCommands, SHELL_COMMAND_ENTRY, Link)) {
    if (CmdLibCompareNames(Entry->CommandString, CommandString) == 0) {
      return Entry;
    }
  }
  return nullptr;
}

BOOLEAN CmdLibIsCommandRegistered(const CHAR16 *CommandString) {
  return CmdLibFindCommand(CommandString) != nullptr || CmdLibFindDynamicCommand(CommandString) != nullptr;
}

BOOLEAN CmdLibIsAliasWord(const CHAR16 *Word) {
  if (Word == nullptr) {
    return FALSE;
  }
  for (SHELL_ALIAS_ENTRY *Entry : LIST_ITEMS(&mCommandAliases, SHELL_ALIAS_ENTRY, Link)) {
    // Both sides of an alias count: with "dir" standing for "ls", either word gives TRUE.
    if (CmdLibCompareNames(Entry->CommandString, Word) == 0 || CmdLibCompareNames(Entry->Alias, Word) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

const LIST_NODE *CmdLibCommandList() { return &mRegisteredCommands; }

const LIST_NODE *CmdLibAliasList() { return &mCommandAliases; }

// Null until a first profile is recorded. A later registration may move the string, so don't keep
// the pointer across one.
const CHAR16 *CmdLibProfileList() { return mProfileList; }

const CHAR16 *CmdLibManFileNameOfCommand(const CHAR16 *CommandString) {
  const SHELL_COMMAND_ENTRY *Entry = CmdLibFindCommand(CommandString);
  return Entry != nullptr && Entry->ManFileNameGetter != nullptr ? Entry->ManFileNameGetter() : nullptr;
}

EFI_STATUS CmdLibConstructor() {
  InitListHead(&mRegisteredCommands);
  InitListHead(&mCommandAliases);
  CmdLibResetState();
  EFI_STATUS Status = CmdLibSelectCollation();
  ASSERT_EFI_ERROR(Status);
  return EFI_SUCCESS;
}

VOID CmdLibDestructor() {
  while (!IsListEmpty(&mRegisteredCommands)) {
    auto *Entry = (SHELL_COMMAND_ENTRY *)GetFirstNode(&mRegisteredCommands);
    // The links live inside the entry, so it has to leave the list before its memory is freed.
    UnlinkListEntry(&Entry->Link);
    PoolFree(Entry->CommandString);
    PoolFree(Entry);
  }
  while (!IsListEmpty(&mCommandAliases)) {
    auto *Entry = (SHELL_ALIAS_ENTRY *)GetFirstNode(&mCommandAliases);
    UnlinkListEntry(&Entry->Link);
    PoolFree(Entry->CommandString);
    PoolFree(Entry->Alias);
    PoolFree(Entry);
  }
  if (mProfileList != nullptr) {
    PoolFree(mProfileList);
  }
  // Pointer and size are cleared together, so that a later registration starts a new list instead
  // of growing freed memory.
  mProfileList = nullptr;
  mProfileListSize = 0;
  CmdLibResetState();
  mCollation = nullptr;
}

}  // extern "C"
