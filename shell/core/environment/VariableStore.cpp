// Single shell variables in the UEFI variable store: store or delete one, read its volatility,
// and load them all into a list.
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/environment/EnvironmentInternal.h"

namespace {

constexpr UINTN InitialNameBufferSize = 128;
constexpr UINTN InitialValueBufferSize = 1024;

UINTN Larger(UINTN Left, UINTN Right) { return Left > Right ? Left : Right; }

// The list's nodes after Last (the node that was last before a load began), freed.
VOID FreeNodesAfter(LIST_NODE *List, LIST_NODE *Last) {
  while (GetNodeBefore(List, List) != Last) {
    SHELL_VARIABLE_NODE *Node = BASE_CR(GetNodeBefore(List, List), SHELL_VARIABLE_NODE, Link);
    UnlinkListEntry(&Node->Link);
    FreeShellVariableNode(Node);
  }
}

// Reads the variable Name into *Buffer (of *BufferSize bytes, grown as needed): its size in
// *DataSize and its attributes.
EFI_STATUS ReadGrowing(CHAR16 *Name, VOID **Buffer, UINTN *BufferSize, UINTN *DataSize, UINT32 *Attributes) {
  for (;;) {
    *DataSize = *BufferSize;
    EFI_STATUS Status = gRT->GetVariable(Name, &gShellVariableVendorGuid, Attributes, DataSize, *Buffer);
    if (Status != EFI_BUFFER_TOO_SMALL) {
      return Status;
    }
    UINTN NewSize = Larger(*BufferSize * 2, *DataSize);
    VOID *Grown = PoolAllocate(NewSize);
    if (Grown == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    PoolFree(*Buffer);
    *Buffer = Grown;
    *BufferSize = NewSize;
  }
}

}  // namespace

namespace {

// A variable that exists with other attributes (volatile becoming non-volatile, or the other way)
// cannot be written over: it is deleted and written anew, and when the new write fails the old
// value goes back, so a failed change loses nothing.
EFI_STATUS ReplaceWithOtherAttributes(const CHAR16 *Name, const VOID *Data, UINTN DataSize, UINT32 Attributes) {
  UINT32 OldAttributes = 0;
  UINTN OldSize = 0;
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)Name, &gShellVariableVendorGuid, &OldAttributes, &OldSize, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_INVALID_PARAMETER;  // nothing in the way: the write itself was refused
  }
  VOID *Old = PoolAllocate(OldSize);
  if (Old == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gRT->GetVariable((CHAR16 *)Name, &gShellVariableVendorGuid, &OldAttributes, &OldSize, Old);
  if (EFI_ERROR(Status) || OldAttributes == Attributes) {
    PoolFree(Old);
    return EFI_ERROR(Status) ? Status : EFI_INVALID_PARAMETER;
  }
  Status = gRT->SetVariable((CHAR16 *)Name, &gShellVariableVendorGuid, 0, 0, nullptr);
  if (!EFI_ERROR(Status)) {
    Status = gRT->SetVariable((CHAR16 *)Name, &gShellVariableVendorGuid, Attributes, DataSize, (VOID *)Data);
    if (EFI_ERROR(Status)) {
      gRT->SetVariable((CHAR16 *)Name, &gShellVariableVendorGuid, OldAttributes, OldSize, Old);
    }
  }
  PoolFree(Old);
  return Status;
}

}  // namespace

