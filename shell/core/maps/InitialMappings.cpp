// Rebuilding every map from the file systems and block devices present.
#include "Protocol/BlockIo.h"
#include "Protocol/SimpleFileSystem.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/sort/SortLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/maps/MapsInternal.h"

using namespace shellmaps;

namespace {

// The device paths of every handle with Protocol, sorted by their text forms (NULL where a
// handle has none). EFI_NOT_FOUND (and no array) when there is no such handle.
EFI_STATUS SortedDevicePaths(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL ***Paths, UINTN *Count) {
  *Paths = nullptr;
  *Count = 0;
  EFI_HANDLE *Handles = nullptr;
  UINTN HandleCount = 0;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, Protocol, nullptr, &HandleCount, &Handles);
  if (EFI_ERROR(Status) || HandleCount == 0) {
    return Status == EFI_OUT_OF_RESOURCES ? Status : EFI_NOT_FOUND;
  }
  EFI_DEVICE_PATH_PROTOCOL **Array =
      (EFI_DEVICE_PATH_PROTOCOL **)PoolAllocateZeroed(HandleCount * sizeof(EFI_DEVICE_PATH_PROTOCOL *));
  if (Array == nullptr) {
    gBS->FreePool(Handles);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    Array[Index] = DevicePathOfHandle(Handles[Index]);
  }
  gBS->FreePool(Handles);
  QuickSortArray(Array, HandleCount, sizeof(Array[0]), CompareDevicePathText);
  *Paths = Array;
  *Count = HandleCount;
  return EFI_SUCCESS;
}

// A default name for every device with Protocol in device-path order: FSn: for file systems
// (which also extend "path" and get a consistent name when one can be made), BLKn: for block
// devices.
EFI_STATUS MapDevices(const EFI_GUID *Protocol, BOOLEAN IsBlockDevice, BOOLEAN *Found) {
  EFI_DEVICE_PATH_PROTOCOL **Paths;
  UINTN Count;
  EFI_STATUS Status = SortedDevicePaths(Protocol, &Paths, &Count);
  if (EFI_ERROR(Status)) {
    return Status == EFI_NOT_FOUND ? EFI_SUCCESS : Status;
  }
  *Found = TRUE;
  const SHELL_CONSISTENT_NAMES *Consistent = nullptr;
  if (!IsBlockDevice) {
    Consistent = Bindings().ConsistentNames != nullptr ? Bindings().ConsistentNames : &gShellConsistentNames;
  }
  EFI_DEVICE_PATH_PROTOCOL **Table = nullptr;
  if (Consistent != nullptr && EFI_ERROR(Consistent->BuildTable(&Table))) {
    Table = nullptr;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Paths[Index] == nullptr) {
      continue;  // a device without a device path cannot be mapped
    }
    CHAR16 *Name = CmdLibNewDefaultMapName(IsBlockDevice);
    if (Name == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    EFI_STATUS AddStatus = CmdLibAddMapAndPath(Name, Paths[Index], !IsBlockDevice);
    ASSERT_EFI_ERROR(AddStatus);
    PoolFree(Name);
    CHAR16 *ConsistentName = Table != nullptr ? Consistent->MakeName(Paths[Index], Table) : nullptr;
    if (ConsistentName != nullptr) {
      AddStatus = CmdLibAddMapAndPath(ConsistentName, Paths[Index], FALSE);
      ASSERT_EFI_ERROR(AddStatus);
      PoolFree(ConsistentName);
    }
  }
  if (Table != nullptr) {
    Consistent->FreeTable(Table);
  }
  PoolFree(Paths);
  return Status;
}

// Makes the map that "cwd" names current again. EFI_UNSUPPORTED for a "cwd" without a map name.
EFI_STATUS RestoreCurrentMap() {
  EFI_SHELL_PROTOCOL *Shell = Bindings().Shell;
  const CHAR16 *Cwd = Shell != nullptr ? Shell->GetEnv(u"cwd") : nullptr;
  if (Cwd == nullptr) {
    return EFI_SUCCESS;
  }
  const CHAR16 *Colon = StrStr(Cwd, u":");
  if (Colon == nullptr) {
    return EFI_UNSUPPORTED;
  }
  CHAR16 *MapName = ShellCopyText(Cwd, (UINTN)(Colon - Cwd) + 1);
  if (MapName == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  SHELL_MAP_ENTRY *Entry = CmdLibFindMap(MapName);
  if (Entry != nullptr) {
    CmdLibSetCurrentMapEntry(Entry);
  }
  PoolFree(MapName);
  return EFI_SUCCESS;
}

}  // namespace

extern "C" EFI_STATUS CmdLibCreateInitialMappings() {
  ResetMapCounters();
  EFI_SHELL_PROTOCOL *Shell = Bindings().Shell;
  if (Shell != nullptr) {
    Shell->SetEnv(u"path", u"", TRUE);
  }
  BOOLEAN HadCurrent = CmdLibCurrentMapEntry() != nullptr;
  CmdLibFreeMaps();

  BOOLEAN Found = FALSE;
  EFI_STATUS Status = MapDevices(&gEfiSimpleFileSystemProtocolGuid, FALSE, &Found);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_STATUS CurrentStatus = EFI_SUCCESS;
  if (HadCurrent) {
    CurrentStatus = RestoreCurrentMap();
  }
  // Block devices are mapped even when "cwd" could not be used.
  Status = MapDevices(&gEfiBlockIoProtocolGuid, TRUE, &Found);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (EFI_ERROR(CurrentStatus)) {
    return CurrentStatus;
  }
  return Found ? EFI_SUCCESS : EFI_NOT_FOUND;
}
