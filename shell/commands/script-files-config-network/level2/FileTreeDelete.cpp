// The deletion of a file or a directory tree that rm does and mv does after a copy.
#include "Level2Strings.h"
#include "library/file/FileLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/FileTree.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"
#include "shell/core/files/ShellFiles.h"

namespace {

// Removes one entry at a time, children before parent: DeleteTree hands an open directory to
// DeleteContents, which opens each child and calls DeleteTree on it again, and only then is the
// directory itself deleted. The first result other than SHELL_SUCCESS ends every level above it,
// so whatever was deleted before it stays deleted. DeleteTreeByName enters the same path by
// building a list entry of its own from a name.
constexpr CHAR16 kRm[] = u"rm";

BOOLEAN IsDotName(const CHAR16 *Name) {
  return Name != nullptr && (StrCompare(Name, u".") == 0 || StrCompare(Name, u"..") == 0);
}

// TRUE when the open directory holds more than "." and "..": a name that merely begins with a
// dot (".git", ".keep") is content.
BOOLEAN HoldsEntries(SHELL_FILE_HANDLE Directory) {
  EFI_FILE_INFO *Entry = nullptr;
  BOOLEAN NoFile = FALSE;
  // The end of the directory arrives as NoFile with a successful status, so both are tested before
  // Entry is looked at.
  for (EFI_STATUS Status = FileOpFirstEntry(Directory, &Entry); !EFI_ERROR(Status) && !NoFile;
       Status = FileOpNextEntry(Directory, Entry, &NoFile)) {
    if (!IsDotName(Entry->FileName)) {
      PoolFree(Entry);
      return TRUE;
    }
  }
  return FALSE;
}

// Opens Child for reading by its full name, or by the parent's map name and its full name when
// the first open fails.
EFI_STATUS OpenChild(EFI_SHELL_FILE_INFO *Child, const CHAR16 *ParentName) {
  EFI_STATUS Status = ShellLibOpenFileByName(Child->FullName, &Child->Handle, EFI_FILE_MODE_READ, 0);
  // A name that already holds a map gains nothing from a second try with the parent's map.
  if (!EFI_ERROR(Status) || StrStr(Child->FileName, u":") != nullptr) return Status;
  Child->Handle = nullptr;
  const CHAR16 *Colon = StrStr(ParentName, u":");
  if (Colon == nullptr) return Status;
  // The count includes the colon: for the parent "FS0:\dir" the colon is at index 3, so four
  // characters, "FS0:", are copied and a child "\dir\a.txt" becomes "FS0:\dir\a.txt".
  CHAR16 *Map = ShellCopyText(ParentName, (UINTN)(Colon - ParentName) + 1);
  CHAR16 *Named = Map != nullptr ? ShellJoinText(Map, Child->FullName, nullptr) : nullptr;
  if (Named != nullptr) {
    Status = ShellLibOpenFileByName(Named, &Child->Handle, EFI_FILE_MODE_READ, 0);
    if (EFI_ERROR(Status)) Child->Handle = nullptr;
  }
  if (Map != nullptr) PoolFree(Map);
  if (Named != nullptr) PoolFree(Named);
  return Status;
}

// Deletes everything below the open directory Entry, asking first unless Quiet.
SHELL_STATUS DeleteContents(EFI_SHELL_FILE_INFO *Entry, BOOLEAN Quiet) {
  if (HoldsEntries(Entry->Handle) && !Quiet) {
    CmdLibPrint(STR_RM_CONFIRM, Entry->FullName);
    SHELL_PROMPT_ANSWER *Answer = nullptr;
    EFI_STATUS Status = ShellLibPrompt(PromptYesNo, nullptr, (VOID **)&Answer);
    // A failed prompt or a missing answer counts as No.
    BOOLEAN Yes = !EFI_ERROR(Status) && Answer != nullptr && *Answer == AnswerYes;
    if (Answer != nullptr) PoolFree(Answer);
    if (!Yes) return SHELL_ABORTED;
  }
  EFI_SHELL_FILE_INFO *List = nullptr;
  if (EFI_ERROR(BoundShellProtocol->FindFilesInDir(Entry->Handle, &List))) return SHELL_DEVICE_ERROR;
  SHELL_STATUS Result = SHELL_SUCCESS;
  for (EFI_SHELL_FILE_INFO *Child : FILE_LIST_ENTRIES(List)) {
    if (IsDotName(Child->FileName)) continue;
    EFI_STATUS Opened = OpenChild(Child, Entry->FullName);
    // Quiet is passed down unchanged, so without it each nested directory that holds entries asks
    // its own question.
    Result = EFI_ERROR(Opened) ? ShellStatusFromEfiStatus(Opened) : DeleteTree(Child, Quiet);
    if (Result != SHELL_SUCCESS) break;
  }
  if (List != nullptr) ShellLibCloseFilesByPattern(&List);
  return Result;
}

}  // namespace

