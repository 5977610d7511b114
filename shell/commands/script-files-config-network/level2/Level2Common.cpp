// The Level2 group's shared start of a handler and its printing.
#include "Level2Strings.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"
#include "shell/core/registry/CommandRegistry.h"

namespace {

// The package of the command that is running.
constinit EFI_HII_HANDLE mHiiHandle = nullptr;

}  // namespace

extern "C" {

EFI_HII_HANDLE Level2HiiHandle(const CHAR16 *CommandName) {
  const SHELL_COMMAND_ENTRY *Entry = CmdLibFindCommand(CommandName);
  return Entry != nullptr ? Entry->HelpHiiHandle : nullptr;
}

BOOLEAN Level2Start(const CHAR16 *CommandName, const SHELL_OPTION_ITEM *Options, SHELL_ARG_PACKAGE **Package,
                    SHELL_STATUS *Result) {
  mHiiHandle = Level2HiiHandle(CommandName);
  return CmdLibStartCommand(CommandName, Options, mHiiHandle, STR_GEN_PROBLEM, TRUE, FALSE, Package, Result);
}

CHAR16 *Level2Text(UINTN Id) {
  return mHiiHandle != nullptr ? HiiStringFetch(mHiiHandle, (EFI_STRING_ID)Id, nullptr) : nullptr;
}

EFI_HII_HANDLE Level2CurrentHiiHandle() { return mHiiHandle; }

EFI_FILE_SYSTEM_INFO *Level2ReadVolumeInfo(SHELL_FILE_HANDLE File, UINTN *Size) {
  UINTN Needed = 0;
  if (Size != nullptr) *Size = 0;
  if (File == nullptr || File->GetInfo(File, &gEfiFileSystemInfoGuid, &Needed, nullptr) != EFI_BUFFER_TOO_SMALL ||
      Needed < SIZE_OF_EFI_FILE_SYSTEM_INFO) {
    return nullptr;
  }
  auto *Info = (EFI_FILE_SYSTEM_INFO *)PoolAllocateZeroed(Needed + sizeof(CHAR16));
  if (Info != nullptr && EFI_ERROR(File->GetInfo(File, &gEfiFileSystemInfoGuid, &Needed, Info))) {
    PoolFree(Info);
    Info = nullptr;
  }
  if (Info != nullptr && Size != nullptr) *Size = Needed;
  return Info;
}

}  // extern "C"
