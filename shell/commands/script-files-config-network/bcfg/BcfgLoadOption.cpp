// bcfg's variables: their names, reads and writes, the checked view of a load option's bytes and
// the load-option record of the mod operations.
#include "Uefi/GlobalVariable.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/script-files-config-network/bcfg/BcfgInternal.h"

namespace {

// 4 bytes of Attributes and 2 of FilePathListLength; the description follows at once, without
// padding.
constexpr UINTN kHeaderSize = 6;  // Attributes and FilePathListLength
// Indexed by BM_LOAD_OPTION_TYPE: the reader casts the index to the type and the writer looks the
// prefix up by type, so both orders must stay the same.
constexpr const CHAR16 *kTypePrefixes[] = {u"Driver", u"SysPrep", u"Boot", u"PlatformRecovery"};

// Reading byte by byte gives the little-endian value at an odd address too; a path list can be
// followed or preceded by data of any alignment.
UINT16 ReadUint16(const UINT8 *Bytes) { return (UINT16)(Bytes[0] | (Bytes[1] << 8)); }
UINT32 ReadUint32(const UINT8 *Bytes) {
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) | ((UINT32)Bytes[3] << 24);
}

// Whether the path of Size bytes at Path ends with an end node inside it, every node at least a
// header long.
BOOLEAN PathEndsInside(const UINT8 *Path, UINTN Size) {
  UINTN Offset = 0;
  while (Offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= Size) {
    UINTN Length = ReadUint16(Path + Offset + 2);
    // Checked before the end test, so an end node must also fit whole. The lower bound guarantees
    // progress, and the upper one keeps Offset from passing Size.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > Size - Offset) {
      return FALSE;
    }
    // An end-of-instance node has another subtype and is stepped over like an ordinary node; bytes
    // after the first entire end are not examined.
    if (Path[Offset] == END_DEVICE_PATH_TYPE && Path[Offset + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return TRUE;
    }
    Offset += Length;
  }
  return FALSE;
}

// The option number of the last four characters: digits and capital A-F only.
BOOLEAN ReadOptionDigits(const CHAR16 *Digits, UINTN *Number) {
  // Each digit shifts the value by four bits: "001A" gives 0, 0, 1 and then 1 * 16 + 10 = 26.
  UINTN Value = 0;
  for (UINTN Index = 0; Index < 4; Index++) {
    CHAR16 Char = Digits[Index];
    if (Char >= u'0' && Char <= u'9') {
      Value = Value * 16 + (Char - u'0');
    } else if (Char >= u'A' && Char <= u'F') {
      Value = Value * 16 + (Char - u'A' + 10);
    } else {
      return FALSE;
    }
  }
  *Number = Value;
  return TRUE;
}

}  // namespace

const CHAR16 *BcfgPrefix(BCFG_TARGET Target) { return Target == BcfgDriver ? u"Driver" : u"Boot"; }
const CHAR16 *BcfgOrderName(BCFG_TARGET Target) { return Target == BcfgDriver ? u"DriverOrder" : u"BootOrder"; }

VOID BcfgOptionName(CHAR16 *Name, BCFG_TARGET Target, UINT16 Number) {
  // The print call takes its limit in bytes, hence the multiplication; Name must really have room
  // for kBcfgNameCharacters characters.
  UnicodeBufferPrint(Name, kBcfgNameCharacters * sizeof(CHAR16), u"%s%04x", BcfgPrefix(Target), (UINT32)Number);
}

EFI_STATUS BcfgReadVariable(const CHAR16 *Name, VOID **Data, UINTN *Size) {
  *Data = nullptr;
  *Size = 0;
  UINTN Needed = 0;
  // Asking with a size of 0 makes the firmware report the needed size through
  // EFI_BUFFER_TOO_SMALL, the one status that lets the read go on.
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, nullptr, &Needed, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  VOID *Buffer = PoolAllocateZeroed(Needed);
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Needed is passed in as the buffer's size and comes back as the bytes read. If the variable
  // grew in between, this call fails and the buffer is released.
  Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, nullptr, &Needed, Buffer);
  if (EFI_ERROR(Status)) {
    FreeIfSet(Buffer);
    return Status;
  }
  *Data = Buffer;
  *Size = Needed;
  return EFI_SUCCESS;
}

