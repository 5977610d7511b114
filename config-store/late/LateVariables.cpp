// Variable-type tokens: writes into their UEFI variables, and the lock of read-only ones once the
// variable lock protocol is there.
#include "Protocol/VariableLock.h"
#include "config-store/late/LateInternal.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"

namespace late {

namespace {

constexpr UINT32 kNewVariableAttributes = 7;  // non-volatile, boot-service and runtime access

// The header structs are packed and so carry no alignment promise, which is why this field and the
// others here are read through the unaligned helpers.
UINTN VariableOffsetOf(const PCD_VARIABLE_HEADER *Variable) { return UnalignedRead16(&Variable->VariableOffset); }

// The bytes a token takes in its variable: its size, a pointer token's maximum (its value may
// grow to that).
UINTN RoomOf(const PCD_DATABASE *Db, UINTN Entry) {
  // A size field of 0 marks a pointer token, whose length is not in the descriptor.
  // PcdGetPointerTokenSize hands back the maximum through its last argument.
  if ((PcdDescriptor(Db, Entry) & PCD_SIZE_MASK) == 0) {
    UINTN MaxSize = 0;
    PcdGetPointerTokenSize(Db, Entry, &MaxSize);
    return MaxSize;
  }
  return PcdTokenSize(Db, Entry);
}

// Each variable-type token of both databases stored in the variable (Name, Vendor).
template <typename Visit>
VOID ForEachTokenOfVariable(const CHAR16 *Name, const EFI_GUID *Vendor, Visit &&Body) {
  // Tokens of both phases may share one variable, so both databases are searched. Looking at one
  // alone would size a new variable too small and drop the other's defaults.
  PCD_DATABASE *Databases[] = {&mPcdLate.Pei, &mPcdLate.Dxe};
  for (PCD_DATABASE *Db : Databases) {
    for (UINTN Entry = 0; Entry < PcdHeader(Db)->LocalTokenCount; Entry++) {
      const CHAR16 *OtherName = nullptr;
      const EFI_GUID *OtherVendor = nullptr;
      VOID *Default = nullptr;
      const PCD_VARIABLE_HEADER *Variable = PcdVariableRecord(Db, Entry, &OtherName, &OtherVendor, &Default);
      if (Variable != nullptr && CompareGuid(OtherVendor, Vendor) && StrCompare(OtherName, Name) == 0) {
        Body(Db, Entry, Variable, Default);
      }
    }
  }
}

}  // namespace

// Entry must be a variable-type token, as its record is used at once. An existing variable is read
// whole, patched at the token's offset and written back, so that its other bytes survive; a
// missing one is first built from the defaults.
EFI_STATUS WriteVariable(PCD_DATABASE *Db, UINTN Entry, const VOID *Data, UINTN Size) {
  const CHAR16 *Name = nullptr;
  const EFI_GUID *Vendor = nullptr;
  VOID *Default = nullptr;
  const PCD_VARIABLE_HEADER *Variable = PcdVariableRecord(Db, Entry, &Name, &Vendor, &Default);
  UINTN Offset = VariableOffsetOf(Variable);
  UINT32 HeaderAttributes = UnalignedRead32(&Variable->Attributes);
  UINTN DataSize = 0;
  UINT32 Attributes = 0;
  // A size of 0 with no buffer is a probe: an existing variable answers EFI_BUFFER_TOO_SMALL and
  // leaves its length in DataSize.
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), Vendor, &Attributes, &DataSize, nullptr);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    // The variable keeps its length unless the new value ends beyond it. With 4 stored bytes,
    // offset 8 and size 2, the buffer is 10 bytes, and bytes 4 to 7 stay zero from the allocation.
    UINTN BufferSize = DataSize > Offset + Size ? DataSize : Offset + Size;
    auto *Buffer = static_cast<UINT8 *>(PoolAllocateZeroed(BufferSize));
    if (Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), Vendor, &Attributes, &DataSize, Buffer);
    ASSERT_TEXT(!EFI_ERROR(Status), "!EFI_ERROR (Status)");
    if (!EFI_ERROR(Status)) {
      MemCopy(Buffer + Offset, Data, Size);
      Status = gRT->SetVariable(const_cast<CHAR16 *>(Name), Vendor,
                                HeaderAttributes != 0 ? HeaderAttributes : Attributes, BufferSize, Buffer);
    }
    PoolFree(Buffer);
    return Status;
  }
  // Only EFI_NOT_FOUND may go on to the creation below. After another failure the variable may
  // well exist, and defaults would overwrite its contents.
  if (Status != EFI_NOT_FOUND) {
    return Status;
  }
  // A new variable: every token that shares it gives its default, each in the room it may grow to.
  UINTN VariableSize = 0;
  // The first pass only measures. With a 2-byte token at offset 0 and a pointer token at offset 2
  // with a maximum of 6, the ends are 2 and 8, so the variable gets 8 bytes.
  ForEachTokenOfVariable(Name, Vendor,
                         [&](PCD_DATABASE *Other, UINTN OtherEntry, const PCD_VARIABLE_HEADER *Record, VOID *) {
                           UINTN End = VariableOffsetOf(Record) + RoomOf(Other, OtherEntry);
                           VariableSize = End > VariableSize ? End : VariableSize;
                         });
  if (Offset + Size > VariableSize) {
    VariableSize = Offset + Size;
  }
  auto *Buffer = static_cast<UINT8 *>(PoolAllocateZeroed(VariableSize));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The second pass copies the current size of each default, not its room, so the rest of a
  // pointer token's room stays zero.
  ForEachTokenOfVariable(
      Name, Vendor, [&](PCD_DATABASE *Other, UINTN OtherEntry, const PCD_VARIABLE_HEADER *Record, VOID *OtherDefault) {
        MemCopy(Buffer + VariableOffsetOf(Record), OtherDefault, PcdTokenSize(Other, OtherEntry));
      });
  // This must follow the defaults, because the token being written has put its own default at the
  // same offset.
  MemCopy(Buffer + Offset, Data, Size);
  Status = gRT->SetVariable(const_cast<CHAR16 *>(Name), Vendor,
                            HeaderAttributes != 0 ? HeaderAttributes : kNewVariableAttributes, VariableSize, Buffer);
  PoolFree(Buffer);
  return Status;
}

