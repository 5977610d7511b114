// Translations between map names, device paths and shell file paths.
#include "Protocol/BlockIo.h"
#include "Protocol/SimpleFileSystem.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/sort/SortLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/maps/MapsInternal.h"

namespace {

// The handle with Protocol that DevicePath leads to, and the rest of the path after it.
EFI_STATUS LocateHandleOf(const EFI_GUID *Protocol, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE *Handle,
                          const EFI_DEVICE_PATH_PROTOCOL **Rest = nullptr) {
  // LocateDevicePath advances the pointer it is given, so a local one is passed and the caller's
  // stays put.
  EFI_DEVICE_PATH_PROTOCOL *Walk = (EFI_DEVICE_PATH_PROTOCOL *)DevicePath;
  EFI_STATUS Status = gBS->LocateDevicePath(Protocol, &Walk, Handle);
  if (!EFI_ERROR(Status) && Rest != nullptr) {
    *Rest = Walk;
  }
  return Status;
}

// Text with a ':' at its end (a new pool string); NULL when memory runs out.
CHAR16 *WithColon(const CHAR16 *Mapping) {
  UINTN Length = StrLen(Mapping);
  // A name that already ends in ':' is copied too, so the caller can free the result in either
  // case.
  return (Length > 0 && Mapping[Length - 1] == u':') ? ShellCopyText(Mapping, Length)
                                                     : ShellJoinText(Mapping, u":", nullptr);
}

BOOLEAN SameText(const EFI_DEVICE_PATH_PROTOCOL *First, const EFI_DEVICE_PATH_PROTOCOL *Second) {
  // CompareDevicePathText is also the sort callback and takes pointers to array elements, hence
  // the addresses of the parameters.
  return CompareDevicePathText(&First, &Second) == 0;
}

}  // namespace

extern "C" {

// The returned path belongs to the map entry: it must not be freed and is gone once the map is
// deleted.
const EFI_DEVICE_PATH_PROTOCOL *ShellMapsDevicePathFromMap(const CHAR16 *Mapping) {
  if (Mapping == nullptr) {
    return nullptr;
  }
  CHAR16 *Name = WithColon(Mapping);
  if (Name == nullptr) {
    return nullptr;
  }
  SHELL_MAP_ENTRY *Entry = CmdLibFindMap(Name);
  PoolFree(Name);
  return Entry != nullptr ? Entry->DevicePath : nullptr;
}

// Collects the names of all maps with the same device path text, such as "FS0:;BLK0:", in list
// order. The caller frees the result; its pointer moves only when at least one name was found.
CHAR16 *ShellMapsMapFromDevicePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (DevicePath == nullptr || *DevicePath == nullptr) {
    return nullptr;
  }
  CHAR16 *Names = nullptr;
  LIST_NODE *List = CmdLibMapList();
  for (SHELL_MAP_ENTRY *Entry : LIST_ITEMS(List, SHELL_MAP_ENTRY, Link)) {
    if (!SameText(Entry->DevicePath, *DevicePath)) {
      continue;
    }
    CHAR16 *Joined = ShellJoinText(Names, Names != nullptr ? u";" : nullptr, Entry->MapName);
    if (Names != nullptr) {
      PoolFree(Names);
    }
    // The previous list is already freed at this point, so nothing is left to release.
    if (Joined == nullptr) {
      return nullptr;
    }
    Names = Joined;
  }
  if (Names != nullptr) {
    // The caller's pointer moves to the end of the (first instance of the) path; the path itself
    // is not changed.
    EFI_DEVICE_PATH_PROTOCOL *Walk = *DevicePath;
    // The size test stops at a node shorter than its own header; a node of size 0 would otherwise
    // keep the walk in place forever.
    while (!DevicePathNodeIsEndType(Walk) && DevicePathNodeSize(Walk) >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      Walk = DevicePathNodeNext(Walk);
    }
    *DevicePath = Walk;
  }
  return Names;
}

