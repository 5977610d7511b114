// Entry of the Shell application: library constructors, the shell's command groups, the shell
// main, then the destructors in reverse order.
#include "ShellCoreStrings.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/runtime/ModuleEntry.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/registry/CommandGroups.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/startup/StartupInternal.h"
#include "shell/image/ShellCommandSet.h"

extern "C" EFI_STATUS EFIAPI ShellModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // The entry shim has set the table globals.
  ASSERT(gImageHandle != nullptr);
  ASSERT(gST != nullptr);
  ASSERT(gBS != nullptr);
  ASSERT(gRT != nullptr);
  DevicePathUtilities();  // asserts when the platform has none
  UefiLibConstructor();   // HII protocols, HOB list and DXE services
  BoundShellProtocol = nullptr;
  BoundShellParameters = nullptr;

  EFI_STATUS Status = CmdLibConstructor();
  ASSERT_EFI_ERROR(Status);
  Status = CmdLibRegisterCommandGroups(ImageHandle, gShellCommandSet, gShellCommandSetCount);
  ASSERT_EFI_ERROR(Status);

  gShellCoreStringPackage = ShellCoreStrings;
  Status = ShellApplicationMain(ImageHandle, SystemTable);

  CmdLibUnregisterCommandGroups();
  CmdLibDestructor();
  EFI_STATUS Released = ShellLibReleaseProtocols(ImageHandle);
  ASSERT_EFI_ERROR(Released);
  return Status;
}

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return ShellModuleEntry(ImageHandle, SystemTable);
}
