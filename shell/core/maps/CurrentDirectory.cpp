// The current directory of each map, and "cwd" for the current map.
#include "library/file/FileLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/maps/MapsInternal.h"

using namespace shellmaps;

namespace {

// Replaces the entry's current directory by a copy of Directory without its trailing '\'.
EFI_STATUS ReplaceCurrentDirectory(SHELL_MAP_ENTRY *Entry, const CHAR16 *Directory) {
  // The copy is made before the old path is released, so a failed allocation leaves the entry as
  // it was.
  CHAR16 *Copy = ShellCopyText(Directory, StrLen(Directory));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Length = StrLen(Copy);
  // "\efi\" is stored as "\efi", and the root "\" as an empty text, so joining it to "FS0:" gives
  // just "FS0:".
  if (Length > 0 && Copy[Length - 1] == u'\\') {
    Copy[Length - 1] = 0;
  }
  if (Entry->CurrentDirectoryPath != nullptr) {
    PoolFree(Entry->CurrentDirectoryPath);
  }
  Entry->CurrentDirectoryPath = Copy;
  return EFI_SUCCESS;
}

// Both "FS0" and "FS0:" find the same map: the name is tried as given, then with a ':' added. NULL
// also covers running out of memory for the longer name.
SHELL_MAP_ENTRY *FindMapWithColon(const CHAR16 *Name) {
  SHELL_MAP_ENTRY *Entry = CmdLibFindMap(Name);
  if (Entry == nullptr) {
    CHAR16 *Named = ShellJoinText(Name, u":", nullptr);
    if (Named != nullptr) {
      Entry = CmdLibFindMap(Named);
      PoolFree(Named);
    }
  }
  return Entry;
}

// Without FileSystem, a map name inside Directory selects the map and makes it current. With
// FileSystem, that map's directory changes but the current map stays the same.
EFI_STATUS SetCurrentDirectory(const CHAR16 *FileSystem, const CHAR16 *Directory) {
  const CHAR16 *Colon = StrStr(Directory, u":");
  SHELL_MAP_ENTRY *Entry;
  if (FileSystem == nullptr) {
    if (Colon != nullptr) {
      // Map names include their ':', hence the + 1: in "fs1:\efi" the colon is at index 3, so 4
      // characters are copied.
      CHAR16 *MapName = ShellCopyText(Directory, (UINTN)(Colon - Directory) + 1);
      if (MapName == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      Entry = CmdLibFindMap(MapName);
      PoolFree(MapName);
      if (Entry == nullptr) {
        return EFI_NOT_FOUND;
      }
      // Switching here lets the comparison with the current map below succeed, so "cwd" follows
      // the switch.
      CmdLibSetCurrentMapEntry(Entry);
    } else {
      Entry = CmdLibCurrentMapEntry();
      if (Entry == nullptr) {
        return EFI_NOT_FOUND;
      }
    }
    UINTN Length = StrLen(Directory);
    // A bare "fs1:" only switches maps and keeps the directory remembered for that map.
    if (Length == 0 || Directory[Length - 1] != u':') {
      EFI_STATUS Status = ReplaceCurrentDirectory(Entry, Colon != nullptr ? Colon + 1 : Directory);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  } else {
    if (Colon != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    Entry = FindMapWithColon(FileSystem);
    if (Entry == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // Directory was rooted before it was normalised (see ShellMapsSetCurDir).
    EFI_STATUS Status = ReplaceCurrentDirectory(Entry, Directory);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // "cwd" describes the current map only; a directory set for another map waits in its entry.
  if (Entry != CmdLibCurrentMapEntry()) {
    return EFI_SUCCESS;
  }
  CHAR16 *Cwd = ShellJoinText(Entry->MapName, Entry->CurrentDirectoryPath, nullptr);
  if (Cwd == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = StoreShellVariable(u"cwd", Cwd, SHELL_VARIABLE_VOLATILE);
  PoolFree(Cwd);
  return Status;
}

}  // namespace

extern "C" {

// The caller frees the returned text.
CHAR16 *ShellMapsGetCurDir(const CHAR16 *FileSystemMapping) {
  if (IsListEmpty(CmdLibMapList())) {
    return nullptr;
  }
  // The value of GetEnv is not the caller's to free, so a copy is returned.
  if (FileSystemMapping == nullptr) {
    EFI_SHELL_PROTOCOL *Shell = Bindings().Shell;
    const CHAR16 *Cwd = Shell != nullptr ? Shell->GetEnv(u"cwd") : nullptr;
    return Cwd != nullptr ? ShellCopyText(Cwd, StrLen(Cwd)) : nullptr;
  }
  SHELL_MAP_ENTRY *Entry = FindMapWithColon(FileSystemMapping);
  if (Entry == nullptr) {
    return nullptr;
  }
  return ShellJoinText(Entry->MapName, Entry->CurrentDirectoryPath, nullptr);
}

EFI_STATUS ShellMapsSetCurDir(const CHAR16 *FileSystem, const CHAR16 *Directory) {
  if (Directory == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (IsListEmpty(CmdLibMapList())) {
    return EFI_NOT_FOUND;
  }
  // A directory for a given file system starts at its root, so ".." items there resolve
  // against the root.
  CHAR16 *Normalised = PathCollapseDots(FileSystem != nullptr ? ShellJoinText(u"\\", Directory, nullptr)
                                                              : ShellCopyText(Directory, StrLen(Directory)));
  if (Normalised == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = SetCurrentDirectory(FileSystem, Normalised);
  // The entry holds its own copy, so this text is released on success and failure alike.
  PoolFree(Normalised);
  return Status;
}

}  // extern "C"
