// ConfigStoreLate's reads and writes. Variable-type tokens are read and written with the
// database lock released: variable services may be called up to TPL_CALLBACK only, the lock
// runs at TPL_NOTIFY.
#include "Guid/KapuTokenSpace.h"
#include "config-store/late/LateInternal.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"

// Serves token reads and writes from two databases, PEI and DXE, that share one run of system
// token numbers starting at 1. Values pass through small typed templates, or directly, into
// ReadValue, WriteValue or WriteValueEx; calls by GUID first turn their pair into a system token
// with LookupEx. The state is mPcdLate, which the driver's entry must fill before the first call.
// A write goes through size check, set callbacks and storage, in that order. Lock is held just for
// short database steps, so callbacks and variable services run outside it.
PCD_LATE_STATE mPcdLate;

namespace late {

namespace {

// The assertions only report; the returned test decides, so a bad token is refused even where
// assertions do nothing. With no tokens at all, every number is refused.
BOOLEAN TokenInRange(UINTN TokenNumber) {
  ASSERT_TEXT(TokenNumber > 0, "TokenNumber > 0");
  ASSERT_TEXT(TokenNumber < UINTN(mPcdLate.TotalCount) + 1, "TokenNumber + 1 < mPcdTotalTokenCount + 1");
  return TokenNumber > 0 && TokenNumber <= mPcdLate.TotalCount;
}

// A variable-type token's value: the variable read whole, or the default.
VOID *ReadVariableValue(PCD_DATABASE *Db, UINTN Entry, UINTN Size) {
  // Runs without the lock, because GetVariable may not be called at TPL_NOTIFY.
  const CHAR16 *Name = nullptr;
  const EFI_GUID *Vendor = nullptr;
  VOID *Default = nullptr;
  PcdVariableRecord(Db, Entry, &Name, &Vendor, &Default);
  UINTN DataSize = 0;
  // A zero-size query: a variable that exists answers EFI_BUFFER_TOO_SMALL and puts its length in
  // DataSize, which sizes the buffer below.
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), Vendor, nullptr, &DataSize, nullptr);
  if (Status == EFI_NOT_FOUND) {
    return Default;
  }
  if (Status != EFI_BUFFER_TOO_SMALL) {
    // A damaged store must not stop the boot: the token keeps its default.
    DEBUG((DEBUG_ERROR, "ConfigStoreLate - reading variable %s failed (%r): the default is used\n", Name, Status));
    return Default;
  }
  VOID *Data = PoolAllocate(DataSize);
  ASSERT_NOT_NULL(Data);
  if (Data == nullptr) {
    return Default;
  }
  Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), Vendor, nullptr, &DataSize, Data);
  // The variable can change between the two calls; if it vanished or grew, this read fails and the
  // default is returned.
  ASSERT_TEXT(!EFI_ERROR(Status), "!EFI_ERROR (Status)");
  VOID *Value = Default;
  if (!EFI_ERROR(Status)) {
    // The copy goes through the database, so the lock is taken again here. Data is freed below, so
    // the pointer handed back must not point into it.
    Lock();
    Value = PcdCopyVariableValue(Db, Entry, Size, Data, DataSize);
    Unlock();
  }
  PoolFree(Data);
  return Value;
}

