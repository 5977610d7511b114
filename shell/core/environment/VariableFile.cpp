// Write, Close and Delete of a shell file over a shell variable (">v" redirection): output is
// appended to the variable's value, and closing drops the line end the last output left behind.
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/environment/EnvironmentInternal.h"

namespace {

// Valid only for a record that really is a SHELL_VARIABLE_FILE. The name lives inside that record
// and is gone once the record is freed.
const CHAR16 *VariableName(EFI_FILE_PROTOCOL *This) { return ((SHELL_VARIABLE_FILE *)This)->Name; }

// Size of the variable's current value; 0 when it does not exist.
EFI_STATUS CurrentSize(const CHAR16 *Name, UINTN *Size) {
  *Size = 0;
  // A zero size with no buffer asks only for the length, so EFI_BUFFER_TOO_SMALL is the normal
  // answer for a variable that exists.
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)Name, &gShellVariableVendorGuid, nullptr, Size, nullptr);
  if (Status == EFI_NOT_FOUND) {
    *Size = 0;
    return EFI_SUCCESS;
  }
  return Status == EFI_BUFFER_TOO_SMALL ? EFI_SUCCESS : Status;
}

// The store has no append here, so the old value is read, extended and written back whole. With
// "one\r\n" stored, writing "two\r\n" joins 10 and 10 bytes into a 20-byte value.
EFI_STATUS AppendToVariable(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer, UINT32 Attributes) {
  if (This == nullptr || BufferSize == nullptr || (Buffer == nullptr && *BufferSize > 0)) {
    return EFI_INVALID_PARAMETER;
  }
  if (*BufferSize == 0) {
    return EFI_SUCCESS;
  }
  const CHAR16 *Name = VariableName(This);
  UINTN OldSize;
  EFI_STATUS Status = CurrentSize(Name, &OldSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Holds back room for the terminator. Comparing by subtraction keeps the check itself from
  // overflowing.
  UINTN Limit = ~(UINTN)0 - sizeof(CHAR16);
  if (OldSize > Limit || *BufferSize > Limit - OldSize) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINTN NewSize = OldSize + *BufferSize;
  UINT8 *Data = (UINT8 *)PoolAllocateZeroed(NewSize + sizeof(CHAR16));
  if (Data == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (OldSize > 0) {
    UINTN ReadSize = OldSize;
    Status = gRT->GetVariable((CHAR16 *)Name, &gShellVariableVendorGuid, nullptr, &ReadSize, Data);
    // A value that shrank between the two reads would leave a gap of zero bytes before the new
    // text.
    if (!EFI_ERROR(Status) && ReadSize != OldSize) {
      Status = EFI_DEVICE_ERROR;  // the value changed under us
    }
  }
  if (!EFI_ERROR(Status)) {
    MemCopy(Data + OldSize, Buffer, *BufferSize);
    // This also updates the cache, so each write is visible there at once.
    Status = StoreShellVariableData(Name, Data, NewSize, Attributes);
  }
  PoolFree(Data);
  return Status;
}

}  // namespace

extern "C" {

// Volatility is fixed by which of the two write functions the record points to. A variable that
// exists with the other volatility is replaced by one with this.
EFIAPI EFI_STATUS VariableFileWriteVolatile(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  return AppendToVariable(This, BufferSize, Buffer, SHELL_VARIABLE_VOLATILE);
}

EFIAPI EFI_STATUS VariableFileWriteNonVolatile(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  return AppendToVariable(This, BufferSize, Buffer, SHELL_VARIABLE_NON_VOLATILE);
}

EFIAPI EFI_STATUS VariableFileClose(EFI_FILE_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Name = VariableName(This);
  BOOLEAN Volatile;
  // Asks the store rather than the kind of file, so trimming rewrites the variable with the
  // volatility it already has.
  EFI_STATUS Status = IsShellVariableVolatile(Name, &Volatile);
  if (EFI_ERROR(Status)) {
    return Status;  // the record stays, so the caller may try again
  }
  VOID *Data = nullptr;
  UINTN Size = 0;
  Status = VariableReadAlloc(Name, &gShellVariableVendorGuid, &Data, &Size);
  if (Status == EFI_NOT_FOUND) {
    // EFI_NOT_FOUND is still returned, but the record is freed below all the same.
    UncacheShellVariable(Name);
  } else if (!EFI_ERROR(Status)) {
    const CHAR16 *Text = (const CHAR16 *)Data;
    UINTN Length = Size / sizeof(CHAR16);
    // The length test keeps the indexes in range for short values. Only one line end goes:
    // "x\r\n\r\n" becomes "x\r\n", and a lone "\n" stays.
    BOOLEAN EndsWithLine = Length >= 2 && Text[Length - 2] == u'\r' && Text[Length - 1] == u'\n';
    UINT32 Attributes = Volatile ? SHELL_VARIABLE_VOLATILE : SHELL_VARIABLE_NON_VOLATILE;
    if (EndsWithLine) {
      // A value of just "\r\n" leaves size 0, which deletes the variable.
      Status = StoreShellVariableData(Name, Data, Size - 2 * sizeof(CHAR16), Attributes);
    } else {
      Status = CacheShellVariable(Name, Text, Size, Attributes);  // the store already holds it
    }
  }
  if (Data != nullptr) {
    PoolFree(Data);
  }
  // From here the record is gone even when Status is an error, so the caller must not close it
  // again.
  PoolFree(This);
  return Status;
}

EFIAPI EFI_STATUS VariableFileDelete(EFI_FILE_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Size 0 selects deletion, from the cache too. The name is part of the record, so the record is
  // freed only afterwards.
  EFI_STATUS Status = StoreShellVariableData(VariableName(This), nullptr, 0, 0);
  PoolFree(This);
  // Every failure is reported as this one warning, which EFI_ERROR does not count as an error.
  return EFI_ERROR(Status) ? EFI_WARN_DELETE_FAILURE : EFI_SUCCESS;
}

}  // extern "C"
