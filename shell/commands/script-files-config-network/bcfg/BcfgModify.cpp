// bcfg boot|driver mod|modf|modp|modh: changes an option's description, or its device path to that
// of a file (modp: from its hard-drive node on) or of a handle, keeping the rest of the option.
#include "BcfgStrings.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/script-files-config-network/bcfg/BcfgInternal.h"
#include "shell/core/handle-parsing/HandleParsing.h"

namespace {

// modh's path: a controller's for a boot option, a driver image's for a driver option.
SHELL_STATUS HandlePath(const BCFG_REQUEST *Request, EFI_DEVICE_PATH_PROTOCOL **Path) {
  // The index comes straight from the command line, so an index that matches no handle is refused
  // here, before the handle is examined.
  EFI_HANDLE Handle = HandleFromIndex(Request->HandleIndex);
  if (Handle == nullptr) {
    CmdLibPrint(STR_BCFG_INVALID, kBcfg, u"Handle Number");
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN HasRelations;
  EFI_DEVICE_PATH_PROTOCOL *Own;
  BcfgHandleKind(Handle, &HasRelations, &Own);
  // Relations or an own device path mark the handle as a controller. A driver option refuses such
  // a handle, and a boot option still needs the path itself, so relations without a path are
  // refused too.
  if (HasRelations || Own != nullptr) {
    if (Request->Target == BcfgDriver || Own == nullptr) {
      CmdLibPrint(STR_BCFG_INVALID, kBcfg,
                  Request->Target == BcfgDriver ? u"Handle should point to driver image." : u"Handle Number");
      return SHELL_NOT_FOUND;
    }
    *Path = DevicePathDuplicate(Own);
    // The option gets a copy because it later frees its path, while Own stays with the handle.
    return *Path != nullptr ? SHELL_SUCCESS : SHELL_OUT_OF_RESOURCES;
  }
  if (Request->Target == BcfgBoot) {
    CmdLibPrint(STR_BCFG_INVALID, kBcfg, u"Handle should point to controller.");
    return SHELL_NOT_FOUND;
  }
  // Only a driver option gets here, with a handle that has neither relations nor a path of its
  // own.
  return EFI_ERROR(LoadedImageFullPath(Handle, Path)) ? SHELL_NOT_FOUND : SHELL_SUCCESS;
}

}  // namespace

SHELL_STATUS ModifyLoadOption(const BCFG_REQUEST *Request, UINTN OrderCount) {
  // Number1 is a position in the order list, not an option number: with the order {3, 7}, Number1
  // = 1 changes option 7.
  if ((Request->Kind == BcfgMod && Request->Description == nullptr) ||
      ((Request->Kind == BcfgModF || Request->Kind == BcfgModP) && Request->FileName == nullptr) ||
      (Request->Kind == BcfgModH && Request->HandleIndex == 0) || Request->Number1 >= OrderCount) {
    return SHELL_INVALID_PARAMETER;
  }
  // The new path is made before the option is read, so a bad file or handle ends the command with
  // nothing changed.
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (Request->Kind == BcfgModH) {
    Result = HandlePath(Request, &Path);
  } else if (Request->Kind != BcfgMod) {
    Result = BcfgFileDevicePath(Request->FileName, Request->Kind == BcfgModP, &Path);
  }
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  CHAR16 Name[kBcfgNameCharacters];
  BcfgOptionName(Name, Request->Target, Request->Order[Request->Number1]);
  BM_LOAD_OPTION Option;
  if (EFI_ERROR(BcfgReadLoadOption(Name, &Option))) {
    CmdLibPrint(STR_BCFG_NONE);
    FreeIfSet(Path);
    return SHELL_NOT_FOUND;
  }
  if (Request->Kind == BcfgMod) {
    // The copy is made before the old description is freed, so running out of memory leaves the
    // stored option as it was.
    CHAR16 *Description = (CHAR16 *)PoolAllocateCopy(StrSize(Request->Description), Request->Description);
    if (Description == nullptr) {
      BcfgFreeLoadOption(&Option);
      return SHELL_OUT_OF_RESOURCES;
    }
    FreeIfSet(Option.Description);
    Option.Description = Description;
  } else {
    // From here the option owns the new path, and Path is cleared so that it has a single owner.
    FreeIfSet(Option.FilePath);
    Option.FilePath = Path;
    Path = nullptr;
  }
  EFI_STATUS Status = BcfgWriteLoadOption(&Option);
  // Freed before Status is looked at, so a failed write releases the option as well.
  BcfgFreeLoadOption(&Option);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_BCFG_SET_FAILED, kBcfg, Name);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}
