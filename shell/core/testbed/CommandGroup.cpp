// Tests only: one built-in command group registered (see ShellTestBed.h).
#include "shell/core/testbed/ShellTestBed.h"
#include "shell/image/ShellCommandSet.h"

namespace shelltest {

// Finds the group by the address of its string package, not by its contents; groups without
// strings are skipped.
EFI_STATUS RegisterCommandGroup(const UINT8 *Package, EFI_HANDLE ImageHandle, EFI_HII_HANDLE *Hii) {
  *Hii = nullptr;
  for (UINTN Index = 0; Index < gShellCommandSetCount; Index++) {
    const SHELL_COMMAND_GROUP *Group = gShellCommandSet[Index];
    if (Group->Strings == nullptr || Group->Strings->Package != Package) continue;
    EFI_STATUS Status = CmdLibRegisterGroup(ImageHandle, Group);
    // For a group that was already registered, *Hii stays NULL, so the caller does not remove
    // strings it did not add.
    if (Status != EFI_ALREADY_STARTED) *Hii = *Group->Strings->HiiHandle;
    return Status;
  }
  return EFI_NOT_FOUND;
}

}  // namespace shelltest
