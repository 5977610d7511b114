// setsize size file [file...]: gives each file the new size, creating the ones that do not exist.
#include "Debug1Strings.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Resizes files by rewriting the size field of their file information. RunSetSize checks and
// converts the size once, then hands the names one by one to SetOneSize, which opens or creates
// the file, changes it, prints the outcome and closes it. The first failure ends the run and
// becomes the command's result; files done before it keep their new size.
constexpr CHAR16 kSetSize[] = u"setsize";

// One file; SHELL_SUCCESS after "Size changed", else the result after the message.
SHELL_STATUS SetOneSize(const CHAR16 *Name, BOOLEAN First, UINT64 NewSize) {
  SHELL_FILE_HANDLE File = nullptr;
  // Creation is tried only when opening the existing file failed.
  if (EFI_ERROR(ShellLibOpenFileByName(Name, &File, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0)) &&
      EFI_ERROR(
          ShellLibOpenFileByName(Name, &File, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0))) {
    if (First) {
      CmdLibPrint(STR_SETSIZE_NO_FILE, kSetSize);
    } else {
      CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kSetSize, Name);
    }
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  EFI_FILE_INFO *Info = File != nullptr ? ShellLibGetFileInfo(File) : nullptr;
  if (Info == nullptr) {
    CmdLibPrint(STR_SETSIZE_FAILED, kSetSize, Name);
    Result = SHELL_INVALID_PARAMETER;
  } else {
    // Only the size changes; the other fields go back as they were read.
    Info->FileSize = NewSize;
    const EFI_STATUS Status = ShellLibFileOps.SetFileInfo(File, Info);
    // The status is already saved, so the record is freed once, ahead of all three outcomes.
    PoolFree(Info);
    if (Status == EFI_VOLUME_FULL) {
      CmdLibPrint(STR_SETSIZE_VOLUME_FULL, kSetSize);
      Result = SHELL_VOLUME_FULL;
    } else if (EFI_ERROR(Status)) {
      CmdLibPrint(STR_SETSIZE_FAILED, kSetSize, Name);
      Result = SHELL_INVALID_PARAMETER;
    } else {
      CmdLibPrint(STR_SETSIZE_DONE, Name);
    }
  }
  if (File != nullptr) {
    ShellLibCloseFile(&File);
  }
  return Result;
}

SHELL_STATUS RunSetSize(const SHELL_COMMAND_CALL *Call) {
  const CHAR16 *SizeText = ShellLibArgPositional(Call->Package, 1);
  if (!ShellLibIsNumber(SizeText, FALSE)) {
    CmdLibPrint(STR_SETSIZE_NO_SIZE, kSetSize);
    return SHELL_INVALID_PARAMETER;
  }
  const UINT64 NewSize = ShellLibStrToUintn(SizeText);
  SHELL_STATUS Result = SHELL_SUCCESS;
  const CHAR16 *Name;
  // Result is tested before the next name is fetched, so nothing after a failed file is touched.
  for (UINTN Position = 2;
       Result == SHELL_SUCCESS && (Name = ShellLibArgPositional(Call->Package, Position)) != nullptr; Position++) {
    Result = SetOneSize(Name, Position == 2, NewSize);
  }
  return Result;
}

}  // namespace

// The minimum of two words guarantees a size and at least one name.
constinit const SHELL_COMMAND_DESCRIPTION gShellSetSizeCommand = {
    kSetSize, nullptr, 2, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDebug1Strings, RunSetSize};
