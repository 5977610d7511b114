// bcfg boot|driver dump [-v]: lists the options of the order list, with their optional data in hex
// under -v. Every option's layout is checked before it is shown: variables that an operating
// system wrote may hold anything.
#include "BcfgStrings.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/script-files-config-network/bcfg/BcfgInternal.h"

SHELL_STATUS BcfgDumpOptions(const BCFG_REQUEST *Request, BOOLEAN Verbose) {
  if (Request->OrderCount == 0) {
    CmdLibPrint(STR_BCFG_NONE);
    return SHELL_SUCCESS;
  }
  BOOLEAN AnyFailed = FALSE;
  for (UINTN Position = 0; Position < Request->OrderCount; Position++) {
    CHAR16 Name[kBcfgNameCharacters];
    BcfgOptionName(Name, Request->Target, Request->Order[Position]);
    VOID *Data = nullptr;
    UINTN Size = 0;
    if (EFI_ERROR(BcfgReadVariable(Name, &Data, &Size))) {
      CmdLibPrint(STR_BCFG_READ_FAILED, kBcfg, Name);
      AnyFailed = TRUE;
      continue;
    }
    BCFG_LOAD_OPTION_VIEW View;
    if (!BcfgViewLoadOption((const UINT8 *)Data, Size, TRUE, &View)) {
      CmdLibPrint(STR_BCFG_CORRUPT, kBcfg, Name);
      AnyFailed = TRUE;
      FreeIfSet(Data);
      continue;
    }
    CHAR16 *PathText = View.Path != nullptr ? DevicePathToTextAlloc(View.Path, TRUE, FALSE) : nullptr;
    CmdLibPrint(STR_BCFG_OPTION, (UINT32)Position, Name, View.Description, PathText,
                (UINTN)(View.OptionalDataSize != 0 ? u'Y' : u'N'));
    if (Verbose && View.OptionalDataSize != 0) {
      PrintHexDump(2, 0, View.OptionalDataSize, View.OptionalData);
    }
    FreeIfSet(PathText);
    FreeIfSet(Data);
  }
  return AnyFailed ? SHELL_INVALID_PARAMETER : SHELL_SUCCESS;
}