// Fixed writes must match the token size exactly. Pointer writes may be shorter than the maximum;
// a longer one fails and *Size is set to that maximum, so the caller learns the limit. With a
// maximum of 16, a size of 10 passes, while 20 fails and comes back as 16.
EFI_STATUS CheckWriteSize(PCD_DATABASE *Db, UINTN Entry, UINTN *Size, BOOLEAN Pointer) {
  UINTN Width = (PcdDescriptor(Db, Entry) & PCD_SIZE_MASK) >> PCD_SIZE_SHIFT;
  if (Pointer) {
    UINTN MaxSize = Width;
    // A zero width in the descriptor means the size is kept elsewhere, so PcdGetPointerTokenSize
    // supplies the maximum.
    if (Width == 0) {
      PcdGetPointerTokenSize(Db, Entry, &MaxSize);
    }
    if (*Size > MaxSize) {
      *Size = MaxSize;
      return EFI_INVALID_PARAMETER;
    }
    return EFI_SUCCESS;
  }
  return *Size == PcdTokenSize(Db, Entry) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// The storage step of a write, after the size rule and the callbacks.
EFI_STATUS StoreValue(UINTN TokenNumber, VOID *Data, UINTN *Size, BOOLEAN Pointer) {
  // The token must already have passed the range and size checks. Each path out of the switch
  // releases the lock exactly once.
  UINTN Entry = 0;
  PCD_DATABASE *Db = Select(TokenNumber, &Entry);
  Lock();
  EFI_STATUS Status;
  switch (PcdDescriptor(Db, Entry) & PCD_STORAGE_MASK) {
    case PCD_STORAGE_VPD:
      ASSERT_TEXT(FALSE, "VPD tokens cannot be set");
      Status = EFI_INVALID_PARAMETER;
      break;
    case PCD_STORAGE_VARIABLE:
    case PCD_STORAGE_VARIABLE_STRING_DEFAULT:
      // A token with no width in its descriptor gets its new current size recorded while the lock
      // is still held; if that is refused, the variable is not touched.
      if ((PcdDescriptor(Db, Entry) & PCD_SIZE_MASK) == 0 && !PcdSetPointerTokenSize(Db, Entry, Size)) {
        Unlock();
        return EFI_INVALID_PARAMETER;
      }
      // Unlock comes before WriteVariable, since variable services need TPL_CALLBACK or lower.
      Unlock();
      return WriteVariable(Db, Entry, Data, *Size);
    default:
      Status = PcdStoreValue(Db, Entry, Data, Size, Pointer);
      break;
  }
  Unlock();
  return Status;
}

}  // namespace

// Raises to TPL_NOTIFY before touching the state, so that no event at or below that level can cut
// in between. The lock does not nest: a second Lock would overwrite SavedTpl and lose the level to
// return to. Callers must be at TPL_NOTIFY or below.
VOID Lock() {
  EFI_TPL Tpl = gBS->RaiseTPL(TPL_NOTIFY);
  ASSERT(!mPcdLate.Locked);
  mPcdLate.SavedTpl = Tpl;
  mPcdLate.Locked = TRUE;
}

VOID Unlock() {
  ASSERT(mPcdLate.Locked);
  // Cleared before RestoreTPL, because lowering the level can dispatch pending events at once, and
  // one of those may take the lock itself.
  mPcdLate.Locked = FALSE;
  gBS->RestoreTPL(mPcdLate.SavedTpl);
}

// Maps a system token to its database and zero-based entry. With a PeiCount of 10, token 10 is PEI
// entry 9 and token 11 is DXE entry 0. The range is not checked here: token 0 would wrap the entry
// to the largest UINTN.
PCD_DATABASE *Select(UINTN TokenNumber, UINTN *Entry) {
  if (TokenNumber <= mPcdLate.PeiCount) {
    *Entry = TokenNumber - 1;
    return &mPcdLate.Pei;
  }
  *Entry = TokenNumber - mPcdLate.PeiCount - 1;
  return &mPcdLate.Dxe;
}

// In each database the tokens without an ex number come first, so two ranges are enough. With a
// PeiCount of 10, 4 such PEI tokens and 3 such DXE tokens, these are 1 to 4 and 11 to 13.
BOOLEAN IsNonEx(UINTN TokenNumber) {
  return (TokenNumber >= 1 && TokenNumber <= mPcdLate.PeiNonExCount) ||
         (TokenNumber > mPcdLate.PeiCount && TokenNumber <= mPcdLate.PeiCount + mPcdLate.DxeNonExCount);
}

