// Set callbacks: a list per system token, guarded by the database lock, called without it.
#include "config-store/late/LateInternal.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"

namespace late {

// Keeps the functions to be called when a token is written, and calls them. The lists live in
// mPcdLate.Callbacks, where token n uses index n - 1, so a token must be resolved and in range
// before its list is touched. Registering and cancelling change a list under the lock; the write
// path calls RunSetCallbacks without it, so a callback can itself read or write tokens.
VOID RunSetCallbacks(UINTN TokenNumber, const EFI_GUID *Guid, UINTN CallbackToken, VOID *Data, UINTN Size) {
  LIST_NODE *Head = &mPcdLate.Callbacks[TokenNumber - 1];
  // The next entry is fetched ahead, since a callback may cancel itself and so free the entry in
  // use.
  for (PCD_CALLBACK_ENTRY *Entry : LIST_ITEMS_SAFE(Head, PCD_CALLBACK_ENTRY, Link)) {
    Entry->Callback(Guid, CallbackToken, Data, Size);
  }
}

}  // namespace late

namespace {

// The token a (GUID or NULL, number) names; 0 when unknown.
UINTN CallbackToken(const EFI_GUID *Guid, UINTN TokenNumber) {
  // With a GUID the number is an ex number; without one it is already a system token and only
  // needs a range check.
  if (Guid != nullptr) {
    return late::LookupEx(Guid, TokenNumber);
  }
  return TokenNumber >= 1 && TokenNumber <= mPcdLate.TotalCount ? TokenNumber : 0;
}

// Needs the lock held and a nonzero token. Callbacks are matched by function address.
PCD_CALLBACK_ENTRY *FindCallback(UINTN TokenNumber, PCD_CALLBACK Callback) {
  for (PCD_CALLBACK_ENTRY *Entry : LIST_ITEMS(&mPcdLate.Callbacks[TokenNumber - 1], PCD_CALLBACK_ENTRY, Link)) {
    if (Entry->Callback == Callback) {
      return Entry;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" {

EFI_STATUS EFIAPI DxePcdCallbackOnSet(const EFI_GUID *Guid, UINTN TokenNumber, PCD_CALLBACK Callback) {
  if (Callback == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Search and append share one lock hold, so a callback cannot enter the same list twice;
  // registering it again succeeds and adds nothing.
  late::Lock();
  UINTN Token = CallbackToken(Guid, TokenNumber);
  EFI_STATUS Status = EFI_SUCCESS;
  if (Token == 0) {
    Status = Guid != nullptr ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
  } else if (FindCallback(Token, Callback) == nullptr) {
    // Pool allocation is allowed at TPL_NOTIFY, so it may happen under the lock.
    auto *Entry = static_cast<PCD_CALLBACK_ENTRY *>(PoolAllocate(sizeof(PCD_CALLBACK_ENTRY)));
    if (Entry == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      Entry->Callback = Callback;
      AppendListEntry(&mPcdLate.Callbacks[Token - 1], &Entry->Link);
    }
  }
  late::Unlock();
  return Status;
}

EFI_STATUS EFIAPI DxePcdCancelCallback(const EFI_GUID *Guid, UINTN TokenNumber, PCD_CALLBACK Callback) {
  if (Callback == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  late::Lock();
  UINTN Token = CallbackToken(Guid, TokenNumber);
  // This status stays if the token is known but the callback was not registered for it.
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  if (Token == 0) {
    Status = Guid != nullptr ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
  } else if (PCD_CALLBACK_ENTRY *Entry = FindCallback(Token, Callback)) {
    // Unlinked before it is freed, as the link lies inside the entry.
    UnlinkListEntry(&Entry->Link);
    PoolFree(Entry);
    Status = EFI_SUCCESS;
  }
  late::Unlock();
  return Status;
}

}  // extern "C"
