// GetEnv, GetEnvEx, SetEnv and the alias members, over the shell-variable cache and the UEFI
// variables under the shell's variable and alias GUIDs.
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/protocol/ProtocolInternal.h"
#include "shell/core/startup/ShellInfo.h"

namespace {

// Names the shell keeps for itself; compared exactly.
constexpr const CHAR16 *kReadOnlyNames[] = {
    u"cwd", u"lasterror", u"profiles", u"uefishellsupport", u"uefishellversion", u"uefiversion"};

BOOLEAN NoNestOption() {
  return (ShellInfoObject.ShellInitSettings.StartupOptionBits & SHELL_OPT_NO_NEST) != 0 ? TRUE : FALSE;
}

// Every cached name with its terminator, then one more empty string.
CHAR16 *AllVariableNames() {
  UINTN Size = 4;
  for (SHELL_VARIABLE_NODE *Item : LIST_ITEMS(&mShellVariableCache, SHELL_VARIABLE_NODE, Link)) {
    Size += StrSize(Item->Key);
  }
  auto *Names = (CHAR16 *)PoolAllocateZeroed(Size);
  if (Names == nullptr) {
    return nullptr;
  }
  CHAR16 *Next = Names;
  for (SHELL_VARIABLE_NODE *Item : LIST_ITEMS(&mShellVariableCache, SHELL_VARIABLE_NODE, Link)) {
    const CHAR16 *Key = Item->Key;
    UINTN KeySize = StrSize(Key);
    MemCopy(Next, Key, KeySize);
    Next += KeySize / sizeof(CHAR16);
  }
  return Names;
}

SHELL_VARIABLE_NODE *CachedVariable(const CHAR16 *Name) {
  for (SHELL_VARIABLE_NODE *Variable : LIST_ITEMS(&mShellVariableCache, SHELL_VARIABLE_NODE, Link)) {
    if (StrCompare(Variable->Key, Name) == 0) {
      return Variable;
    }
  }
  return nullptr;
}

// A lowered pool copy of an alias name; NULL when memory runs out.
CHAR16 *LoweredAlias(const CHAR16 *Alias) {
  auto *Copy = (CHAR16 *)PoolAllocateCopy(StrSize(Alias), Alias);
  LowerCaseInPlace(Copy);
  return Copy;
}

// Every alias variable name followed by ";", in the store's order; NULL on a store error.
CHAR16 *AllAliasNames() {
  UINTN NameSize = 128;
  auto *Name = (CHAR16 *)PoolAllocateZeroed(NameSize);
  CHAR16 *Result = (CHAR16 *)PoolAllocateZeroed(sizeof(CHAR16));
  UINTN ResultLength = 0;
  while (Name != nullptr && Result != nullptr) {
    UINTN Size = NameSize;
    EFI_GUID Guid;
    EFI_STATUS Status = gRT->GetNextVariableName(&Size, Name, &Guid);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      UINTN NewSize = Size > NameSize * 2 ? Size : NameSize * 2;
      Name = (CHAR16 *)PoolReallocate(NameSize, NewSize, Name);
      NameSize = NewSize;
      continue;
    }
    if (Status == EFI_NOT_FOUND) {
      PoolFree(Name);
      return Result;
    }
    if (EFI_ERROR(Status)) {
      break;
    }
    if (!CompareGuid(&Guid, &gShellAliasVendorGuid)) {
      continue;
    }
    UINTN Length = StrLen(Name);
    UINTN OldSize = (ResultLength + 1) * sizeof(CHAR16);
    Result = (CHAR16 *)PoolReallocate(OldSize, OldSize + (Length + 1) * sizeof(CHAR16), Result);
    if (Result == nullptr) {
      break;
    }
    MemCopy(Result + ResultLength, Name, Length * sizeof(CHAR16));
    ResultLength += Length;
    Result[ResultLength++] = u';';
    Result[ResultLength] = 0;
  }
  if (Name != nullptr) {
    PoolFree(Name);
  }
  if (Result != nullptr) {
    PoolFree(Result);
  }
  return nullptr;
}

}  // namespace

CHAR16 *ShellReadVariableText(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes) {
  UINTN Size = 0;
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), Guid, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  auto *Value = (CHAR16 *)PoolAllocateZeroed(Size + sizeof(CHAR16));
  if (Value == nullptr) {
    return nullptr;
  }
  Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), Guid, Attributes, &Size, Value);
  if (EFI_ERROR(Status)) {
    PoolFree(Value);
    return nullptr;
  }
  return Value;
}

