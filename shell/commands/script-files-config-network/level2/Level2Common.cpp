// The Level2 group's strings, its manual file name and the volume-information read of map, vol
// and ls.
#include "Level2Strings.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"

extern "C" {

// Defines the handle and string table behind the Level2 messages, and reads volume information
// with two GetInfo calls, the first for the size and the second for the data.
constinit EFI_HII_HANDLE gShellLevel2HiiHandle = nullptr;

const CHAR16 *EFIAPI GetLevel2ManFileName() { return u"ShellCommands"; }

EFI_FILE_SYSTEM_INFO *Level2ReadVolumeInfo(SHELL_FILE_HANDLE File, UINTN *Size) {
  UINTN Needed = 0;
  if (Size != nullptr) *Size = 0;
  // With size 0 and no buffer, EFI_BUFFER_TOO_SMALL is the answer wanted here; any other status,
  // even success, ends in NULL.
  if (File == nullptr || File->GetInfo(File, &gEfiFileSystemInfoGuid, &Needed, nullptr) != EFI_BUFFER_TOO_SMALL ||
      Needed < SIZE_OF_EFI_FILE_SYSTEM_INFO) {
    return nullptr;
  }
  auto *Info = (EFI_FILE_SYSTEM_INFO *)PoolAllocateZeroed(Needed + sizeof(CHAR16));
  // Needed still leaves out the extra character, so the volume is not offered the room kept for
  // the terminator.
  if (Info != nullptr && EFI_ERROR(File->GetInfo(File, &gEfiFileSystemInfoGuid, &Needed, Info))) {
    PoolFree(Info);
    Info = nullptr;
  }
  if (Info != nullptr && Size != nullptr) *Size = Needed;
  return Info;
}

}  // extern "C"

constinit const SHELL_COMMAND_STRINGS gShellLevel2Strings = {Level2Strings, &gShellLevel2HiiHandle, STR_GEN_PROBLEM,
                                                             STR_GEN_TOO_MANY, STR_GEN_TOO_FEW};
