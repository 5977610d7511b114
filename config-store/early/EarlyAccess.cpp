// ConfigStoreEarly's reads and writes: the PPI's get and set members over the working database.
#include "Guid/KapuTokenSpace.h"
#include "Ppi/ReadOnlyVariable2.h"
#include "config-store/early/EarlyInternal.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace early {

namespace {

// The ex number, in the gKapuTokenSpaceGuid space, whose 64-bit value ReadValue uses as the base
// for VPD tokens.
constexpr UINTN kVpdBaseExNumber = 0x30006;

// A variable-type token: the variable through the read-only variable PPI, else the default.
VOID *ReadVariableValue(const PCD_DATABASE *Db, UINTN Entry, UINTN Size) {
  // These stay null unless the entry is of variable storage, which ReadValue ensures before
  // calling.
  const CHAR16 *Name = nullptr;
  const EFI_GUID *Vendor = nullptr;
  VOID *Default = nullptr;
  PcdVariableRecord(Db, Entry, &Name, &Vendor, &Default);
  EFI_PEI_READ_ONLY_VARIABLE2_PPI *Variables = nullptr;
  // Without a variable provider (the QEMU platform has none) the default is the value.
  if (EFI_ERROR(
          PeiServicesLocatePpi(&gEfiPeiReadOnlyVariable2PpiGuid, 0, nullptr, reinterpret_cast<VOID **>(&Variables))) ||
      Variables == nullptr) {
    return Default;
  }
  // Asking with size 0 makes an existing variable answer EFI_BUFFER_TOO_SMALL and put its length
  // in DataSize. Any other status, including not found, falls back to the default.
  UINTN DataSize = 0;
  if (Variables->GetVariable(Variables, Name, Vendor, nullptr, &DataSize, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return Default;
  }
  VOID *Data = PoolAllocate(DataSize);
  ASSERT_NOT_NULL(Data);
  if (Data == nullptr) {
    return Default;
  }
  EFI_STATUS Status = Variables->GetVariable(Variables, Name, Vendor, nullptr, &DataSize, Data);
  ASSERT_TEXT(!EFI_ERROR(Status), "!EFI_ERROR (Status)");
  // The result lies in the database's default buffer and not in Data, so it outlives the free
  // below. The buffer now holds the variable's bytes, and a later read that falls back to it
  // returns those.
  VOID *Value = EFI_ERROR(Status) ? Default : PcdCopyVariableValue(Db, Entry, Size, Data, DataSize);
  // PEI pool is not given back; the call keeps host runs free of leaks.
  PoolFree(Data);
  return Value;
}

// Token numbers are one-based, and callers subtract 1 to get the entry. This has to pass before
// any descriptor is read, as the descriptor lookup does no range check.
BOOLEAN TokenInRange(const PCD_DATABASE *Db, UINTN TokenNumber) {
  BOOLEAN Valid = TokenNumber >= 1 && TokenNumber <= PcdHeader(Db)->LocalTokenCount;
  ASSERT_TEXT(Valid, "TokenNumber < PeiLocalTokenCount + 1");
  return Valid;
}

// The size rule of every write; EFI_INVALID_PARAMETER (a pointer write: with the maximum in
// *Size) when the data does not fit the token.
EFI_STATUS CheckWriteSize(const PCD_DATABASE *Db, UINTN Entry, UINTN *Size, BOOLEAN Pointer) {
  UINTN Width = (PcdDescriptor(Db, Entry) & PCD_SIZE_MASK) >> PCD_SIZE_SHIFT;
  if (Pointer) {
    // A pointer write may be shorter than the limit, which is the width of a fixed-width token or
    // the recorded maximum of a pointer token.
    UINTN MaxSize = Width;
    if (Width == 0) {
      PcdGetPointerTokenSize(Db, Entry, &MaxSize);
    }
    if (*Size > MaxSize) {
      *Size = MaxSize;
      return EFI_INVALID_PARAMETER;
    }
    return EFI_SUCCESS;
  }
  // Other writes must match exactly: 4 bytes for an 8-byte token are refused, not widened.
  return *Size == PcdTokenSize(Db, Entry) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// The storage step of a write, after the size rule and the callbacks.
EFI_STATUS StoreValue(PCD_DATABASE *Db, UINTN Entry, VOID *Data, UINTN *Size, BOOLEAN Pointer) {
  switch (PcdDescriptor(Db, Entry) & PCD_STORAGE_MASK) {
    case PCD_STORAGE_VPD:
    case PCD_STORAGE_VARIABLE:
    case PCD_STORAGE_VARIABLE_STRING_DEFAULT:
      ASSERT_TEXT(FALSE, "VPD and variable tokens cannot be set in PEI");
      return EFI_INVALID_PARAMETER;
    // DATA and STRING are stored; PcdStoreValue answers EFI_NOT_FOUND for a storage kind it does
    // not know.
    default:
      return PcdStoreValue(Db, Entry, Data, Size, Pointer);
  }
}

}  // namespace

// Returns 0 both for an unknown space, which also asserts, and for an unknown ex number within a
// known space, which does not.
UINTN LookupEx(const PCD_DATABASE *Db, const EFI_GUID *Guid, UINTN ExNumber) {
  // An unknown space is the caller's error; the read then touches no table.
  BOOLEAN Known = Guid != nullptr && PcdKnownGuid(Db, Guid);
  ASSERT_TEXT(Known, "MatchGuid != ((void *) 0)");
  return Known ? PcdLookupExToken(Db, Guid, ExNumber) : 0;
}

// Returns the address of the live value, so a later write to the token shows through it. Size 0
// skips the size check, for pointer reads; otherwise Size must equal the token's current size.
// Null covers a missing database, a token out of range and a wrong size.
VOID *ReadValue(UINTN TokenNumber, UINTN Size) {
  PCD_DATABASE Db;
  if (!FindDatabase(&Db) || !TokenInRange(&Db, TokenNumber)) {
    return nullptr;
  }
  UINTN Entry = TokenNumber - 1;
  BOOLEAN SizeFits = Size == 0 || Size == PcdTokenSize(&Db, Entry);
  ASSERT_TEXT(SizeFits, "(GetSize == PeiPcdGetSize (TokenNumber + 1)) || (GetSize == 0)");
  if (!SizeFits) {
    return nullptr;
  }
  switch (PcdDescriptor(&Db, Entry) & PCD_STORAGE_MASK) {
    case PCD_STORAGE_VARIABLE:
    case PCD_STORAGE_VARIABLE_STRING_DEFAULT:
      return ReadVariableValue(&Db, Entry, Size);
    case PCD_STORAGE_VPD: {
      // This read comes back through ReadValue for the base token. That token must not itself be
      // of VPD storage, or the two calls would recurse without end.
      UINT64 VpdBase = PeiPcdGet64Ex(&gKapuTokenSpaceGuid, kVpdBaseExNumber);
      ASSERT_TEXT(VpdBase != 0, "VpdBaseAddress != 0");
      return VpdBase == 0 ? nullptr : PcdValueAddress(&Db, Entry, VpdBase);
    }
    default:
      return PcdValueAddress(&Db, Entry, 0);
  }
}

// The order is size rule, callbacks, then store. A refused size therefore triggers no callback,
// and during the callbacks the database still holds the old value. A refusal by StoreValue, as for
// a VPD token, comes after the callbacks have run.
EFI_STATUS WriteValue(UINTN TokenNumber, VOID *Data, UINTN *Size, BOOLEAN Pointer) {
  PCD_DATABASE Db;
  if (!FindDatabase(&Db) || !TokenInRange(&Db, TokenNumber)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Entry = TokenNumber - 1;
  EFI_STATUS Status = CheckWriteSize(&Db, Entry, Size, Pointer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Tokens numbered above this count have ex mappings; written by plain number they run no
  // callbacks here, while WriteValueEx runs them with the GUID and ex number.
  if (TokenNumber <= PcdNonExCount(&Db)) {
    RunSetCallbacks(TokenNumber, nullptr, TokenNumber, Data, *Size);
  }
  return StoreValue(&Db, Entry, Data, Size, Pointer);
}

// Follows the same order as WriteValue once the pair is resolved to a local token number. An
// unmapped pair gives EFI_NOT_FOUND, a missing database EFI_INVALID_PARAMETER.
EFI_STATUS WriteValueEx(const EFI_GUID *Guid, UINTN ExNumber, VOID *Data, UINTN *Size, BOOLEAN Pointer) {
  PCD_DATABASE Db;
  if (!FindDatabase(&Db)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN TokenNumber = LookupEx(&Db, Guid, ExNumber);
  if (TokenNumber == 0) {
    return EFI_NOT_FOUND;
  }
  // The size is checked before any callback sees the data, as for the other tokens: a callback
  // must never read more than the caller gave.
  EFI_STATUS Status = CheckWriteSize(&Db, TokenNumber - 1, Size, Pointer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Callbacks get the caller's GUID and ex number along with the local number, and run for each
  // token reached this way.
  RunSetCallbacks(TokenNumber, Guid, ExNumber, Data, *Size);
  return StoreValue(&Db, TokenNumber - 1, Data, Size, Pointer);
}

}  // namespace early

using early::ReadValue;
using early::WriteValue;
using early::WriteValueEx;

namespace {

// Turns a missing database into 0 as well, so the Ex getters have a single value to test.
UINTN ExToken(const EFI_GUID *Guid, UINTN ExNumber) {
  PCD_DATABASE Db;
  return early::FindDatabase(&Db) ? early::LookupEx(&Db, Guid, ExNumber) : 0;
}

// Returns 0 when the read fails, which a caller cannot tell from a stored 0. Since sizeof(T) is
// the requested size, a 32-bit get on a 64-bit token fails the size check and yields 0 instead of
// half the value.
template <typename T>
T ReadFixed(UINTN TokenNumber) {
  // Token 0 is what ExToken returns for an unmapped pair; stopping here keeps it from tripping the
  // range assertion in ReadValue.
  const VOID *Value = TokenNumber == 0 ? nullptr : ReadValue(TokenNumber, sizeof(T));
  T Result = 0;
  if (Value != nullptr) {
    // Copied bytewise because a value in the database need not be aligned for T.
    MemCopy(&Result, Value, sizeof(T));
  }
  return Result;
}

// The width written follows from the argument's type, so each setter must pass its exact type:
// PeiPcdSet16 sends 2 bytes and is refused for a token of any other size. Value is a local copy,
// and its address is good just until the call returns.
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

UINT8 EFIAPI PeiPcdGet8(UINTN TokenNumber) { return ReadFixed<UINT8>(TokenNumber); }
UINT16 EFIAPI PeiPcdGet16(UINTN TokenNumber) { return ReadFixed<UINT16>(TokenNumber); }
UINT32 EFIAPI PeiPcdGet32(UINTN TokenNumber) { return ReadFixed<UINT32>(TokenNumber); }
UINT64 EFIAPI PeiPcdGet64(UINTN TokenNumber) { return ReadFixed<UINT64>(TokenNumber); }
// Size 0 asks for the address whatever the token's length; PeiPcdGetSize tells how many bytes are
// valid there.
VOID *EFIAPI PeiPcdGetPtr(UINTN TokenNumber) { return ReadValue(TokenNumber, 0); }
// Any nonzero byte reads as TRUE.
BOOLEAN EFIAPI PeiPcdGetBool(UINTN TokenNumber) { return ReadFixed<UINT8>(TokenNumber) != 0 ? TRUE : FALSE; }

// For a pointer token this is the current size, not the maximum, except for VPD, where the two are
// the same.
UINTN EFIAPI PeiPcdGetSize(UINTN TokenNumber) {
  PCD_DATABASE Db;
  if (!early::FindDatabase(&Db) || TokenNumber == 0 || TokenNumber > PcdHeader(&Db)->LocalTokenCount) {
    ASSERT_TEXT(FALSE, "TokenNumber < PeiLocalTokenCount + 1");
    return 0;
  }
  return PcdTokenSize(&Db, TokenNumber - 1);
}

// An unknown (space, ex number) reads as 0, NULL or size 0.
UINT8 EFIAPI PeiPcdGet8Ex(const EFI_GUID *Guid, UINTN ExNumber) { return ReadFixed<UINT8>(ExToken(Guid, ExNumber)); }
UINT16 EFIAPI PeiPcdGet16Ex(const EFI_GUID *Guid, UINTN ExNumber) { return ReadFixed<UINT16>(ExToken(Guid, ExNumber)); }
UINT32 EFIAPI PeiPcdGet32Ex(const EFI_GUID *Guid, UINTN ExNumber) { return ReadFixed<UINT32>(ExToken(Guid, ExNumber)); }
UINT64 EFIAPI PeiPcdGet64Ex(const EFI_GUID *Guid, UINTN ExNumber) { return ReadFixed<UINT64>(ExToken(Guid, ExNumber)); }
VOID *EFIAPI PeiPcdGetPtrEx(const EFI_GUID *Guid, UINTN ExNumber) {
  UINTN TokenNumber = ExToken(Guid, ExNumber);
  // The zero test stays ahead of ReadValue, which would assert on token 0.
  return TokenNumber == 0 ? nullptr : ReadValue(TokenNumber, 0);
}
BOOLEAN EFIAPI PeiPcdGetBoolEx(const EFI_GUID *Guid, UINTN ExNumber) {
  return ReadFixed<UINT8>(ExToken(Guid, ExNumber)) != 0 ? TRUE : FALSE;
}
UINTN EFIAPI PeiPcdGetSizeEx(const EFI_GUID *Guid, UINTN ExNumber) {
  UINTN TokenNumber = ExToken(Guid, ExNumber);
  // An unknown pair gives size 0 quietly, where PeiPcdGetSize would assert on token 0.
  return TokenNumber == 0 ? 0 : PeiPcdGetSize(TokenNumber);
}

EFI_STATUS EFIAPI PeiPcdSet8(UINTN TokenNumber, UINT8 Value) { return WriteFixed(TokenNumber, Value); }
EFI_STATUS EFIAPI PeiPcdSet16(UINTN TokenNumber, UINT16 Value) { return WriteFixed(TokenNumber, Value); }
EFI_STATUS EFIAPI PeiPcdSet32(UINTN TokenNumber, UINT32 Value) { return WriteFixed(TokenNumber, Value); }
EFI_STATUS EFIAPI PeiPcdSet64(UINTN TokenNumber, UINT64 Value) { return WriteFixed(TokenNumber, Value); }
// SizeOfBuffer is in and out: if the data is too long, nothing is stored and it returns holding
// the largest size accepted.
EFI_STATUS EFIAPI PeiPcdSetPtr(UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer) {
  return WriteValue(TokenNumber, Buffer, SizeOfBuffer, TRUE);
}
// The byte is stored as given; PeiPcdGetBool reduces it to TRUE or FALSE on reading.
EFI_STATUS EFIAPI PeiPcdSetBool(UINTN TokenNumber, BOOLEAN Value) { return WriteFixed(TokenNumber, Value); }

EFI_STATUS EFIAPI PeiPcdSet8Ex(const EFI_GUID *Guid, UINTN ExNumber, UINT8 Value) {
  return WriteFixedEx(Guid, ExNumber, Value);
}
EFI_STATUS EFIAPI PeiPcdSet16Ex(const EFI_GUID *Guid, UINTN ExNumber, UINT16 Value) {
  return WriteFixedEx(Guid, ExNumber, Value);
}
EFI_STATUS EFIAPI PeiPcdSet32Ex(const EFI_GUID *Guid, UINTN ExNumber, UINT32 Value) {
  return WriteFixedEx(Guid, ExNumber, Value);
}
EFI_STATUS EFIAPI PeiPcdSet64Ex(const EFI_GUID *Guid, UINTN ExNumber, UINT64 Value) {
  return WriteFixedEx(Guid, ExNumber, Value);
}
// The size limit and the update of SizeOfBuffer are those of PeiPcdSetPtr, but an unmapped pair
// returns EFI_NOT_FOUND with the size untouched.
EFI_STATUS EFIAPI PeiPcdSetPtrEx(const EFI_GUID *Guid, UINTN ExNumber, UINTN *SizeOfBuffer, VOID *Buffer) {
  return WriteValueEx(Guid, ExNumber, Buffer, SizeOfBuffer, TRUE);
}
EFI_STATUS EFIAPI PeiPcdSetBoolEx(const EFI_GUID *Guid, UINTN ExNumber, BOOLEAN Value) {
  return WriteFixedEx(Guid, ExNumber, Value);
}

}  // extern "C"