// PEI is searched first, so a pair present in both databases resolves to the PEI token. Returns 0
// for an unknown pair, which cannot clash with a real token as numbering starts at 1.
UINTN LookupEx(const EFI_GUID *Guid, UINTN ExNumber) {
  UINTN TokenNumber = 0;
  // Without PEI tokens, Pei may be just a zeroed placeholder, so it is not searched.
  if (mPcdLate.PeiCount != 0) {
    TokenNumber = PcdLookupExToken(&mPcdLate.Pei, Guid, ExNumber);
  }
  if (TokenNumber == 0) {
    TokenNumber = PcdLookupExToken(&mPcdLate.Dxe, Guid, ExNumber);
  }
  return TokenNumber;
}

// Returns the value's address, or NULL for a bad token, a wrong size or a VPD token while the VPD
// base is 0. A Size of 0 skips the size check; the pointer getters use that.
VOID *ReadValue(UINTN TokenNumber, UINTN Size) {
  if (!TokenInRange(TokenNumber)) {
    return nullptr;
  }
  UINTN Entry = 0;
  PCD_DATABASE *Db = Select(TokenNumber, &Entry);
  Lock();
  // The size and storage type are taken under the lock and kept in locals, so that the assertion
  // and the variable read can follow after Unlock.
  BOOLEAN SizeFits = Size == 0 || Size == PcdTokenSize(Db, Entry);
  UINT32 Storage = PcdDescriptor(Db, Entry) & PCD_STORAGE_MASK;
  VOID *Value = nullptr;
  if (SizeFits && Storage == PCD_STORAGE_VPD) {
    ASSERT_TEXT(mPcdLate.VpdBase != 0, "mVpdBaseAddress != 0");
    Value = mPcdLate.VpdBase == 0 ? nullptr : PcdValueAddress(Db, Entry, mPcdLate.VpdBase);
  } else if (SizeFits && Storage != PCD_STORAGE_VARIABLE && Storage != PCD_STORAGE_VARIABLE_STRING_DEFAULT) {
    Value = PcdValueAddress(Db, Entry, 0);
  }
  Unlock();
  ASSERT_TEXT(SizeFits, "(GetSize == DxePcdGetSize (TokenNumber + 1)) || (GetSize == 0)");
  if (SizeFits && (Storage == PCD_STORAGE_VARIABLE || Storage == PCD_STORAGE_VARIABLE_STRING_DEFAULT)) {
    Value = ReadVariableValue(Db, Entry, Size);
  }
  return Value;
}