// A path without a map name is completed from "cwd" and passed through this method once more.
EFI_DEVICE_PATH_PROTOCOL *ShellMapsDevicePathFromFilePath(const CHAR16 *Path) {
  if (Path == nullptr) {
    return nullptr;
  }
  const CHAR16 *Colon = StrStr(Path, u":");
  if (Colon == nullptr) {
    CHAR16 *Cwd = ShellMapsGetCurDir(nullptr);
    if (Cwd == nullptr) {
      return nullptr;
    }
    const CHAR16 *CwdColon = StrStr(Cwd, u":");
    // With "cwd" at "FS0:\efi", "\boot" becomes "FS0:\boot", while "boot" becomes "FS0:\efi\boot".
    if (Path[0] == u'\\' && CwdColon != nullptr) {
      Cwd[(UINTN)(CwdColon - Cwd) + 1] = 0;  // back to the volume root
    }
    CHAR16 *Combined = ShellJoinText(Cwd, Path[0] == u'\\' ? nullptr : u"\\", Path);
    PoolFree(Cwd);
    // The ':' test bounds the recursion: a combined text without one would come back to this
    // branch and be extended again.
    if (Combined == nullptr || StrStr(Combined, u":") == nullptr) {
      if (Combined != nullptr) {
        PoolFree(Combined);
      }
      return nullptr;
    }
    EFI_DEVICE_PATH_PROTOCOL *Result = ShellMapsDevicePathFromFilePath(Combined);
    PoolFree(Combined);
    return Result;
  }
  // For "fs0:\a.efi" the length is 4, which splits the text into "fs0:" and "\a.efi".
  UINTN MapLength = (UINTN)(Colon - Path) + 1;
  CHAR16 *MapName = ShellCopyText(Path, MapLength);
  if (MapName == nullptr) {
    return nullptr;
  }
  const EFI_DEVICE_PATH_PROTOCOL *MapPath = ShellMapsDevicePathFromMap(MapName);
  PoolFree(MapName);
  EFI_HANDLE Volume = nullptr;
  // A map can also stand for a block device, so having a device path does not yet mean there is a
  // file system to open files on.
  if (MapPath == nullptr || EFI_ERROR(LocateHandleOf(&gEfiSimpleFileSystemProtocolGuid, MapPath, &Volume))) {
    return nullptr;
  }
  // The volume root for "fs0:", "fs0:\" and "fs0:/"; any other rest names a file on the volume.
  const CHAR16 *Rest = Path + MapLength;
  const CHAR16 *FilePart = (Rest[0] == 0 || ((Rest[0] == u'\\' || Rest[0] == u'/') && Rest[1] == 0)) ? u"\\" : Rest;
  return BuildFileDevicePath(Volume, FilePart);
}

