// Tests only: one built-in command group registered (see ShellTestBed.h).
#include "shell/core/registry/CommandGroups.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace shelltest {

EFI_STATUS RegisterCommandGroup(const UINT8 *Package, EFI_HANDLE ImageHandle, EFI_HII_HANDLE *Hii) {
  UINTN Count = 0;
  const COMMAND_GROUP *Groups = CmdLibCommandGroups(&Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Groups[Index].Package == Package) return CmdLibRegisterGroup(ImageHandle, &Groups[Index], Hii);
  }
  return EFI_NOT_FOUND;
}

}  // namespace shelltest
