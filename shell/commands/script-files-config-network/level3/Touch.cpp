// touch [-r] file [file ...]: sets the modification and last-access times of files (with -r also
// of everything below the named directories) to the current time.
#include "Level3Strings.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level3/TouchTypeInternal.h"
#include "shell/core/files/ShellFiles.h"

namespace {

constinit const SHELL_OPTION_ITEM mTouchOptions[] = {{u"-r", OptionFlag}, {nullptr, OptionEnd}};

constexpr CHAR16 kTouch[] = u"touch";

BOOLEAN IsDotEntry(const CHAR16 *Name) {
  return Name != nullptr && (StrCompare(Name, u".") == 0 || StrCompare(Name, u"..") == 0);
}

// Touches every entry of the open directory FullName, down to the bottom; stops at the first failure.
EFI_STATUS TouchEntriesBelow(const CHAR16 *FullName, SHELL_FILE_HANDLE Directory) {
  EFI_SHELL_FILE_INFO *List = nullptr;
  if (EFI_ERROR(BoundShellProtocol->FindFilesInDir(Directory, &List))) {
    CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kTouch, FullName);
    return EFI_INVALID_PARAMETER;
  }
  if (List == nullptr) {
    return EFI_SUCCESS;  // an empty directory
  }
  EFI_STATUS Status = EFI_SUCCESS;
  for (EFI_SHELL_FILE_INFO *Entry : LIST_ITEMS(&List->Link, EFI_SHELL_FILE_INFO, Link)) {
    if (EFI_ERROR(Status)) {
      break;
    }
    if (IsDotEntry(Entry->FileName)) {
      continue;
    }
    SHELL_FILE_HANDLE Handle = nullptr;
    if (EFI_ERROR(ShellLibOpenFileByName(Entry->FullName, &Handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
      CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kTouch, Entry->FullName);
      Status = EFI_ACCESS_DENIED;
      break;
    }
    Status = TouchOneFile(Entry->FullName, Handle, TRUE);
    ShellLibCloseFile(&Handle);
  }
  if (EFI_ERROR(BoundShellProtocol->FreeFileList(&List)) && !EFI_ERROR(Status)) {
    Status = EFI_INVALID_PARAMETER;
  }
  return Status;
}

// What a failure of TouchOneFile makes of touch's status.
SHELL_STATUS TouchFailureStatus(EFI_STATUS Status) {
  if (Status == EFI_ACCESS_DENIED) return SHELL_ACCESS_DENIED;
  if (Status == EFI_DEVICE_ERROR) return SHELL_DEVICE_ERROR;
  return SHELL_NOT_FOUND;
}

SHELL_STATUS RunTouch(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  BOOLEAN Recursive = ShellLibArgFlag(Package, u"-r");
  SHELL_STATUS Result = SHELL_SUCCESS;
  // After a failure (a name that matches nothing included) no further argument is touched.
  BOOLEAN Failed = FALSE;
  const CHAR16 *Name;
  for (UINTN Position = 1; !Failed && (Name = ShellLibArgPositional(Package, Position)) != nullptr; Position++) {
    EFI_SHELL_FILE_INFO *List =
        OpenNamedFiles(kTouch, Name, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, STR_GEN_PARAM_INV, &Failed);
    if (List == nullptr) {
      Result = SHELL_NOT_FOUND;
      continue;
    }
    for (EFI_SHELL_FILE_INFO *Entry : LIST_ITEMS(&List->Link, EFI_SHELL_FILE_INFO, Link)) {
      if (BreakIsPending()) {
        break;
      }
      // A pattern such as dir\* also matches dir's "." and "..": neither was asked for, and with
      // -r the parent would take everything around the directory with it.
      if (IsDotEntry(Entry->FileName)) {
        continue;
      }
      if (EFI_ERROR(Entry->Status) || Entry->Handle == nullptr) {
        CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kTouch, Entry->FileName);
        Result = SHELL_NOT_FOUND;
        Failed = TRUE;
        continue;
      }
      EFI_STATUS Status = TouchOneFile(Entry->FullName, Entry->Handle, Recursive);
      if (EFI_ERROR(Status)) {
        Result = TouchFailureStatus(Status);
        Failed = TRUE;
      }
    }
    ShellLibCloseFilesByPattern(&List);
  }
  return BreakIsPending() ? SHELL_ABORTED : Result;
}

}  // namespace

extern "C" EFI_STATUS TouchOneFile(const CHAR16 *FullName, SHELL_FILE_HANDLE Handle, BOOLEAN Recursive) {
  EFI_FILE_INFO *Info = ShellLibGetFileInfo(Handle);
  if (Info == nullptr) {
    CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kTouch, FullName);
    return EFI_DEVICE_ERROR;
  }
  if ((Info->Attribute & EFI_FILE_READ_ONLY) != 0) {
    CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kTouch, FullName);
    PoolFree(Info);
    return EFI_ACCESS_DENIED;
  }
  // The file is left as it is when the clock cannot be read; the creation time never changes.
  EFI_STATUS Status = gRT->GetTime(&Info->ModificationTime, nullptr);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_GEN_UEFI_FUNC_WARN, kTouch, u"gRT->GetTime", Status);
    PoolFree(Info);
    return EFI_DEVICE_ERROR;
  }
  Info->LastAccessTime = Info->ModificationTime;
  BOOLEAN IsDirectory = (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
  Status = ShellLibFileOps.SetFileInfo(Handle, Info);
  PoolFree(Info);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kTouch, FullName);
    return Status;
  }
  return Recursive && IsDirectory ? TouchEntriesBelow(FullName, Handle) : EFI_SUCCESS;
}

constinit const SHELL_COMMAND_DESCRIPTION gShellTouchCommand = {
    kTouch, mTouchOptions, 1, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel3Strings, RunTouch};
