// A load option to and from its EFI_LOAD_OPTION variable.
#include "Protocol/VariableLock.h"
#include "Uefi/GlobalVariable.h"
#include "library/bootmanager/BootManagerInternal.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"

// Converts between a load-option record and its packed bytes: attributes, path-list length,
// description, path list, then optional data up to the end. Parsing checks the bytes in place and
// yields pointers into them, so the buffer must outlive the layout. Reading a variable hands that
// layout to InitializeLoadOption, which makes the record's own copies. Writing lays the same
// fields out again and derives the variable name from type and number.
BOOLEAN LoadOptionParseContents(const UINT8 *Bytes, UINTN Size, LOAD_OPTION_LAYOUT *Layout) {
  constexpr UINTN kHeader = sizeof(EFI_LOAD_OPTION_HEADER);
  if (Bytes == nullptr || Size <= kHeader) {
    return FALSE;
  }
  // The description: UTF-16 units up to the first NUL, which must lie inside the variable.
  UINTN DescriptionSize = 0;
  // Bounds are checked before each read, so an odd trailing byte fails: with 9 bytes, offset 6 is
  // read, then 8 + 2 > 9 refuses.
  for (UINTN Offset = kHeader;; Offset += 2) {
    if (Offset + 2 > Size) {
      return FALSE;
    }
    if (UnalignedRead16(Bytes + Offset) == 0) {
      // The size includes the terminator: for "D" the NUL is at offset 8, giving 8 + 2 - 6 = 4.
      DescriptionSize = Offset + 2 - kHeader;
      break;
    }
  }
  UINTN ListLength = UnalignedRead16(Bytes + 4);
  if (ListLength == 0 || kHeader + DescriptionSize + ListLength > Size) {
    return FALSE;
  }
  // Every node needs its header inside the list and a length of at least a header; the walk
  // ends after the first end-of-path node.
  const UINT8 *List = Bytes + kHeader + DescriptionSize;
  UINTN Total = 0;
  for (;;) {
    // The header must fit before its length is read. This also stops a list that runs out without
    // an end node.
    if (Total + sizeof(EFI_DEVICE_PATH_PROTOCOL) > ListLength) {
      return FALSE;
    }
    const UINT8 *Node = List + Total;
    UINTN NodeLength = UnalignedRead16(Node + 2);
    // A length of 0 would leave Total where it is and the walk would not finish.
    if (NodeLength < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Total + NodeLength > ListLength) {
      return FALSE;
    }
    Total += NodeLength;
    if (Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      break;
    }
  }
  if (Layout != nullptr) {
    Layout->Attributes = UnalignedRead32(Bytes);
    Layout->Description = (const CHAR16 *)(Bytes + kHeader);
    Layout->DescriptionSize = DescriptionSize;
    Layout->FilePath = (const EFI_DEVICE_PATH_PROTOCOL *)List;
    Layout->FilePathListLength = ListLength;
    // Optional data starts after the declared list length, even if the path ended earlier inside
    // the list.
    UINTN OptionalStart = kHeader + DescriptionSize + ListLength;
    Layout->OptionalDataSize = Size - OptionalStart;
    // Null for size 0 meets InitializeLoadOption's rule that data and size come together.
    Layout->OptionalData = Layout->OptionalDataSize == 0 ? nullptr : Bytes + OptionalStart;
  }
  return TRUE;
}

extern "C" {

// Type and number come from the name, the rest from the value. Read errors are passed on
// unchanged, while a bad name or malformed contents give EFI_INVALID_PARAMETER.
EFI_STATUS LoadOptionFromVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, BM_LOAD_OPTION *Option) {
  LoadOptionType Type;
  UINT16 Number;
  if (VariableName == nullptr || VendorGuid == nullptr || Option == nullptr ||
      !ParseLoadOptionName(VariableName, &Type, &Number)) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Raw = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = VariableReadAlloc(VariableName, VendorGuid, &Raw, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PoolOwner<UINT8> Bytes((UINT8 *)Raw);
  LOAD_OPTION_LAYOUT Layout;
  if (!LoadOptionParseContents(Bytes.Get(), Size, &Layout)) {
    return EFI_INVALID_PARAMETER;
  }
  // The walk above ended the path inside the list, so the copies stay inside the variable.
  Status = InitializeLoadOption(Option, Number, Type, Layout.Attributes, Layout.Description, Layout.FilePath,
                                Layout.OptionalData, (UINT32)Layout.OptionalDataSize);
  if (!EFI_ERROR(Status)) {
    // Set last, because InitializeLoadOption zeroes the whole record.
    GuidCopy(&Option->VendorGuid, VendorGuid);
  }
  return Status;
}

EFI_STATUS LoadOptionToVariable(const BM_LOAD_OPTION *Option) {
  if (Option == nullptr || Option->OptionNumber >= LOAD_OPTION_NUMBER_UNASSIGNED || Option->FilePath == nullptr ||
      Option->OptionType >= LoadOptionTypeMax) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Description = Option->Description == nullptr ? u"" : Option->Description;
  UINTN DescriptionSize = StrSize(Description);
  UINTN PathSize = DevicePathSize(Option->FilePath);
  // The header's length field has 16 bits; a longer path would be truncated there.
  if (PathSize > 0xFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size = sizeof(EFI_LOAD_OPTION_HEADER) + DescriptionSize + PathSize + Option->OptionalDataSize;
  PoolOwner<UINT8> Buffer((UINT8 *)PoolAllocate(Size));
  if (Buffer.Get() == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Cursor = Buffer.Get();
  EFI_LOAD_OPTION_HEADER Header = {Option->Attributes, (UINT16)PathSize};
  MemCopy(Cursor, &Header, sizeof(Header));
  Cursor += sizeof(Header);
  MemCopy(Cursor, Description, DescriptionSize);
  Cursor += DescriptionSize;
  MemCopy(Cursor, Option->FilePath, PathSize);
  Cursor += PathSize;
  if (Option->OptionalDataSize != 0) {
    MemCopy(Cursor, Option->OptionalData, Option->OptionalDataSize);
  }

  CHAR16 Name[LOAD_OPTION_NAME_CHARACTERS];
  LoadOptionVariableName(Name, Option->OptionType, (UINT16)Option->OptionNumber);
  UINT32 Attributes = BM_VARIABLE_NV_BS_RT;
  // Platform recovery options are written without the non-volatile attribute, and a lock is
  // requested when the protocol is present. A refused lock is asserted on, but the write still
  // follows.
  if (Option->OptionType == LoadOptionTypePlatformRecovery) {
    auto *Lock = (VARIABLE_LOCK_PROTOCOL *)LocateProtocolOrNull(&gVariableLockProtocolGuid);
    if (Lock != nullptr) {
      EFI_STATUS LockStatus = Lock->RequestToLock(Lock, Name, &gEfiGlobalVariableGuid);
      ASSERT_EFI_ERROR(LockStatus);
    }
    Attributes = BM_VARIABLE_BS_RT;
  }
  // The variable goes under the global GUID, whatever Option->VendorGuid holds.
  return gRT->SetVariable(Name, &gEfiGlobalVariableGuid, Attributes, Size, Buffer.Get());
}

}  // extern "C"