// When the protocol is not there yet, this returns with the event still open, so a later signal
// can try again.
VOID EFIAPI VariableLockNotify(EFI_EVENT Event, VOID *) {
  VARIABLE_LOCK_PROTOCOL *Lock = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gVariableLockProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Lock))) ||
      Lock == nullptr) {
    return;
  }
  PCD_DATABASE *Databases[] = {&mPcdLate.Pei, &mPcdLate.Dxe};
  for (PCD_DATABASE *Db : Databases) {
    for (UINTN Entry = 0; Entry < PcdHeader(Db)->LocalTokenCount; Entry++) {
      const CHAR16 *Name = nullptr;
      const EFI_GUID *Vendor = nullptr;
      const PCD_VARIABLE_HEADER *Variable = PcdVariableRecord(Db, Entry, &Name, &Vendor, nullptr);
      if (Variable == nullptr || (UnalignedRead16(&Variable->Property) & PCD_VARIABLE_READ_ONLY) == 0) {
        continue;
      }
      EFI_STATUS Status = Lock->RequestToLock(Lock, Name, Vendor);
      // A refused lock is logged and the loop goes on, so that one failure does not leave the
      // remaining read-only variables unlocked.
      if (EFI_ERROR(Status)) {
        DEBUG((DEBUG_ERROR, "ConfigStoreLate - locking the read-only variable %s failed: %r\n", Name, Status));
      }
    }
  }
  // One pass is all: the protocol does not come twice.
  gBS->CloseEvent(Event);
  // The handle is dead once closed; clearing it keeps other code from using or closing it again.
  mPcdLate.LockEvent = nullptr;
}

}  // namespace late
