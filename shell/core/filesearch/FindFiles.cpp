// Wildcard search over a volume: every item of the pattern is matched against the entries of
// the directories the items before it selected.
#include "library/file/FileLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/filesearch/SearchBindings.h"

using namespace filesearch;

namespace {

BOOLEAN IsDotEntry(const CHAR16 *Name) {
  return Name != nullptr && Name[0] == u'.' && (Name[1] == 0 || (Name[1] == u'.' && Name[2] == 0));
}

BOOLEAN IsDirectoryEntry(const EFI_SHELL_FILE_INFO *Entry) {
  return Entry->Info != nullptr && (Entry->Info->Attribute & EFI_FILE_DIRECTORY) != 0;
}

// The pattern names the directory itself (the volume root, or the directory of Parent).
EFI_STATUS AppendDirectoryItself(SHELL_FILE_HANDLE Directory, EFI_SHELL_FILE_INFO **List, EFI_SHELL_FILE_INFO *Parent,
                                 const CHAR16 *MapName) {
  EFI_SHELL_FILE_INFO *Node;
  if (Parent == nullptr) {
    EFI_FILE_INFO *Info = FileOpGetInfo(Directory);
    Node = CreateShellFileInfoNode(MapName, u"\\", Directory, Info);
    if (Info != nullptr) {
      PoolFree(Info);
    }
  } else {
    Node = DuplicateShellFileInfoNode(Parent, TRUE);
  }
  if (Node == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Node->Handle = nullptr;  // the caller keeps and closes the directory
  if (!AppendToFileList(List, Node)) {
    FreeShellFileInfoNode(Node);
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

// Gives an entry listed without a map name the search's map name.
EFI_STATUS QualifyEntry(EFI_SHELL_FILE_INFO *Entry, const CHAR16 *MapName) {
  if (Entry->FullName == nullptr || StrStr(Entry->FullName, u":") != nullptr) {
    return EFI_SUCCESS;
  }
  CHAR16 *FullName = ShellJoinText(MapName, Entry->FullName, nullptr);
  if (FullName == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  PoolFree((VOID *)Entry->FullName);
  Entry->FullName = FullName;
  return EFI_SUCCESS;
}

// What one search carries down: the pattern's map name and, when OpenFileList drives it, the
// mode to open the matches with (0: matches stay unopened).
struct SEARCH_RUN {
  const CHAR16 *MapName;
  UINT64 OpenMode;
};

// The part of a full shell name after its map name (\a\b for FS0:\a\b).
const CHAR16 *VolumePartOf(const CHAR16 *FullName) {
  const CHAR16 *Colon = StrStr(FullName, u":");
  return Colon != nullptr ? Colon + 1 : FullName;
}

// Opens Entry (listed in Directory) with OpenMode, into Entry->Handle and Entry->Status: below
// Directory when the search opens there itself, else by its full name.
VOID OpenEntry(SHELL_FILE_HANDLE Directory, EFI_SHELL_FILE_INFO *Entry, UINT64 OpenMode) {
  if (OpensBelowDirectories()) {
    // A directory's volume path without a closing '' (the full name of "." ends with one), the
    // root's is "".
    CHAR16 *VolumePath = nullptr;
    if (IsDirectoryEntry(Entry)) {
      const CHAR16 *Part = VolumePartOf(Entry->FullName);
      UINTN Length = StrLen(Part);
      while (Length > 1 && Part[Length - 1] == u'\\') Length--;
      VolumePath = ShellCopyText(Part, Length);
      if (VolumePath == nullptr) {
        Entry->Status = EFI_OUT_OF_RESOURCES;
        Entry->Handle = nullptr;
        return;
      }
    }
    Entry->Status = OpenBelow(Directory, Entry->FileName, OpenMode, VolumePath, &Entry->Handle);
    FreeIfSet(VolumePath);
  } else {
    Entry->Status = BoundShell()->OpenFileByName(Entry->FullName, &Entry->Handle, OpenMode);
  }
  if (EFI_ERROR(Entry->Status)) {
    Entry->Handle = nullptr;
  }
}

EFI_STATUS SearchFilesRecursive(SHELL_FILE_HANDLE Directory, const CHAR16 *Pattern, EFI_SHELL_FILE_INFO **List,
                                EFI_SHELL_FILE_INFO *Parent, const SEARCH_RUN *Run);

// Descends into a directory entry that matched an inner item. An entry that is not a directory,
// or a directory that cannot be opened, holds no matches: the search goes on elsewhere.
EFI_STATUS Descend(SHELL_FILE_HANDLE Directory, EFI_SHELL_FILE_INFO *Entry, const CHAR16 *Rest,
                   EFI_SHELL_FILE_INFO **List, const SEARCH_RUN *Run) {
  if (IsDotEntry(Entry->FileName) || !IsDirectoryEntry(Entry)) {
    return EFI_SUCCESS;
  }
  OpenEntry(Directory, Entry, EFI_FILE_MODE_READ);
  if (Entry->Handle == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = SearchFilesRecursive(Entry->Handle, Rest, List, Entry, Run);
  CloseSearchHandle(Entry->Handle);
  Entry->Handle = nullptr;
  // No match below this directory is not a failure of the whole search.
  return Status == EFI_NOT_FOUND ? EFI_SUCCESS : Status;
}

// Appends a copy of a matching entry (opened with the run's mode, if it has one).
EFI_STATUS AppendMatch(SHELL_FILE_HANDLE Directory, EFI_SHELL_FILE_INFO *Entry, EFI_SHELL_FILE_INFO **List,
                       const SEARCH_RUN *Run) {
  EFI_SHELL_FILE_INFO *Copy = DuplicateShellFileInfoNode(Entry, FALSE);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Run->OpenMode != 0) {
    OpenEntry(Directory, Copy, Run->OpenMode);
  }
  if (!AppendToFileList(List, Copy)) {
    FreeShellFileInfoNode(Copy);
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

EFI_STATUS SearchFilesRecursive(SHELL_FILE_HANDLE Directory, const CHAR16 *Pattern, EFI_SHELL_FILE_INFO **List,
                                EFI_SHELL_FILE_INFO *Parent, const SEARCH_RUN *Run) {
  if (*Pattern == u'\\') {
    Pattern++;
  }
  UINTN ItemLength = 0;
  while (Pattern[ItemLength] != 0 && Pattern[ItemLength] != u'\\') {
    ItemLength++;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (ItemLength == 0 && Pattern[0] == 0) {
    Status = AppendDirectoryItself(Directory, List, Parent, Run->MapName);
  } else {
    BOOLEAN More = Pattern[ItemLength] == u'\\';
    const CHAR16 *Rest = Pattern + ItemLength;
    CHAR16 *Item = ShellCopyText(Pattern, ItemLength);
    EFI_SHELL_FILE_INFO *Listing = nullptr;
    EFI_UNICODE_COLLATION_PROTOCOL *Collation = SearchCollation();
    Status = Item == nullptr ? EFI_OUT_OF_RESOURCES : FindFilesInDir(Directory, &Listing);
    if (!EFI_ERROR(Status) && Listing != nullptr) {
      for (EFI_SHELL_FILE_INFO *Entry : FILE_LIST_ENTRIES(Listing)) {
        if (EFI_ERROR(Status)) {
          break;
        }
        if (Entry->FileName == nullptr || !Collation->MetaiMatch(Collation, (CHAR16 *)Entry->FileName, Item)) {
          continue;
        }
        Status = QualifyEntry(Entry, Run->MapName);
        if (EFI_ERROR(Status)) {
          break;
        }
        Status = More ? Descend(Directory, Entry, Rest, List, Run) : AppendMatch(Directory, Entry, List, Run);
      }
      FreeFileList(&Listing);
    }
    if (Item != nullptr) {
      PoolFree(Item);
    }
  }
  if (*List == nullptr || IsListEmpty(&(*List)->Link)) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  return Status;
}

BOOLEAN IsWildcard(CHAR16 Char) { return Char == u'*' || Char == u'?' || Char == u'[' || Char == u']'; }

// Where a search may start instead of the volume root: Rest (after the map name) is cut after its
// last '\' that only plain items (no wildcards) come before and a non-empty item follows. A
// directory the search opened earlier and still holds open with that path on this volume (such as
// the one ls -r lists the inside of next) gives a new handle there; *After is the rest of the
// pattern. NULL when there is none: the search starts at the root.
SHELL_FILE_HANDLE OpenDirectoryStart(const CHAR16 *MapName, const CHAR16 *Rest, const CHAR16 **After) {
  if (!OpensBelowDirectories() || Rest[0] != u'\\') {
    return nullptr;
  }
  UINTN Cut = 0;
  for (UINTN Index = 1; Rest[Index] != 0 && !IsWildcard(Rest[Index]); Index++) {
    if (Rest[Index] == u'\\') {
      Cut = Index;
    }
  }
  if (Cut == 0 || Rest[Cut] != u'\\' || Rest[Cut + 1] == 0 || Rest[Cut + 1] == u'\\') {
    return nullptr;
  }
  CHAR16 *VolumePath = ShellCopyText(Rest, Cut);
  if (VolumePath == nullptr) {
    return nullptr;
  }
  SHELL_FILE_HANDLE Start = ReopenRecordedDirectory(MapName, VolumePath);
  PoolFree(VolumePath);
  *After = Rest + Cut;
  return Start;
}

// FindFiles, with OpenMode (not 0) for OpenFileList: the matches come back opened.
EFI_STATUS Search(const CHAR16 *FilePattern, EFI_SHELL_FILE_INFO **FileList, UINT64 OpenMode) {
  if (FilePattern == nullptr || FileList == nullptr || StrStr(FilePattern, u":") == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SHELL_PROTOCOL *Shell = BoundShell();
  if (Shell == nullptr || SearchCollation() == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Pattern = PathCollapseDots(ShellCopyText(FilePattern, StrLen(FilePattern)));
  if (Pattern == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const CHAR16 *Colon = StrStr(Pattern, u":");
  CHAR16 *MapName = ShellCopyText(Pattern, (UINTN)(Colon - Pattern) + 1);
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  if (MapName != nullptr) {
    SEARCH_RUN Run = {MapName, OpenMode};
    const CHAR16 *After = nullptr;
    SHELL_FILE_HANDLE Start = OpenDirectoryStart(MapName, Colon + 1, &After);
    if (Start != nullptr) {
      Status = SearchFilesRecursive(Start, After, FileList, nullptr, &Run);
      CloseSearchHandle(Start);
    } else {
      EFI_DEVICE_PATH_PROTOCOL *DevicePath = Shell->GetDevicePathFromFilePath(Pattern);
      SHELL_FILE_HANDLE Root = nullptr;
      if (DevicePath == nullptr) {
        Status = EFI_INVALID_PARAMETER;
      } else {
        Status = Shell->OpenRoot(DevicePath, &Root);
        PoolFree(DevicePath);
      }
      if (!EFI_ERROR(Status)) {
        Status = SearchFilesRecursive(Root, Colon + 1, FileList, nullptr, &Run);
        CloseSearchHandle(Root);
      }
    }
    PoolFree(MapName);
  }
  PoolFree(Pattern);
  return Status;
}

}  // namespace

extern "C" EFIAPI EFI_STATUS FindFiles(const CHAR16 *FilePattern, EFI_SHELL_FILE_INFO **FileList) {
  return Search(FilePattern, FileList, 0);
}

namespace filesearch {

EFI_STATUS FindAndOpenFiles(const CHAR16 *FilePattern, EFI_SHELL_FILE_INFO **FileList, UINT64 OpenMode) {
  return Search(FilePattern, FileList, OpenMode);
}

}  // namespace filesearch