// The token's size is settled before any callback runs, so callbacks never see a write that fails
// the size rule. Passing TRUE for Pointer allows shorter data and lets *Size be changed on return.
EFI_STATUS WriteValue(UINTN TokenNumber, VOID *Data, UINTN *Size, BOOLEAN Pointer) {
  if (!TokenInRange(TokenNumber)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Entry = 0;
  PCD_DATABASE *Db = Select(TokenNumber, &Entry);
  EFI_STATUS Status = CheckWriteSize(Db, Entry, Size, Pointer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A token that has an ex number runs no callbacks when written by system token; WriteValueEx
  // runs them, as it knows the GUID to report.
  if (IsNonEx(TokenNumber)) {
    // The callbacks get the caller's own buffer before it is stored, so a change they make to it
    // is what StoreValue writes.
    RunSetCallbacks(TokenNumber, nullptr, TokenNumber, Data, *Size);
  }
  return StoreValue(TokenNumber, Data, Size, Pointer);
}

// An unknown pair gives EFI_NOT_FOUND, unlike the EFI_INVALID_PARAMETER of a bad system token.
EFI_STATUS WriteValueEx(const EFI_GUID *Guid, UINTN ExNumber, VOID *Data, UINTN *Size, BOOLEAN Pointer) {
  UINTN TokenNumber = LookupEx(Guid, ExNumber);
  if (TokenNumber == 0) {
    return EFI_NOT_FOUND;
  }
  UINTN Entry = 0;
  PCD_DATABASE *Db = Select(TokenNumber, &Entry);
  // As in PEI: no callback sees data of the wrong size.
  EFI_STATUS Status = CheckWriteSize(Db, Entry, Size, Pointer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The system token picks the callback list, but the callbacks are told the GUID and ex number.
  RunSetCallbacks(TokenNumber, Guid, ExNumber, Data, *Size);
  return StoreValue(TokenNumber, Data, Size, Pointer);
}

}  // namespace late

using late::ReadValue;
using late::WriteValue;
using late::WriteValueEx;

namespace {

// A failed read yields 0, which a caller cannot tell from a stored 0. The bytes are copied rather
// than read through a T pointer, so the value's address need not be aligned for T.
template <typename T>
T ReadFixed(UINTN TokenNumber) {
  const VOID *Value = ReadValue(TokenNumber, sizeof(T));
  T Result = 0;
  if (Value != nullptr) {
    MemCopy(&Result, Value, sizeof(T));
  }
  return Result;
}

// An unknown (space, ex number) reads as 0, NULL or size 0, touching no table.
template <typename T>
T ReadFixedEx(const EFI_GUID *Guid, UINTN ExNumber) {
  UINTN TokenNumber = late::LookupEx(Guid, ExNumber);
  return TokenNumber == 0 ? T(0) : ReadFixed<T>(TokenNumber);
}

// T comes from the argument, so the setter's parameter type fixes the size checked: a UINT16 is
// written as 2 bytes. Data and size are locals that live until the store is done.
template <typename T>
EFI_STATUS WriteFixed(UINTN TokenNumber, T Value) {
  UINTN Size = sizeof(T);
  return WriteValue(TokenNumber, &Value, &Size, FALSE);
}

template <typename T>
EFI_STATUS WriteFixedEx(const EFI_GUID *Guid, UINTN ExNumber, T Value) {
  UINTN Size = sizeof(T);
  return WriteValueEx(Guid, ExNumber, &Value, &Size, FALSE);
}

}  // namespace

extern "C" {

UINT8 EFIAPI DxePcdGet8(UINTN TokenNumber) { return ReadFixed<UINT8>(TokenNumber); }
UINT16 EFIAPI DxePcdGet16(UINTN TokenNumber) { return ReadFixed<UINT16>(TokenNumber); }
UINT32 EFIAPI DxePcdGet32(UINTN TokenNumber) { return ReadFixed<UINT32>(TokenNumber); }
UINT64 EFIAPI DxePcdGet64(UINTN TokenNumber) { return ReadFixed<UINT64>(TokenNumber); }
VOID *EFIAPI DxePcdGetPtr(UINTN TokenNumber) { return ReadValue(TokenNumber, 0); }
// Read as one byte; any nonzero value is normalised to TRUE.
BOOLEAN EFIAPI DxePcdGetBool(UINTN TokenNumber) { return ReadFixed<UINT8>(TokenNumber) != 0 ? TRUE : FALSE; }

// A bad token gives size 0. It is tested here because Select does no range check.
UINTN EFIAPI DxePcdGetSize(UINTN TokenNumber) {
  if (TokenNumber == 0 || TokenNumber > mPcdLate.TotalCount) {
    ASSERT_TEXT(FALSE, "TokenNumber + 1 < mPcdTotalTokenCount + 1");
    return 0;
  }
  UINTN Entry = 0;
  PCD_DATABASE *Db = late::Select(TokenNumber, &Entry);
  return PcdTokenSize(Db, Entry);
}

UINT8 EFIAPI DxePcdGet8Ex(const EFI_GUID *Guid, UINTN ExNumber) { return ReadFixedEx<UINT8>(Guid, ExNumber); }
UINT16 EFIAPI DxePcdGet16Ex(const EFI_GUID *Guid, UINTN ExNumber) { return ReadFixedEx<UINT16>(Guid, ExNumber); }
UINT32 EFIAPI DxePcdGet32Ex(const EFI_GUID *Guid, UINTN ExNumber) { return ReadFixedEx<UINT32>(Guid, ExNumber); }
UINT64 EFIAPI DxePcdGet64Ex(const EFI_GUID *Guid, UINTN ExNumber) { return ReadFixedEx<UINT64>(Guid, ExNumber); }
VOID *EFIAPI DxePcdGetPtrEx(const EFI_GUID *Guid, UINTN ExNumber) {
  UINTN TokenNumber = late::LookupEx(Guid, ExNumber);
  return TokenNumber == 0 ? nullptr : ReadValue(TokenNumber, 0);
}
BOOLEAN EFIAPI DxePcdGetBoolEx(const EFI_GUID *Guid, UINTN ExNumber) {
  return ReadFixedEx<UINT8>(Guid, ExNumber) != 0 ? TRUE : FALSE;
}
UINTN EFIAPI DxePcdGetSizeEx(const EFI_GUID *Guid, UINTN ExNumber) {
  UINTN TokenNumber = late::LookupEx(Guid, ExNumber);
  return TokenNumber == 0 ? 0 : DxePcdGetSize(TokenNumber);
}

EFI_STATUS EFIAPI DxePcdSet8(UINTN TokenNumber, UINT8 Value) { return WriteFixed(TokenNumber, Value); }
EFI_STATUS EFIAPI DxePcdSet16(UINTN TokenNumber, UINT16 Value) { return WriteFixed(TokenNumber, Value); }
EFI_STATUS EFIAPI DxePcdSet32(UINTN TokenNumber, UINT32 Value) { return WriteFixed(TokenNumber, Value); }
EFI_STATUS EFIAPI DxePcdSet64(UINTN TokenNumber, UINT64 Value) { return WriteFixed(TokenNumber, Value); }
// SizeOfBuffer is in and out: when the buffer is too long nothing is stored, and the token's
// maximum is written back.
EFI_STATUS EFIAPI DxePcdSetPtr(UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer) {
  return WriteValue(TokenNumber, Buffer, SizeOfBuffer, TRUE);
}
EFI_STATUS EFIAPI DxePcdSetBool(UINTN TokenNumber, BOOLEAN Value) { return WriteFixed(TokenNumber, Value); }
EFI_STATUS EFIAPI DxePcdSet8Ex(const EFI_GUID *Guid, UINTN ExNumber, UINT8 Value) {
  return WriteFixedEx(Guid, ExNumber, Value);
}
EFI_STATUS EFIAPI DxePcdSet16Ex(const EFI_GUID *Guid, UINTN ExNumber, UINT16 Value) {
  // Guid is tested for NULL first, so CompareGuid gets a real GUID. This is an assertion only and
  // does not change the status returned.
  ASSERT_TEXT(
      !(Guid != nullptr && CompareGuid(Guid, &gKapuTokenSpaceGuid) && ExNumber == late::kDefaultStoreIdExNumber),
      "!(CompareGuid (Guid, &gKapuTokenSpaceGuid) && (ExTokenNumber == 196612U))");
  return WriteFixedEx(Guid, ExNumber, Value);
}
EFI_STATUS EFIAPI DxePcdSet32Ex(const EFI_GUID *Guid, UINTN ExNumber, UINT32 Value) {
  return WriteFixedEx(Guid, ExNumber, Value);
}
EFI_STATUS EFIAPI DxePcdSet64Ex(const EFI_GUID *Guid, UINTN ExNumber, UINT64 Value) {
  return WriteFixedEx(Guid, ExNumber, Value);
}
EFI_STATUS EFIAPI DxePcdSetPtrEx(const EFI_GUID *Guid, UINTN ExNumber, UINTN *SizeOfBuffer, VOID *Buffer) {
  return WriteValueEx(Guid, ExNumber, Buffer, SizeOfBuffer, TRUE);
}
EFI_STATUS EFIAPI DxePcdSetBoolEx(const EFI_GUID *Guid, UINTN ExNumber, BOOLEAN Value) {
  return WriteFixedEx(Guid, ExNumber, Value);
}

}  // extern "C"
