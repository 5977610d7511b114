// Opens every file a pattern names, relative to the current directory when it has no map name.
#include "library/file/FileLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/filesearch/SearchBindings.h"

using namespace filesearch;

namespace {

// A new normalised pool string: Path with a map name, else Path after the current directory
// (after its volume root when Path starts with '\'). NULL when memory runs out.
CHAR16 *AbsolutePattern(EFI_SHELL_PROTOCOL *Shell, const CHAR16 *Path) {
  if (Path[0] == u'.' && Path[1] == u'\\') {
    Path += 2;
  }
  if (StrStr(Path, u":") != nullptr) {
    return PathCollapseDots(ShellCopyText(Path, StrLen(Path)));
  }
  const CHAR16 *CurrentDirectory = Shell->GetCurDir != nullptr ? Shell->GetCurDir(nullptr) : nullptr;
  if (CurrentDirectory == nullptr) {
    // Left relative: FindFiles refuses it.
    return ShellCopyText(Path, StrLen(Path));
  }
  UINTN BaseLength = StrLen(CurrentDirectory);
  if (Path[0] == u'\\') {
    const CHAR16 *Colon = StrStr(CurrentDirectory, u":");
    if (Colon != nullptr) {
      BaseLength = (UINTN)(Colon - CurrentDirectory) + 1;
    }
    Path++;
  }
  CHAR16 *Base = ShellCopyText(CurrentDirectory, BaseLength);
  CHAR16 *Joined = Base != nullptr ? ShellJoinText(Base, u"\\", Path) : nullptr;
  if (Base != nullptr) {
    PoolFree(Base);
  }
  return PathCollapseDots(Joined);
}

}  // namespace

extern "C" EFIAPI EFI_STATUS OpenFileList(CHAR16 *Path, UINT64 OpenMode, EFI_SHELL_FILE_INFO **FileList) {
  if (Path == nullptr || FileList == nullptr || *FileList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SHELL_PROTOCOL *Shell = BoundShell();
  if (Shell == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Normalised in a copy: the caller's text may be a constant or shared.
  CHAR16 *Normalised = PathCollapseDots(ShellCopyText(Path, StrLen(Path)));
  if (Normalised == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Pattern = AbsolutePattern(Shell, Normalised);
  PoolFree(Normalised);
  if (Pattern == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  LIST_NODE *Head = &(*FileList)->Link;
  LIST_NODE *LastBefore = GetNodeBefore(Head, Head);
  // The search opens what it finds below the directory it lists; what it could not open that way
  // (the volume root itself) is opened by its full name here.
  EFI_STATUS Status = FindAndOpenFiles(Pattern, FileList, OpenMode);
  PoolFree(Pattern);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BOOLEAN Opened = FALSE;
  BOOLEAN Appended = LastBefore == Head;  // the caller's entries come first and stay as they are
  for (EFI_SHELL_FILE_INFO *Entry : FILE_LIST_ENTRIES(*FileList)) {
    if (!Appended) {
      Appended = &Entry->Link == LastBefore;
      continue;
    }
    if (Entry->Status == EFI_SUCCESS && Entry->Handle == nullptr) {
      Entry->Status = Shell->OpenFileByName(Entry->FullName, &Entry->Handle, OpenMode);
      if (EFI_ERROR(Entry->Status)) {
        Entry->Handle = nullptr;
      }
    }
    Opened |= Entry->Handle != nullptr;
  }
  return Opened ? EFI_SUCCESS : EFI_NOT_FOUND;
}