extern "C" {

SHELL_STATUS DeleteTree(EFI_SHELL_FILE_INFO *Entry, BOOLEAN Quiet) {
  // Checked before the contents are touched, so a read-only directory is refused with its children
  // still in place.
  if (Entry->Info != nullptr && (Entry->Info->Attribute & EFI_FILE_READ_ONLY) != 0) {
    CmdLibPrint(STR_RM_READ_ONLY, kRm, Entry->FullName);
    return SHELL_ACCESS_DENIED;
  }
  if (Entry->Info != nullptr && (Entry->Info->Attribute & EFI_FILE_DIRECTORY) != 0) {
    if (Entry->Handle == nullptr && EFI_ERROR(FileTreeReopen(Entry, EFI_FILE_MODE_READ))) {
      return SHELL_DEVICE_ERROR;
    }
    SHELL_STATUS Result = DeleteContents(Entry, Quiet);
    if (Result != SHELL_SUCCESS) return Result;
  }
  // For "." and ".." the contents go but the entry itself stays.
  if (IsDotName(Entry->FileName)) return SHELL_SUCCESS;
  if (!Quiet) CmdLibPrint(STR_RM_DELETING, Entry->FullName);
  // The list may hold it open for reading only; the deletion needs it open for writing.
  EFI_STATUS Status = FileTreeReopen(Entry, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  if (!EFI_ERROR(Status)) {
    Status = ShellLibDeleteFile(&Entry->Handle);
    // Cleared so that neither the list's owner nor DeleteTreeByName closes the handle a second
    // time.
    Entry->Handle = nullptr;
  }
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_RM_DELETE_ERR, Status);
    return SHELL_ACCESS_DENIED;
  }
  if (!Quiet) CmdLibPrint(STR_RM_DELETED);
  return SHELL_SUCCESS;
}

BOOLEAN FileTreeIsFullDirectory(const CHAR16 *Path) {
  SHELL_FILE_HANDLE Directory = nullptr;
  if (EFI_ERROR(ShellLibOpenFileByName(Path, &Directory, EFI_FILE_MODE_READ, 0))) return FALSE;
  // A plain file gives FALSE here, as does a path that cannot be opened above, so FALSE alone does
  // not prove an empty directory.
  BOOLEAN Full = FileOpIsDirectory(Directory) == EFI_SUCCESS && HoldsEntries(Directory);
  ShellLibCloseFile(&Directory);
  return Full;
}

SHELL_STATUS DeleteTreeByName(const CHAR16 *FullName, BOOLEAN Quiet) {
  EFI_SHELL_FILE_INFO Entry = {};
  Entry.FullName = FullName;
  const CHAR16 *Leaf = FullName;
  for (const CHAR16 *Char = FullName; *Char != 0; Char++) {
    // Leaf ends up after the last separator, pointing into FullName: "FS0:\dir\a.txt" gives
    // "a.txt" and "FS0:a.txt" gives "a.txt" too.
    if (*Char == u'\\' || *Char == u':') Leaf = Char + 1;
  }
  Entry.FileName = Leaf;
  if (EFI_ERROR(ShellLibOpenFileByName(FullName, &Entry.Handle, EFI_FILE_MODE_READ, 0))) return SHELL_NOT_FOUND;
  Entry.Info = ShellLibGetFileInfo(Entry.Handle);
  SHELL_STATUS Result = Entry.Info != nullptr ? DeleteTree(&Entry, Quiet) : SHELL_DEVICE_ERROR;
  // Still open when DeleteTree returned early, for example on a read-only entry or a No at the
  // prompt.
  if (Entry.Handle != nullptr) ShellLibCloseFile(&Entry.Handle);
  if (Entry.Info != nullptr) PoolFree(Entry.Info);
  return Result;
}

}  // extern "C"
