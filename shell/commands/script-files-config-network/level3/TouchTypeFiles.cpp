// Opening the files a command-line name of touch or type stands for.
#include "Level3Strings.h"
#include "shell/commands/script-files-config-network/level3/TouchTypeInternal.h"
#include "shell/core/files/ShellFiles.h"

extern "C" EFI_SHELL_FILE_INFO *OpenNamedFiles(const CHAR16 *Command, const CHAR16 *Name, UINT64 OpenMode,
                                               EFI_STRING_ID FailureMessage, BOOLEAN *Stop) {
  EFI_SHELL_FILE_INFO *List = nullptr;
  EFI_STATUS Status = ShellLibOpenFilesByPattern(Name, OpenMode, &List);
  if (List == nullptr) {
    // Without a list nothing matched (EFI_NOT_FOUND) or the search itself failed.
    CmdLibPrint(Status == EFI_NOT_FOUND ? STR_GEN_FILE_NF : FailureMessage, Command, Name);
    *Stop = Status != EFI_NOT_FOUND;
  }
  return List;
}
