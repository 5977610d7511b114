// mkdir dir [dir...]: creates directories, with the parent directories they are missing.
#include "Level2Strings.h"
#include "library/file/FileLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"
#include "shell/core/files/ShellFiles.h"

namespace {

constexpr CHAR16 kMkDir[] = u"mkdir";

// Makes sure Path is a directory, creating it when nothing has that name. EFI_ACCESS_DENIED
// when the name belongs to a file.
EFI_STATUS EnsureDirectory(const CHAR16 *Path) {
  SHELL_FILE_HANDLE Handle = nullptr;
  EFI_STATUS Status = ShellLibOpenFileByName(Path, &Handle, EFI_FILE_MODE_READ, 0);
  if (!EFI_ERROR(Status)) {
    Status = FileOpIsDirectory(Handle) == EFI_SUCCESS ? EFI_SUCCESS : EFI_ACCESS_DENIED;
  } else {
    Handle = nullptr;
    Status = ShellLibCreateDirectory(Path, &Handle);
  }
  if (Handle != nullptr) {
    ShellLibCloseFile(&Handle);
  }
  return Status;
}

// Creates Path and each of its parents from the top down. The prefixes end with their '\', so
// the first one of an absolute path is its volume root.
EFI_STATUS CreateWithParents(CHAR16 *Path) {
  for (UINTN Index = 1; Path[Index] != 0; Index++) {
    if (Path[Index] != u'\\' || Path[Index + 1] == 0) {
      continue;
    }
    CHAR16 Saved = Path[Index + 1];
    Path[Index + 1] = 0;
    EFI_STATUS Status = EnsureDirectory(Path);
    Path[Index + 1] = Saved;
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EnsureDirectory(Path);
}

SHELL_STATUS RunMkDir(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  SHELL_STATUS Result = SHELL_SUCCESS;
  const CHAR16 *Name;
  for (UINTN Position = 1; (Name = ShellLibArgPositional(Package, Position)) != nullptr; Position++) {
    SHELL_FILE_HANDLE Existing = nullptr;
    if (!EFI_ERROR(ShellLibOpenFileByName(Name, &Existing, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
      ShellLibCloseFile(&Existing);
      CmdLibPrint(STR_MKDIR_ALREADY, Name);
      Result = SHELL_INVALID_PARAMETER;
      continue;
    }
    CHAR16 *Path = PathCollapseDots(ShellCopyText(Name, StrLen(Name)));
    if (Path == nullptr) {
      CmdLibPrint(STR_GEN_OUT_MEM, kMkDir);
      return SHELL_OUT_OF_RESOURCES;
    }
    EFI_STATUS Status = CreateWithParents(Path);
    PoolFree(Path);
    if (EFI_ERROR(Status)) {
      CmdLibPrint(STR_MKDIR_CREATEFAIL, Name);
      return SHELL_ACCESS_DENIED;
    }
  }
  return Result;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellMkDirCommand = {
    kMkDir, nullptr, 1, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel2Strings, RunMkDir};