extern "C" {

EFI_STATUS StoreShellVariableData(const CHAR16 *Name, const VOID *Data, UINTN DataSize, UINT32 Attributes) {
  if (Name == nullptr || *Name == 0 || (Data == nullptr && DataSize > 0)) {
    return EFI_INVALID_PARAMETER;
  }
  if (DataSize == 0) {
    EFI_STATUS Status = gRT->SetVariable((CHAR16 *)Name, &gShellVariableVendorGuid, 0, 0, nullptr);
    if (EFI_ERROR(Status) && Status != EFI_NOT_FOUND) {
      return Status;
    }
    UncacheShellVariable(Name);
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = gRT->SetVariable((CHAR16 *)Name, &gShellVariableVendorGuid, Attributes, DataSize, (VOID *)Data);
  if (Status == EFI_INVALID_PARAMETER) {
    Status = ReplaceWithOtherAttributes(Name, Data, DataSize, Attributes);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = CacheShellVariable(Name, (const CHAR16 *)Data, DataSize, Attributes);
  if (EFI_ERROR(Status)) {
    // A stale cached value must not outlive the store: without a node the next lookup reads
    // the store.
    UncacheShellVariable(Name);
  }
  return Status;
}

EFI_STATUS StoreShellVariable(const CHAR16 *Name, const CHAR16 *Value, UINT32 Attributes) {
  if (Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return StoreShellVariableData(Name, Value, StrLen(Value) * sizeof(CHAR16), Attributes);
}

EFI_STATUS IsShellVariableVolatile(const CHAR16 *Name, BOOLEAN *Volatile) {
  if (Name == nullptr || Volatile == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size = 0;
  UINT32 Attributes = 0;
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)Name, &gShellVariableVendorGuid, &Attributes, &Size, nullptr);
  if (Status == EFI_NOT_FOUND) {
    *Volatile = TRUE;
    return EFI_SUCCESS;
  }
  if (Status == EFI_BUFFER_TOO_SMALL) {
    VOID *Buffer = PoolAllocate(Size);
    if (Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = gRT->GetVariable((CHAR16 *)Name, &gShellVariableVendorGuid, &Attributes, &Size, Buffer);
    PoolFree(Buffer);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Volatile = (Attributes & EFI_VARIABLE_NON_VOLATILE) == 0;
  return EFI_SUCCESS;
}

EFI_STATUS LoadShellVariableList(LIST_NODE *List) {
  ASSERT_NOT_NULL(List);
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  LIST_NODE *LastBefore = GetNodeBefore(List, List);
  UINTN NameBufferSize = InitialNameBufferSize;
  UINTN ValueBufferSize = InitialValueBufferSize;
  CHAR16 *Name = (CHAR16 *)PoolAllocateZeroed(NameBufferSize);
  VOID *Value = PoolAllocate(ValueBufferSize);
  EFI_GUID Guid = {};
  EFI_STATUS Status = (Name == nullptr || Value == nullptr) ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  while (!EFI_ERROR(Status)) {
    UINTN NameSize = NameBufferSize;
    Status = gRT->GetNextVariableName(&NameSize, Name, &Guid);
    if (Status == EFI_NOT_FOUND) {
      Status = EFI_SUCCESS;
      break;
    }
    if (Status == EFI_BUFFER_TOO_SMALL) {
      // Grow, keeping the current name: the walk continues from it.
      UINTN NewSize = Larger(NameBufferSize * 2, NameSize);
      CHAR16 *Grown = (CHAR16 *)PoolReallocate(NameBufferSize, NewSize, Name);
      Status = Grown == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
      if (Grown != nullptr) {
        Name = Grown;
        NameBufferSize = NewSize;
      }
      continue;
    }
    if (EFI_ERROR(Status) || !CompareGuid(&Guid, &gShellVariableVendorGuid)) {
      continue;
    }
    UINTN DataSize = 0;
    UINT32 Attributes = 0;
    Status = ReadGrowing(Name, &Value, &ValueBufferSize, &DataSize, &Attributes);
    if (EFI_ERROR(Status)) {
      break;
    }
    SHELL_VARIABLE_NODE *Node = NewShellVariableNode(Name, Value, DataSize, ShellVariableAttributes(Attributes));
    if (Node == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    AppendListEntry(List, &Node->Link);
  }
  if (Name != nullptr) {
    PoolFree(Name);
  }
  if (Value != nullptr) {
    PoolFree(Value);
  }
  if (EFI_ERROR(Status)) {
    FreeNodesAfter(List, LastBefore);
  }
  return Status;
}

}  // extern "C"
