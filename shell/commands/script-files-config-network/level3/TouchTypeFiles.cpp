// Opening the files a command-line name of touch or type stands for.
#include "Level3Strings.h"
#include "shell/commands/script-files-config-network/level3/TouchTypeInternal.h"
#include "shell/core/files/ShellFiles.h"

extern "C" EFI_SHELL_FILE_INFO *OpenNamedFiles(const CHAR16 *Command, const CHAR16 *Name, UINT64 OpenMode,
                                               EFI_STRING_ID FailureMessage, BOOLEAN *Stop) {
  EFI_SHELL_FILE_INFO *List = nullptr;
  ShellLibOpenFilesByPattern(Name, OpenMode, &List);
  if (List == nullptr) {
    // The shell's file lists make a name that matches nothing an open failure as well, so every
    // way to get no list ends the same.
    CmdLibPrint(FailureMessage, Command, Name);
    *Stop = TRUE;
  }
  return List;
}
