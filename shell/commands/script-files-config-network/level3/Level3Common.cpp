// The Level3 group's shared start of a handler, its printing and the group's manual file name.
#include "Level3Strings.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/script-files-config-network/level3/Level3Internal.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" {

constinit EFI_HII_HANDLE gShellLevel3HiiHandle = nullptr;

const CHAR16 *EFIAPI GetLevel2ManFileName() { return u"ShellCommands"; }

const CHAR16 *EFIAPI GetLevel3ManFileName() { return u"ShellCommands"; }

EFIAPI EFI_STATUS Level3Print(UINTN Id, ...) {
  CHAR16 *Format = gShellLevel3HiiHandle == nullptr ? nullptr : HiiStringFetch(gShellLevel3HiiHandle, (EFI_STRING_ID)Id, nullptr);
  if (Format == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Id);
  EFI_STATUS Status = ShellLibPrintWorker(-1, -1, Format, Marker);
  PRINT_VA_END(Marker);
  PoolFree(Format);
  return Status;
}

BOOLEAN Level3Start(const CHAR16 *CommandName, const SHELL_OPTION_ITEM *Options, BOOLEAN SelectCollation,
                    BOOLEAN AlwaysAllowNumbers, BOOLEAN AcceptHelpFlag, SHELL_ARG_PACKAGE **Package,
                    SHELL_STATUS *Result) {
  if (!CmdLibStartCommand(CommandName, Options, gShellLevel3HiiHandle, STR_GEN_PROBLEM, SelectCollation,
                          AlwaysAllowNumbers, Package, Result)) {
    return FALSE;
  }
  if (!AcceptHelpFlag && ShellLibArgFlag(*Package, u"-?")) {
    ASSERT_TEXT(FALSE, "-? reached the command");
    ShellLibFreeArgs(*Package);
    *Package = nullptr;
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