extern "C" {

EFI_STATUS SetShellVariable(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile) {
  if (Name == nullptr || Name[0] == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Value == nullptr || Value[0] == 0) {
    // A delete answers as the variable service does: nothing to delete is EFI_NOT_FOUND.
    UINTN Size = 0;
    if (gRT->GetVariable(const_cast<CHAR16 *>(Name), &gShellVariableVendorGuid, nullptr, &Size, nullptr) ==
        EFI_NOT_FOUND) {
      return EFI_NOT_FOUND;
    }
  }
  // The store writes the new value over the old one and updates the cache only once the write
  // went through, so a failing write leaves the old value in place.
  return StoreShellVariable(Name, Value != nullptr ? Value : u"",
                            Volatile ? SHELL_VARIABLE_VOLATILE : SHELL_VARIABLE_NON_VOLATILE);
}

EFIAPI const CHAR16 *EfiShellGetEnv(const CHAR16 *Name) { return EfiShellGetEnvEx(Name, nullptr); }

EFIAPI const CHAR16 *EfiShellGetEnvEx(const CHAR16 *Name, UINT32 *Attributes) {
  if (Name == nullptr) {
    return (const CHAR16 *)KeepReturnedBuffer(AllVariableNames());
  }
  SHELL_VARIABLE_NODE *Cached = CachedVariable(Name);
  if (Cached != nullptr) {
    if (Attributes != nullptr) {
      *Attributes = Cached->Attributes;
    }
    return (const CHAR16 *)KeepReturnedBuffer(PoolAllocateCopy(StrSize(Cached->Value), Cached->Value));
  }
  UINT32 StoredAttributes = 0;
  CHAR16 *Value = ShellReadVariableText(Name, &gShellVariableVendorGuid, &StoredAttributes);
  if (Value == nullptr) {
    return nullptr;
  }
  if (Attributes != nullptr) {
    *Attributes = StoredAttributes;
  }
  // Someone wrote the store behind the shell's back: take everything in again.
  FreeShellVariableList(&mShellVariableCache);
  EFI_STATUS Status = LoadShellVariableList(&mShellVariableCache);
  ASSERT_EFI_ERROR(Status);
  return (const CHAR16 *)KeepReturnedBuffer(Value);
}

EFIAPI EFI_STATUS EfiShellSetEnv(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile) {
  if (Name == nullptr || Name[0] == 0) {
    return EFI_INVALID_PARAMETER;
  }
  for (const CHAR16 *ReadOnly : kReadOnlyNames) {
    if (StrCompare(Name, ReadOnly) == 0) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (StrCompare(Name, u"nonesting") == 0 && !NoNestOption()) {
    return EFI_INVALID_PARAMETER;
  }
  return SetShellVariable(Name, Value, Volatile);
}

EFIAPI const CHAR16 *EfiShellGetAlias(const CHAR16 *Alias, BOOLEAN *Volatile) {
  if (Alias == nullptr) {
    return (const CHAR16 *)KeepReturnedBuffer(AllAliasNames());
  }
  CHAR16 *Lowered = LoweredAlias(Alias);
  if (Lowered == nullptr) {
    return nullptr;
  }
  UINT32 Attributes = 0;
  CHAR16 *Value = ShellReadVariableText(Lowered, &gShellAliasVendorGuid, &Attributes);
  PoolFree(Lowered);
  if (Value != nullptr && Volatile != nullptr) {
    *Volatile = (Attributes & EFI_VARIABLE_NON_VOLATILE) == 0 ? TRUE : FALSE;
  }
  return (const CHAR16 *)KeepReturnedBuffer(Value);
}

EFIAPI EFI_STATUS EfiShellSetAlias(const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Replace, BOOLEAN Volatile) {
  const SHELL_PROTOCOL_BINDINGS &Bindings = ShellProtocolBindings();
  const CHAR16 *Word = Alias != nullptr ? Alias : Command;
  if (Word != nullptr && Bindings.IsAliasWord != nullptr && Bindings.IsAliasWord(Word)) {
    return EFI_ACCESS_DENIED;
  }
  if (Command == nullptr || Command[0] == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // With no alias, Command names the alias to delete.
  CHAR16 *Name = LoweredAlias(Alias != nullptr ? Alias : Command);
  if (Name == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // An existing alias is only overwritten on request (the alias is what is looked up: the
  // command it stands for may well have aliases of its own).
  if (!Replace && Alias != nullptr) {
    CHAR16 *Existing = ShellReadVariableText(Name, &gShellAliasVendorGuid, nullptr);
    if (Existing != nullptr) {
      PoolFree(Existing);
      PoolFree(Name);
      return EFI_ACCESS_DENIED;
    }
  }
  EFI_STATUS Status;
  if (Alias == nullptr) {
    Status = gRT->SetVariable(Name, &gShellAliasVendorGuid, 0, 0, nullptr);
  } else {
    UINT32 Attributes = Volatile ? SHELL_VARIABLE_VOLATILE : SHELL_VARIABLE_NON_VOLATILE;
    // The variable store refuses to change a variable's attributes in place: an alias that
    // changes between volatile and non-volatile is removed first.
    UINT32 OldAttributes = 0;
    CHAR16 *Old = ShellReadVariableText(Name, &gShellAliasVendorGuid, &OldAttributes);
    if (Old != nullptr) {
      PoolFree(Old);
      if (OldAttributes != Attributes) {
        gRT->SetVariable(Name, &gShellAliasVendorGuid, 0, 0, nullptr);
      }
    }
    Status =
        gRT->SetVariable(Name, &gShellAliasVendorGuid, Attributes, StrSize(Command), const_cast<CHAR16 *>(Command));
  }
  PoolFree(Name);
  return Status;
}

}  // extern "C"