// Under UEFI's rules a Size of 0 deletes the variable.
EFI_STATUS BcfgWriteVariable(const CHAR16 *Name, UINTN Size, const VOID *Data) {
  return gRT->SetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, kBcfgVariableAttributes, Size,
                          const_cast<VOID *>(Data));
}

BOOLEAN BcfgViewLoadOption(const UINT8 *Data, UINTN Size, BOOLEAN AllowEmptyPath, BCFG_LOAD_OPTION_VIEW *View) {
  // Also keeps the subtraction below from wrapping, since Size is unsigned.
  if (Data == nullptr || Size <= kHeaderSize) {
    return FALSE;
  }
  // The description's NUL must lie inside the bytes.
  UINTN Characters = (Size - kHeaderSize) / sizeof(CHAR16);
  UINTN Length = 0;
  while (Length < Characters && ReadUint16(Data + kHeaderSize + Length * 2) != 0) {
    Length++;
  }
  if (Length == Characters) {
    return FALSE;
  }
  UINTN DescriptionSize = (Length + 1) * sizeof(CHAR16);
  UINT16 PathLength = ReadUint16(Data + 4);
  UINTN PathOffset = kHeaderSize + DescriptionSize;
  // PathOffset cannot exceed Size because the NUL was found inside the bytes. With Size 17,
  // description "A" and a path list of 4 bytes, DescriptionSize is 4, PathOffset 10, and 4 fits
  // into the remaining 7.
  if (PathLength > Size - PathOffset || (PathLength == 0 && !AllowEmptyPath)) {
    return FALSE;
  }
  if (PathLength != 0 && !PathEndsInside(Data + PathOffset, PathLength)) {
    return FALSE;
  }
  // View is filled only after all checks have passed. Its pointers lead into Data, so it is valid
  // only as long as that buffer.
  View->Attributes = ReadUint32(Data);
  View->FilePathListLength = PathLength;
  View->Description = (const CHAR16 *)(Data + kHeaderSize);
  View->DescriptionSize = DescriptionSize;
  View->Path = PathLength != 0 ? (const EFI_DEVICE_PATH_PROTOCOL *)(Data + PathOffset) : nullptr;
  // Whatever follows the path list is optional data: in the 17-byte example DataOffset is 14,
  // which leaves 3 bytes.
  UINTN DataOffset = PathOffset + PathLength;
  View->OptionalDataSize = Size - DataOffset;
  View->OptionalData = View->OptionalDataSize != 0 ? Data + DataOffset : nullptr;
  return TRUE;
}

