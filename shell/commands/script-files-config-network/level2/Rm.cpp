// rm [-q] file/directory [file/directory ...]: deletes files and directory trees. A volume root,
// the current directory and its parents are refused.
#include "Level2Strings.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/FileTree.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"
#include "shell/core/files/ShellFiles.h"

namespace {

constinit const SHELL_OPTION_ITEM mRmOptions[] = {{u"-q", OptionFlag}, {nullptr, OptionEnd}};

constexpr CHAR16 kRm[] = u"rm";

BOOLEAN IsDotName(const CHAR16 *Name) {
  return Name != nullptr && (StrCompare(Name, u".") == 0 || StrCompare(Name, u"..") == 0);
}

// A volume root: at most two characters from the ':' on ("fs0:", "fs0:\").
BOOLEAN IsVolumeRoot(const CHAR16 *FullName) {
  const CHAR16 *Colon = StrStr(FullName, u":");
  return Colon != nullptr && StrLen(Colon) <= 2;
}

// Reports an invalid target, its map name in capitals as the map table shows it.
VOID ReportInvalidTarget(const CHAR16 *FullName) {
  CHAR16 *Shown = ShellCopyText(FullName, StrLen(FullName));
  if (Shown == nullptr) {
    CmdLibPrint(STR_RM_INVALID_TARGET, FullName);
    return;
  }
  const CHAR16 *Colon = StrStr(Shown, u":");
  for (CHAR16 *Char = Shown; Colon != nullptr && Char < Colon; Char++) {
    if (*Char >= u'a' && *Char <= u'z') *Char = (CHAR16)(*Char - u'a' + u'A');
  }
  CmdLibPrint(STR_RM_INVALID_TARGET, Shown);
  PoolFree(Shown);
}

SHELL_STATUS RunRm(const SHELL_COMMAND_CALL *Call) {
  FileTreeForgetBreak();
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  BOOLEAN Quiet = ShellLibArgFlag(Package, u"-q");
  UINTN Words = ShellLibArgCount(Package);
  if (Words < 2) {
    CmdLibPrint(STR_GEN_TOO_FEW, kRm);
    return SHELL_INVALID_PARAMETER;
  }
  // Listed for reading, so that a read-only file is found and reported as read-only.
  EFI_SHELL_FILE_INFO *List = nullptr;
  for (UINTN Position = 1; Position < Words; Position++) {
    const CHAR16 *Pattern = ShellLibArgPositional(Package, Position);
    if (EFI_ERROR(ShellLibOpenFilesByPattern(Pattern, EFI_FILE_MODE_READ, &List)) || List == nullptr ||
        IsListEmpty(&List->Link)) {
      CmdLibPrint(STR_GEN_FILE_NF, kRm, Pattern);
      if (List != nullptr) ShellLibCloseFilesByPattern(&List);
      return SHELL_NOT_FOUND;
    }
  }
  const CHAR16 *Cwd = ShellLibGetCurDir(nullptr);
  SHELL_STATUS Result = SHELL_SUCCESS;
  for (EFI_SHELL_FILE_INFO *Entry : FILE_LIST_ENTRIES(List)) {
    if (FileTreeBreakRequested()) {
      Result = SHELL_ABORTED;  // what is left was not deleted
      break;
    }
    if (IsDotName(Entry->FileName)) continue;
    if (EFI_ERROR(Entry->Status)) {
      CmdLibPrint(STR_RM_OPEN_ERR, Entry->Status);
      Result = SHELL_ACCESS_DENIED;
      break;
    }
    // The current directory is compared item by item on its volume, never as a pattern.
    if (IsVolumeRoot(Entry->FullName) || (Cwd != nullptr && FileTreeWithin(Cwd, Entry->FullName))) {
      ReportInvalidTarget(Entry->FullName);
      Result = SHELL_INVALID_PARAMETER;
      break;
    }
    SHELL_STATUS Deleted = DeleteTree(Entry, Quiet);
    if (Result == SHELL_SUCCESS) Result = Deleted;  // the first failure stands
  }
  ShellLibCloseFilesByPattern(&List);
  return Result;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellRmCommand = {
    kRm, mRmOptions, 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel2Strings, RunRm};
