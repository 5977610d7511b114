// Registering the command groups the Shell image lists: each group's string package, then its
// rows. A group whose string package is not part of this build registers its commands without
// help strings.
#include "library/debug/DebugLib.h"
#include "library/hii/HiiLib.h"
#include "shell/core/registry/CommandGroups.h"

namespace {

// The groups the image passed in, for the unregistration.
constinit const SHELL_COMMAND_GROUP *const *mRegisteredGroups = nullptr;
constinit UINTN mRegisteredGroupCount = 0;

}  // namespace

extern "C" {

const CHAR16 *CmdLibRowName(const SHELL_COMMAND_ROW *Row) {
  return Row->Command != nullptr ? Row->Command->Name : Row->Name;
}

EFI_STATUS CmdLibRegisterGroup(EFI_HANDLE ImageHandle, const SHELL_COMMAND_GROUP *Group) {
  BOOLEAN FirstRegistered = Group->RowCount > 0 && CmdLibFindCommand(CmdLibRowName(&Group->Rows[0])) != nullptr;
  // The second bcfg step finds the command registered by the first and does nothing.
  if (Group->OnlyWhenMissing && FirstRegistered) {
    return EFI_SUCCESS;
  }
  // A group registered already is left as it is: adding its string package again would fail.
  if (Group->Strings != nullptr && FirstRegistered) {
    return EFI_ALREADY_STARTED;
  }
  EFI_HII_HANDLE HiiHandle = nullptr;
  if (Group->Strings != nullptr) {
    HiiHandle = HiiPackagesAdd(&Group->PackageListGuid, ImageHandle, Group->Strings->Package, nullptr);
    *Group->Strings->HiiHandle = HiiHandle;  // the group's commands print from it
    if (HiiHandle == nullptr) {
      ASSERT_EFI_ERROR(EFI_DEVICE_ERROR);
      return EFI_DEVICE_ERROR;
    }
  }
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN Index = 0; Index < Group->RowCount; Index++) {
    const SHELL_COMMAND_ROW &Row = Group->Rows[Index];
    EFI_STATUS Status =
        Row.Handler == nullptr
            ? CmdLibRegisterAlias(Row.AliasOf, Row.Name)
            : CmdLibRegisterCommand(CmdLibRowName(&Row), Row.Handler, Group->ManFileNameGetter, Group->Profile,
                                    Row.AffectsLastError, HiiHandle, HiiHandle != nullptr ? Row.HelpStringId : 0);
    if (EFI_ERROR(Status) && !EFI_ERROR(Result)) {
      Result = Status;
    }
  }
  return Result;
}

EFI_STATUS CmdLibRegisterCommandGroups(EFI_HANDLE ImageHandle, const SHELL_COMMAND_GROUP *const *Groups, UINTN Count) {
  mRegisteredGroups = Groups;
  mRegisteredGroupCount = Count;
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_STATUS Status = CmdLibRegisterGroup(ImageHandle, Groups[Index]);
    if (EFI_ERROR(Status) && !EFI_ERROR(Result)) {
      Result = Status;
    }
  }
  return Result;
}

VOID CmdLibUnregisterCommandGroups() {
  for (UINTN Index = mRegisteredGroupCount; Index > 0; Index--) {
    const SHELL_COMMAND_STRINGS *Strings = mRegisteredGroups[Index - 1]->Strings;
    if (Strings != nullptr && *Strings->HiiHandle != nullptr) {
      HiiPackagesRemove(*Strings->HiiHandle);
      *Strings->HiiHandle = nullptr;
    }
  }
  mRegisteredGroups = nullptr;
  mRegisteredGroupCount = 0;
}

}  // extern "C"