// Finds the volume, takes the first map in the list that leads to it, then appends the remaining
// nodes as file names. The caller frees the result.
CHAR16 *ShellMapsFilePathFromDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == nullptr) {
    return nullptr;
  }
  EFI_HANDLE Volume = nullptr;
  const EFI_DEVICE_PATH_PROTOCOL *Rest = nullptr;
  if (EFI_ERROR(LocateHandleOf(&gEfiSimpleFileSystemProtocolGuid, DevicePath, &Volume, &Rest))) {
    return nullptr;
  }
  const CHAR16 *MapName = nullptr;
  LIST_NODE *List = CmdLibMapList();
  for (LIST_NODE *Node = GetFirstNode(List); MapName == nullptr && !IsListEnd(List, Node);
       Node = GetNodeAfter(List, Node)) {
    SHELL_MAP_ENTRY *Entry = BASE_CR(Node, SHELL_MAP_ENTRY, Link);
    EFI_HANDLE EntryVolume = nullptr;
    // Volumes are compared by handle, so an entry matches whenever both paths lead to the same
    // file system, even if the paths themselves differ in length.
    if (!EFI_ERROR(LocateHandleOf(&gEfiSimpleFileSystemProtocolGuid, Entry->DevicePath, &EntryVolume)) &&
        EntryVolume == Volume) {
      MapName = Entry->MapName;
    }
  }
  if (MapName == nullptr) {
    return nullptr;
  }
  CHAR16 *Path = ShellCopyText(MapName, StrLen(MapName));
  // A failed join leaves Path NULL, which ends the loop and is returned as the failure.
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Rest; Path != nullptr && !DevicePathNodeIsEndType(Node);
       Node = DevicePathNodeNext(Node)) {
    UINTN NodeSize = DevicePathNodeSize(Node);
    // Only file path nodes have a place in a shell path, so any other node fails the whole
    // conversion rather than giving a partial name. The size test also keeps the subtraction below
    // from wrapping around.
    if (DevicePathType(Node) != MEDIA_DEVICE_PATH || DevicePathSubType(Node) != MEDIA_FILEPATH_DP ||
        NodeSize < SIZE_OF_FILEPATH_DEVICE_PATH) {
      PoolFree(Path);
      return nullptr;
    }
    // The name may sit at any address: copy it into an aligned, terminated buffer.
    UINTN NameBytes = NodeSize - SIZE_OF_FILEPATH_DEVICE_PATH;
    // The extra zeroed character ends the name even when the node holds no terminator.
    CHAR16 *Name = (CHAR16 *)PoolAllocateZeroed(NameBytes + sizeof(CHAR16));
    if (Name == nullptr) {
      PoolFree(Path);
      return nullptr;
    }
    MemCopy(Name, (const UINT8 *)Node + SIZE_OF_FILEPATH_DEVICE_PATH, NameBytes);
    UINTN Length = StrLen(Path);
    // A '\' is added only when neither side supplies one: "FS0:" and "efi" give "FS0:\efi", while
    // "FS0:" and "\efi" are joined directly.
    BOOLEAN NeedsSeparator = (Length == 0 || Path[Length - 1] != u'\\') && Name[0] != u'\\';
    CHAR16 *Joined = ShellJoinText(Path, NeedsSeparator ? u"\\" : nullptr, Name);
    PoolFree(Name);
    PoolFree(Path);
    Path = Joined;
  }
  return Path;
}

// A NULL DevicePath deletes the map; any other value creates it or replaces the one of that name.
// The name must end in ':', the form that lookups compare against.
EFI_STATUS ShellMapsSetMap(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const CHAR16 *Mapping) {
  UINTN Length = Mapping != nullptr ? StrLen(Mapping) : 0;
  if (Length == 0 || Mapping[Length - 1] != u':') {
    return EFI_INVALID_PARAMETER;
  }
  SHELL_MAP_ENTRY *Existing = CmdLibFindMap(Mapping);
  if (DevicePath == nullptr) {
    if (Existing == nullptr) {
      return EFI_NOT_FOUND;
    }
    CmdLibDeleteMap(Existing);
    return EFI_SUCCESS;
  }
  EFI_HANDLE Device = nullptr;
  // Only the success of the search matters, not the handle. It comes before the deletion below, so
  // an unusable path leaves the existing map untouched.
  if (EFI_ERROR(LocateHandleOf(&gEfiSimpleFileSystemProtocolGuid, DevicePath, &Device)) &&
      EFI_ERROR(LocateHandleOf(&gEfiBlockIoProtocolGuid, DevicePath, &Device))) {
    return EFI_INVALID_PARAMETER;
  }
  // The old entry has to go first, since the list accepts duplicates and lookups would still find
  // the older one. If it was the current map, no map is current afterwards.
  if (Existing != nullptr) {
    CmdLibDeleteMap(Existing);
  }
  return CmdLibAddMapAndPath(Mapping, DevicePath, FALSE);
}

}  // extern "C"
