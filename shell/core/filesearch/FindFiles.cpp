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

EFI_STATUS SearchFilesRecursive(SHELL_FILE_HANDLE Directory, const CHAR16 *Pattern, EFI_SHELL_FILE_INFO **List,
                                EFI_SHELL_FILE_INFO *Parent, const CHAR16 *MapName);

// Descends into a directory entry that matched an inner item. An entry that is not a directory,
// or a directory that cannot be opened, holds no matches: the search goes on elsewhere.
EFI_STATUS Descend(EFI_SHELL_FILE_INFO *Entry, const CHAR16 *Rest, EFI_SHELL_FILE_INFO **List, const CHAR16 *MapName) {
  if (IsDotEntry(Entry->FileName) || !IsDirectoryEntry(Entry)) {
    return EFI_SUCCESS;
  }
  EFI_SHELL_PROTOCOL *Shell = BoundShell();
  Entry->Status = Shell->OpenFileByName(Entry->FullName, &Entry->Handle, EFI_FILE_MODE_READ);
  if (EFI_ERROR(Entry->Status)) {
    Entry->Handle = nullptr;
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = SearchFilesRecursive(Entry->Handle, Rest, List, Entry, MapName);
  CloseSearchHandle(Entry->Handle);
  Entry->Handle = nullptr;
  // No match below this directory is not a failure of the whole search.
  return Status == EFI_NOT_FOUND ? EFI_SUCCESS : Status;
}

EFI_STATUS SearchFilesRecursive(SHELL_FILE_HANDLE Directory, const CHAR16 *Pattern, EFI_SHELL_FILE_INFO **List,
                                EFI_SHELL_FILE_INFO *Parent, const CHAR16 *MapName) {
  if (*Pattern == u'\\') {
    Pattern++;
  }
  UINTN ItemLength = 0;
  while (Pattern[ItemLength] != 0 && Pattern[ItemLength] != u'\\') {
    ItemLength++;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (ItemLength == 0 && Pattern[0] == 0) {
    Status = AppendDirectoryItself(Directory, List, Parent, MapName);
  } else {
    BOOLEAN More = Pattern[ItemLength] == u'\\';
    const CHAR16 *Rest = Pattern + ItemLength;
    CHAR16 *Item = ShellCopyText(Pattern, ItemLength);
    EFI_SHELL_FILE_INFO *Listing = nullptr;
    EFI_UNICODE_COLLATION_PROTOCOL *Collation = SearchCollation();
    Status = Item == nullptr ? EFI_OUT_OF_RESOURCES : FindFilesInDir(Directory, &Listing);
    if (!EFI_ERROR(Status) && Listing != nullptr) {
      LIST_NODE *Head = &Listing->Link;
      for (LIST_NODE *Node = GetFirstNode(Head); !EFI_ERROR(Status) && !IsListEnd(Head, Node);
           Node = GetNodeAfter(Head, Node)) {
        EFI_SHELL_FILE_INFO *Entry = BASE_CR(Node, EFI_SHELL_FILE_INFO, Link);
        if (Entry->FileName == nullptr || !Collation->MetaiMatch(Collation, (CHAR16 *)Entry->FileName, Item)) {
          continue;
        }
        Status = QualifyEntry(Entry, MapName);
        if (EFI_ERROR(Status)) {
          break;
        }
        if (More) {
          Status = Descend(Entry, Rest, List, MapName);
          continue;
        }
        EFI_SHELL_FILE_INFO *Copy = DuplicateShellFileInfoNode(Entry, FALSE);
        if (Copy == nullptr) {
          Status = EFI_OUT_OF_RESOURCES;
        } else if (!AppendToFileList(List, Copy)) {
          FreeShellFileInfoNode(Copy);
          Status = EFI_OUT_OF_RESOURCES;
        }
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

}  // namespace

extern "C" EFIAPI EFI_STATUS FindFiles(const CHAR16 *FilePattern, EFI_SHELL_FILE_INFO **FileList) {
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
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = Shell->GetDevicePathFromFilePath(Pattern);
    SHELL_FILE_HANDLE Root = nullptr;
    if (DevicePath == nullptr) {
      Status = EFI_INVALID_PARAMETER;
    } else {
      Status = Shell->OpenRoot(DevicePath, &Root);
      PoolFree(DevicePath);
    }
    if (!EFI_ERROR(Status)) {
      Status = SearchFilesRecursive(Root, Colon + 1, FileList, nullptr, MapName);
      CloseSearchHandle(Root);
    }
    PoolFree(MapName);
  }
  PoolFree(Pattern);
  return Status;
}
