// bcfg boot|driver add|addp|addh # file|handle desc: writes a new option with the device path of a
// file (addp: from its hard-drive node on) or of a handle, and puts its number into the order
// list at position # (or at the end).
#include "BcfgStrings.h"
#include "Uefi/GlobalVariable.h"
#include "Uefi/LoadOption.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/script-files-config-network/bcfg/BcfgInternal.h"
#include "shell/core/handle-parsing/HandleParsing.h"

namespace {

constexpr UINT32 kMaximumOptionNumber = 0xFFFE;

// The path of addh's handle: a controller's own path for a boot option, a driver image's whole
// path for a driver option.
SHELL_STATUS HandleDevicePath(const BCFG_REQUEST *Request, EFI_DEVICE_PATH_PROTOCOL **Path) {
  EFI_HANDLE Handle = HandleFromIndex(Request->HandleIndex);
  if (Handle == nullptr) {
    CmdLibPrint(STR_BCFG_INVALID, kBcfg, u"Handle Number");
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN HasRelations;
  EFI_DEVICE_PATH_PROTOCOL *Own;
  BcfgHandleKind(Handle, &HasRelations, &Own);
  if (Request->Target == BcfgBoot) {
    if (!HasRelations || Own == nullptr) {
      CmdLibPrint(STR_BCFG_NO_DEVICE_PATH, kBcfg, (UINT32)Request->HandleIndex);
      return SHELL_INVALID_PARAMETER;
    }
    *Path = DevicePathDuplicate(Own);
    return *Path != nullptr ? SHELL_SUCCESS : SHELL_OUT_OF_RESOURCES;
  }
  // A driver option needs a driver image; without its path there is nothing to write.
  if (HasRelations || Own != nullptr || EFI_ERROR(LoadedImageFullPath(Handle, Path))) {
    CmdLibPrint(STR_BCFG_INVALID, kBcfg, u"Handle Number");
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

BOOLEAN InOrder(const BCFG_REQUEST *Request, UINT32 Number) {
  for (UINTN Index = 0; Index < Request->OrderCount; Index++) {
    if (Request->Order[Index] == Number) {
      return TRUE;
    }
  }
  return FALSE;
}

// The lowest number that neither the order list names nor an existing variable holds (an option
// the list lost is not overwritten). FALSE when every one is taken.
BOOLEAN UnusedOptionNumber(const BCFG_REQUEST *Request, UINT16 *Number) {
  for (UINT32 Candidate = 0; Candidate <= kMaximumOptionNumber; Candidate++) {
    if (InOrder(Request, Candidate)) {
      continue;
    }
    CHAR16 Name[kBcfgNameCharacters];
    BcfgOptionName(Name, Request->Target, (UINT16)Candidate);
    UINTN Size = 0;
    EFI_STATUS Status = gRT->GetVariable(Name, &gEfiGlobalVariableGuid, nullptr, &Size, nullptr);
    if (Status == EFI_NOT_FOUND) {
      *Number = (UINT16)Candidate;
      return TRUE;
    }
  }
  return FALSE;
}

SHELL_STATUS WriteOption(const BCFG_REQUEST *Request, const EFI_DEVICE_PATH_PROTOCOL *Path, const CHAR16 *Name) {
  const CHAR16 *Description = Request->Description != nullptr ? Request->Description : u"";
  UINTN DescriptionSize = StrSize(Description);
  UINTN PathSize = DevicePathSize(Path);
  UINTN Size = 6 + DescriptionSize + PathSize;
  UINT8 *Buffer = PathSize <= 0xFFFF ? (UINT8 *)PoolAllocateZeroed(Size) : nullptr;
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  if (Buffer != nullptr) {
    UINT32 Attributes = LOAD_OPTION_ACTIVE;
    UINT16 PathLength = (UINT16)PathSize;
    MemCopy(Buffer, &Attributes, sizeof(Attributes));
    MemCopy(Buffer + 4, &PathLength, sizeof(PathLength));
    MemCopy(Buffer + 6, Description, DescriptionSize);
    MemCopy(Buffer + 6 + DescriptionSize, Path, PathSize);
    Status = BcfgWriteVariable(Name, Size, Buffer);
    FreeIfSet(Buffer);
  }
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_BCFG_SET_FAILED, kBcfg, Name);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

// Puts Number into the order list at Position (at most the end). On failure the new option is
// deleted again, so no option is left that no list names.
SHELL_STATUS InsertIntoOrder(const BCFG_REQUEST *Request, UINT16 Number, const CHAR16 *Name) {
  UINTN Count = Request->OrderCount;
  UINT16 *Order = (UINT16 *)PoolAllocateZeroed((Count + 1) * sizeof(UINT16));
  UINTN Position = Request->Number1 < Count ? Request->Number1 : Count;
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  if (Order != nullptr) {
    for (UINTN Index = 0; Index < Position; Index++) {
      Order[Index] = Request->Order[Index];
    }
    Order[Position] = Number;
    for (UINTN Index = Position; Index < Count; Index++) {
      Order[Index + 1] = Request->Order[Index];
    }
    Status = BcfgWriteVariable(BcfgOrderName(Request->Target), (Count + 1) * sizeof(UINT16), Order);
    FreeIfSet(Order);
  }
  if (EFI_ERROR(Status)) {
    BcfgWriteVariable(Name, 0, nullptr);
    CmdLibPrint(STR_BCFG_WRITE_FAILED, kBcfg, BcfgOrderName(Request->Target));
    return SHELL_INVALID_PARAMETER;
  }
  ConsolePrint(u"bcfg: Add %s as %x\n", Name, (UINT32)Position);
  return SHELL_SUCCESS;
}

}  // namespace

SHELL_STATUS BcfgAddOption(const BCFG_REQUEST *Request) {
  if ((Request->Kind == BcfgAddH && Request->HandleIndex == 0) ||
      (Request->Kind != BcfgAddH && Request->FileName == nullptr)) {
    return SHELL_INVALID_PARAMETER;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  SHELL_STATUS Result = Request->Kind == BcfgAddH
                            ? HandleDevicePath(Request, &Path)
                            : BcfgFileDevicePath(Request->FileName, Request->Kind == BcfgAddP, &Path);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  UINT16 Number;
  if (!UnusedOptionNumber(Request, &Number)) {
    CmdLibPrint(STR_BCFG_NO_UNUSED_TARGET, kBcfg);
    FreeIfSet(Path);
    return SHELL_INVALID_PARAMETER;
  }
  CmdLibPrint(STR_BCFG_TARGET, (UINT32)Number);
  CHAR16 Name[kBcfgNameCharacters];
  BcfgOptionName(Name, Request->Target, Number);
  Result = WriteOption(Request, Path, Name);
  FreeIfSet(Path);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  return InsertIntoOrder(Request, Number, Name);
}