EFI_STATUS BcfgReadLoadOption(const CHAR16 *Name, BM_LOAD_OPTION *Option) {
  UINTN NameLength = StrLen(Name);
  // At least one prefix character must precede the four digits; this also keeps NameLength - 4
  // from wrapping.
  if (NameLength <= 4) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Type = 0;
  for (; Type < ARRAY_SIZE(kTypePrefixes); Type++) {
    // Comparing lengths first demands the whole prefix. "Boot001A" matches "Boot" at index 2,
    // while "BootOrder" leaves five characters, which no prefix has.
    if (StrLen(kTypePrefixes[Type]) == NameLength - 4 && StrnCompare(Name, kTypePrefixes[Type], NameLength - 4) == 0) {
      break;
    }
  }
  UINTN Number = 0;
  if (Type == ARRAY_SIZE(kTypePrefixes) || !ReadOptionDigits(Name + NameLength - 4, &Number)) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Data = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = VariableReadAlloc(Name, &gEfiGlobalVariableGuid, &Data, &Size);
  if (EFI_ERROR(Status) || Data == nullptr) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  BCFG_LOAD_OPTION_VIEW View;
  // An empty path list is refused here, so View.Path is set and the copy of it below has at least
  // 4 bytes. Failures up to this point leave *Option untouched.
  if (!BcfgViewLoadOption((const UINT8 *)Data, Size, FALSE, &View)) {
    FreeIfSet(Data);
    return EFI_VOLUME_CORRUPTED;
  }
  *Option = BM_LOAD_OPTION{};
  Option->OptionNumber = Number;
  Option->OptionType = (BM_LOAD_OPTION_TYPE)Type;
  Option->Attributes = View.Attributes;
  Option->Description = (CHAR16 *)PoolAllocateCopy(View.DescriptionSize, View.Description);
  Option->FilePath = (EFI_DEVICE_PATH_PROTOCOL *)PoolAllocateCopy(View.FilePathListLength, View.Path);
  if (View.OptionalDataSize != 0) {
    Option->OptionalData = (UINT8 *)PoolAllocateCopy(View.OptionalDataSize, View.OptionalData);
    Option->OptionalDataSize = (UINT32)View.OptionalDataSize;
  }
  Option->VendorGuid = gEfiGlobalVariableGuid;
  // The record has its own copies by now, and View must not be used after this.
  FreeIfSet(Data);
  if (Option->Description == nullptr || Option->FilePath == nullptr ||
      (View.OptionalDataSize != 0 && Option->OptionalData == nullptr)) {
    // The record was zeroed before the copies, so a partly filled one can be released as a whole.
    BcfgFreeLoadOption(Option);
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

EFI_STATUS BcfgWriteLoadOption(const BM_LOAD_OPTION *Option) {
  // This refuses the unassigned number 0x10000 and keeps OptionType inside kTypePrefixes.
  if (Option->OptionNumber > 0xFFFF || Option->FilePath == nullptr ||
      Option->OptionType > LoadOptionTypePlatformRecovery) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Description = Option->Description != nullptr ? Option->Description : u"";
  UINTN DescriptionSize = StrSize(Description);
  UINTN PathSize = DevicePathSize(Option->FilePath);
  // FilePathListLength is a 16-bit field, so a longer path would be cut by the cast below.
  if (PathSize > 0xFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size = kHeaderSize + DescriptionSize + PathSize + Option->OptionalDataSize;
  UINT8 *Buffer = (UINT8 *)PoolAllocateZeroed(Size);
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The parts are laid down in the order BcfgViewLoadOption reads them: attributes, path length,
  // description with its NUL, path, optional data.
  MemCopy(Buffer, &Option->Attributes, sizeof(UINT32));
  UINT16 PathLength = (UINT16)PathSize;
  MemCopy(Buffer + 4, &PathLength, sizeof(UINT16));
  MemCopy(Buffer + kHeaderSize, Description, DescriptionSize);
  MemCopy(Buffer + kHeaderSize + DescriptionSize, Option->FilePath, PathSize);
  if (Option->OptionalDataSize != 0) {
    MemCopy(Buffer + kHeaderSize + DescriptionSize + PathSize, Option->OptionalData, Option->OptionalDataSize);
  }
  CHAR16 Name[kBcfgNameCharacters];
  // The name comes from type and number alone; VendorGuid plays no part, as BcfgWriteVariable uses
  // the global variable GUID.
  UnicodeBufferPrint(Name, sizeof(Name), u"%s%04x", kTypePrefixes[Option->OptionType], (UINT32)Option->OptionNumber);
  EFI_STATUS Status = BcfgWriteVariable(Name, Size, Buffer);
  FreeIfSet(Buffer);
  return Status;
}

// Resetting the record drops the freed pointers. The number becomes 0, which is a valid option
// number, but the NULL FilePath makes BcfgWriteLoadOption refuse the record.
VOID BcfgFreeLoadOption(BM_LOAD_OPTION *Option) {
  FreeIfSet(Option->Description);
  FreeIfSet(Option->FilePath);
  FreeIfSet(Option->OptionalData);
  *Option = BM_LOAD_OPTION{};
}
