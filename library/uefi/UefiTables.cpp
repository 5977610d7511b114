// Protocol lookup, configuration-table search and reading a variable into pool memory.
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

extern "C" {

// On an error status the interface is dropped, whatever the firmware wrote to it.
VOID *LocateProtocolOrNull(const EFI_GUID *Guid) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(Guid, nullptr, &Interface);
  return EFI_ERROR(Status) ? nullptr : Interface;
}

EFI_STATUS FindConfigurationTable(const EFI_GUID *Guid, VOID **Table) {
  ASSERT(Guid != ((void *)0) && Table != ((void *)0));
  if (Guid == nullptr || Table == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Table = nullptr;
  // The first entry with a matching GUID wins, so a later duplicate is never reached.
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid(Guid, &gST->ConfigurationTable[Index].VendorGuid)) {
      *Table = gST->ConfigurationTable[Index].VendorTable;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS VariableReadAlloc(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Value, UINTN *Size) {
  ASSERT_TEXT(Name != nullptr && Guid != nullptr && Value != nullptr,
              "Name != ((void *) 0) && Guid != ((void *) 0) && Value != ((void *) 0)");
  // Repeats the asserted condition because execution can continue after a failed assertion.
  if (Name == nullptr || Guid == nullptr || Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Value = nullptr;
  if (Size != nullptr) {
    *Size = 0;
  }

  UINTN DataSize = 0;
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)Name, Guid, nullptr, &DataSize, nullptr);
  // A zero-sized read of a variable with data reports EFI_BUFFER_TOO_SMALL and the size needed.
  // Any other status ends the call here, even success, which then leaves *Value null.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  *Value = PoolAllocate(DataSize);
  ASSERT_NOT_NULL(*Value);
  if (*Value == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gRT->GetVariable((CHAR16 *)Name, Guid, nullptr, &DataSize, *Value);
  // A variable that grew since the size query fails here too and is not retried. Freeing the
  // buffer and clearing *Value leaves the caller nothing to release.
  if (EFI_ERROR(Status)) {
    PoolFree(*Value);
    *Value = nullptr;
    return Status;
  }
  if (Size != nullptr) {
    *Size = DataSize;
  }
  return Status;
}

}  // extern "C"
