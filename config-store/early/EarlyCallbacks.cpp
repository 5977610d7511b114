// Set callbacks: 8 slots per token in the callback-table HOB, called in slot order before a
// value is stored.
#include "config-store/early/EarlyInternal.h"
#include "library/debug/DebugLib.h"

namespace early {

namespace {
// PcdEarlyPhaseEntry sizes the table HOB with its own literal 8, so both numbers have to change
// together.
constexpr UINTN kSlots = 8;
}

// The slot for token 3, slot 2 is (3 - 1) * 8 + 2 = 18, so TokenNumber is the local number and
// starts at 1. Guid and CallbackToken go to the callbacks unchanged.
VOID RunSetCallbacks(UINTN TokenNumber, const EFI_GUID *Guid, UINTN CallbackToken, VOID *Data, UINTN Size) {
  PCD_CALLBACK *Table = FindCallbackTable();
  if (Table == nullptr) {
    return;
  }
  for (UINTN Slot = 0; Slot < kSlots; Slot++) {
    // Read afresh on each pass, because a callback may cancel itself while the loop runs, as
    // DefaultStoreNotify does.
    PCD_CALLBACK Callback = Table[(TokenNumber - 1) * kSlots + Slot];
    if (Callback != nullptr) {
      Callback(Guid, CallbackToken, Data, Size);
    }
  }
}

EFI_STATUS RegisterSetCallback(const EFI_GUID *Guid, UINTN TokenNumber, PCD_CALLBACK Callback, BOOLEAN Register) {
  // A null callback would match an empty slot on cancel and report success.
  if (Callback == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PCD_DATABASE Db;
  if (!FindDatabase(&Db)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Guid != nullptr) {
    // From here on TokenNumber is the local number, which indexes the descriptors and the table
    // rows.
    TokenNumber = LookupEx(&Db, Guid, TokenNumber);
    if (TokenNumber == 0) {
      return EFI_NOT_FOUND;
    }
  } else if (TokenNumber == 0 || TokenNumber > PcdNonExCount(&Db)) {
    ASSERT_TEXT(FALSE, "TokenNumber + 1 < PeiNexTokenNumber + 1");
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Storage = PcdDescriptor(&Db, TokenNumber - 1) & PCD_STORAGE_MASK;
  if (Storage == PCD_STORAGE_VPD || Storage == PCD_STORAGE_VARIABLE || Storage == PCD_STORAGE_VARIABLE_STRING_DEFAULT) {
    ASSERT_TEXT(FALSE, "VPD and variable tokens take no callbacks");
    return EFI_INVALID_PARAMETER;
  }
  PCD_CALLBACK *Row = FindCallbackTable();
  if (Row == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Row += (TokenNumber - 1) * kSlots;
  for (UINTN Slot = 0; Slot < kSlots; Slot++) {
    // Registering looks for a free slot, cancelling for the callback itself. The first match ends
    // the search, so a callback registered twice holds two slots and needs two cancels.
    if (Row[Slot] == (Register ? nullptr : Callback)) {
      Row[Slot] = Register ? Callback : nullptr;
      return EFI_SUCCESS;
    }
  }
  return Register ? EFI_OUT_OF_RESOURCES : EFI_INVALID_PARAMETER;
}

}  // namespace early

extern "C" {

EFI_STATUS EFIAPI PeiPcdCallbackOnSet(const EFI_GUID *Guid, UINTN TokenNumber, PCD_CALLBACK Callback) {
  return early::RegisterSetCallback(Guid, TokenNumber, Callback, TRUE);
}

EFI_STATUS EFIAPI PeiPcdCancelCallback(const EFI_GUID *Guid, UINTN TokenNumber, PCD_CALLBACK Callback) {
  return early::RegisterSetCallback(Guid, TokenNumber, Callback, FALSE);
}

}  // extern "C"
