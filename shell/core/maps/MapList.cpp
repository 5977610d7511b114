// The map list: entries, lookup by name, default names and the "path" entries of a file system.
#include "library/debug/DebugLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/maps/MapsInternal.h"

namespace {

// A head linked to itself is an empty circular list, and constant initialisation makes it usable
// before any code runs.
constinit LIST_NODE mMapEntries = {&mMapEntries, &mMapEntries};
// Borrowed from the list, never owned; CmdLibDeleteMap clears it when that entry goes away.
constinit SHELL_MAP_ENTRY *mCurrentMapEntry = nullptr;
// Both counters hold the next number to hand out. Deleting a map does not give its number back;
// only ResetMapCounters starts again at 0.
constinit UINTN mFsMapCounter = 0;
constinit UINTN mBlkMapCounter = 0;
constinit SHELL_MAPS_BINDINGS mBindings = {};
constinit EFI_UNICODE_COLLATION_PROTOCOL *mLocatedCollation = nullptr;

// Appends MapName's three search directories to "path".
EFI_STATUS AddToSearchPath(const CHAR16 *MapName) {
  EFI_SHELL_PROTOCOL *Shell = mBindings.Shell;
  if (Shell == nullptr) {
    return EFI_NOT_READY;
  }
  const CHAR16 *Old = Shell->GetEnv(u"path");
  CHAR16 *Value = nullptr;
  // The old value stays in front, followed by ';'. When "path" is unset, no leading ';' is
  // written.
  if (Old != nullptr) {
    Value = PoolAppendPrint(nullptr, u"%s;", Old);
    if (Value == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  // For "FS0:" this adds "FS0:\efi\tools\;FS0:\efi\boot\;FS0:\". Value is still ours afterwards
  // and is freed separately.
  CHAR16 *Extended = PoolAppendPrint(Value, u"%s\\efi\\tools\\;%s\\efi\\boot\\;%s\\", MapName, MapName, MapName);
  if (Value != nullptr) {
    PoolFree(Value);
  }
  if (Extended == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = Shell->SetEnv(u"path", Extended, TRUE);
  ASSERT_EFI_ERROR(Status);
  PoolFree(Extended);
  return Status;
}

}  // namespace

namespace shellmaps {

const SHELL_MAPS_BINDINGS &Bindings() { return mBindings; }

// A bound collation takes precedence. Otherwise the located one is cached, while a failed search
// leaves NULL and is repeated on the next call.
EFI_UNICODE_COLLATION_PROTOCOL *MapCollation() {
  if (mBindings.Collation != nullptr) {
    return mBindings.Collation;
  }
  if (mLocatedCollation == nullptr) {
    mLocatedCollation = (EFI_UNICODE_COLLATION_PROTOCOL *)LocateProtocolOrNull(&gEfiUnicodeCollation2ProtocolGuid);
  }
  return mLocatedCollation;
}

VOID ResetMapCounters() {
  mFsMapCounter = 0;
  mBlkMapCounter = 0;
}

}  // namespace shellmaps

extern "C" {

// The structure is copied, so it may go away after the call, but the objects it points to must
// stay. The cached collation is dropped so that the new bindings decide afresh.
VOID ShellMapsBind(const SHELL_MAPS_BINDINGS *Bindings) {
  mBindings = Bindings != nullptr ? *Bindings : SHELL_MAPS_BINDINGS{};
  mLocatedCollation = nullptr;
}

LIST_NODE *CmdLibMapList() { return &mMapEntries; }

SHELL_MAP_ENTRY *CmdLibCurrentMapEntry() { return mCurrentMapEntry; }

VOID CmdLibSetCurrentMapEntry(SHELL_MAP_ENTRY *Entry) { mCurrentMapEntry = Entry; }

// Name and device path are duplicated, so the caller keeps its own. Duplicate names are not
// refused: the new entry goes to the end, and CmdLibFindMap keeps returning the earlier one.
EFI_STATUS CmdLibAddMapAndPath(const CHAR16 *MapName, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN AddToPath) {
  if (MapName == nullptr || DevicePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SHELL_MAP_ENTRY *Entry = (SHELL_MAP_ENTRY *)PoolAllocateZeroed(sizeof(SHELL_MAP_ENTRY));
  if (Entry == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->MapName = ShellCopyText(MapName, StrLen(MapName));
  Entry->DevicePath = DevicePathDuplicate(DevicePath);
  if (Entry->MapName == nullptr || Entry->DevicePath == nullptr) {
    if (Entry->MapName != nullptr) {
      PoolFree(Entry->MapName);
    }
    if (Entry->DevicePath != nullptr) {
      PoolFree(Entry->DevicePath);
    }
    PoolFree(Entry);
    return EFI_OUT_OF_RESOURCES;
  }
  AppendListEntry(&mMapEntries, &Entry->Link);
  // The entry is already listed here, so an error from extending "path" does not remove the map.
  return AddToPath ? AddToSearchPath(MapName) : EFI_SUCCESS;
}

// The comparison ignores case, so "fs0:" finds "FS0:", but the ':' must be present. Without a
// collation the result is NULL, just as for an unknown name.
SHELL_MAP_ENTRY *CmdLibFindMap(const CHAR16 *MapName) {
  EFI_UNICODE_COLLATION_PROTOCOL *Collation = shellmaps::MapCollation();
  if (MapName == nullptr || Collation == nullptr) {
    return nullptr;
  }
  for (SHELL_MAP_ENTRY *Entry : LIST_ITEMS(&mMapEntries, SHELL_MAP_ENTRY, Link)) {
    if (Collation->StriColl(Collation, Entry->MapName, (CHAR16 *)MapName) == 0) {
      return Entry;
    }
  }
  return nullptr;
}

CHAR16 *CmdLibNewDefaultMapName(BOOLEAN IsBlockDevice) {
  // The size is in bytes, here and in the print calls: room for 49 characters and the terminator.
  CHAR16 *Name = (CHAR16 *)PoolAllocateZeroed(100);
  if (Name == nullptr) {
    return nullptr;
  }
  if (IsBlockDevice) {
    UnicodeBufferPrint(Name, 100, u"BLK%d:", mBlkMapCounter++);
  } else {
    UnicodeBufferPrint(Name, 100, u"FS%d:", mFsMapCounter++);
  }
  return Name;
}

VOID CmdLibDeleteMap(SHELL_MAP_ENTRY *Entry) {
  if (Entry == nullptr) {
    return;
  }
  if (Entry == mCurrentMapEntry) {
    mCurrentMapEntry = nullptr;
  }
  // The link lies inside the entry, so it must leave the list before the entry is freed.
  UnlinkListEntry(&Entry->Link);
  PoolFree(Entry->DevicePath);
  PoolFree(Entry->MapName);
  if (Entry->CurrentDirectoryPath != nullptr) {
    PoolFree(Entry->CurrentDirectoryPath);
  }
  PoolFree(Entry);
}

VOID CmdLibFreeMaps() {
  // The first node is fetched anew each time, because deleting an entry frees the link an iterator
  // would step from.
  while (!IsListEmpty(&mMapEntries)) {
    CmdLibDeleteMap(BASE_CR(GetFirstNode(&mMapEntries), SHELL_MAP_ENTRY, Link));
  }
}

}  // extern "C"
