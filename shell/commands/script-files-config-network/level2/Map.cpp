// map [-d name] | [-r] [-v] [-c] [-f] [-u] [-t type[,type...]] [name] | name handle | name mapping:
// lists, deletes, rebuilds and assigns the shell's map names.
#include "Level2Strings.h"
#include "Protocol/BlockIo.h"
#include "Protocol/SimpleFileSystem.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/sort/SortLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/script-files-config-network/level2/MapCommand.h"
#include "shell/core/handle-parsing/HandleParsing.h"
#include "shell/core/maps/ShellMaps.h"
#include "shell/core/registry/CommandRegistry.h"

namespace {

// Carries out the map command. RunMap reads the switches and takes one of three ways: deletion
// with -d, an optional rebuild or update followed by a filtered listing, or a plain listing or
// assignment chosen by how many names were given. The names themselves live in the shell's map
// table, which the code reads and changes through BoundShellProtocol, so a listing made after a
// change shows the result. Handle arrays from MapHandlesWith belong to the caller, which frees
// them once the handles have been used.
constinit const SHELL_OPTION_ITEM mMapOptions[] = {
    {u"-d", OptionValue}, {u"-r", OptionFlag},  {u"-v", OptionFlag},    {u"-c", OptionFlag},  {u"-f", OptionFlag},
    {u"-u", OptionFlag},  {u"-t", OptionValue}, {u"-sfo", OptionValue}, {nullptr, OptionEnd},
};

constexpr CHAR16 kMap[] = u"map";

// Deletes the -d name from every device that has it: first the devices with a device path,
// then block devices without one.
SHELL_STATUS DeleteMapping(const CHAR16 *Name) {
  BOOLEAN Deleted = FALSE;
  const EFI_GUID *Protocols[] = {&gEfiDevicePathProtocolGuid, &gEfiBlockIoProtocolGuid};
  for (const EFI_GUID *Protocol : Protocols) {
    UINTN Count = 0;
    EFI_STATUS Status;
    EFI_HANDLE *Handles = MapHandlesWith(Protocol, &Count, &Status);
    // Only a failed device-path search ends the command here. A failed block I/O search is not
    // reported, and Deleted then decides the outcome.
    if (EFI_ERROR(Status) && Protocol == &gEfiDevicePathProtocolGuid) {
      if (Status == EFI_ACCESS_DENIED) {
        CmdLibPrint(STR_GEN_ERR_AD, kMap);
        return SHELL_ACCESS_DENIED;
      }
      if (Status == EFI_NOT_FOUND) {
        CmdLibPrint(STR_MAP_NOF, kMap, Name);
        return SHELL_INVALID_PARAMETER;
      }
      CmdLibPrint(STR_GEN_ERR_UK, kMap, Status);
      return SHELL_UNSUPPORTED;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      if (Protocol == &gEfiBlockIoProtocolGuid && DevicePathOfHandle(Handles[Index]) != nullptr) {
        continue;  // seen with the device paths
      }
      // The removal stands left of ||, so it still runs after Deleted has become TRUE. With the
      // operands swapped, "fs*" would stop after the first device that lost a name.
      Deleted = !EFI_ERROR(RemoveDeviceMapping(Name, Handles[Index])) || Deleted;
    }
    if (Handles != nullptr) {
      PoolFree(Handles);
    }
  }
  // One removal on any device is enough for success; devices without a matching name are not
  // errors in themselves.
  if (!Deleted) {
    CmdLibPrint(STR_MAP_NOF, kMap, Name);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

// A zero-length read of every whole medium lets its driver notice a change of media.
VOID ProbeMedia() {
  UINTN Count = 0;
  EFI_STATUS Status;
  EFI_HANDLE *Handles = MapHandlesWith(&gEfiBlockIoProtocolGuid, &Count, &Status);
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
    // Partitions are passed over because they share the medium of their whole disk, which is
    // probed through its own handle.
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo)) ||
        BlockIo == nullptr || BlockIo->Media == nullptr || BlockIo->ReadBlocks == nullptr ||
        BlockIo->Media->LogicalPartition) {
      continue;
    }
    UINT8 Nothing = 0;
    // The status is dropped because the read is made only for its effect on the driver. A drive
    // that reports a changed or absent medium must not stop the command.
    BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, 0, 0, &Nothing);
  }
  if (Handles != nullptr) {
    PoolFree(Handles);
  }
}

// Gives every file system without a map name a new FSn: name and its consistent name.
EFI_STATUS MapNewFileSystems() {
  UINTN Count = 0;
  EFI_STATUS Status;
  EFI_HANDLE *Handles = MapHandlesWith(&gEfiSimpleFileSystemProtocolGuid, &Count, &Status);
  // Having no file system at all counts as success, since there is nothing to name; any other
  // failed search goes back to the caller.
  if (Handles == nullptr) {
    return Status == EFI_NOT_FOUND ? EFI_SUCCESS : Status;
  }
  // This array holds pointers only. Freeing it at the end leaves the device paths themselves
  // alone, and they stay in use after the handle array is gone.
  EFI_DEVICE_PATH_PROTOCOL **Paths =
      (EFI_DEVICE_PATH_PROTOCOL **)PoolAllocateZeroed(Count * sizeof(EFI_DEVICE_PATH_PROTOCOL *));
  if (Paths == nullptr) {
    PoolFree(Handles);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    Paths[Index] = DevicePathOfHandle(Handles[Index]);
  }
  PoolFree(Handles);
  // New FSn: numbers are handed out in loop order, so sorting first makes them follow the text of
  // the device paths instead of the order of the handles.
  QuickSortArray(Paths, Count, sizeof(Paths[0]), CompareDevicePathText);
  EFI_DEVICE_PATH_PROTOCOL **Table = nullptr;
  Status = ConsistMappingBuildTable(&Table);
  // The first error ends the loop, but control still reaches the two frees below. Names set before
  // the error stay in place.
  for (UINTN Index = 0; !EFI_ERROR(Status) && Index < Count; Index++) {
    // The lookup takes the address of the pointer and may move it along the path. Walk takes that
    // change, so Paths[Index] still points to the start of the path when SetMap needs it.
    EFI_DEVICE_PATH_PROTOCOL *Walk = Paths[Index];
    if (Paths[Index] == nullptr || BoundShellProtocol->GetMapFromDevicePath(&Walk) != nullptr) {
      continue;
    }
    CHAR16 *Name = CmdLibNewDefaultMapName(FALSE);
    if (Name == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    Status = BoundShellProtocol->SetMap(Paths[Index], Name);
    PoolFree(Name);
    // A device without a consistent name (a USB device without its USB I/O) keeps the FSn: name.
    CHAR16 *Consistent = EFI_ERROR(Status) ? nullptr : ConsistMappingMakeName(Paths[Index], Table);
    if (Consistent != nullptr) {
      Status = BoundShellProtocol->SetMap(Paths[Index], Consistent);
      PoolFree(Consistent);
    }
  }
  if (Table != nullptr) {
    ConsistMappingFreeTable(Table);
  }
  PoolFree(Paths);
  return Status;
}

// The listings of step 3 (after -r/-u or with -c/-f/-t).
SHELL_STATUS ListAfterChanges(const SHELL_ARG_PACKAGE *Package, BOOLEAN Verbose, BOOLEAN Sfo) {
  const CHAR16 *Specific = ShellLibArgPositional(Package, 1);
  BOOLEAN Consist = ShellLibArgFlag(Package, u"-c");
  BOOLEAN Normal = ShellLibArgFlag(Package, u"-f");
  BOOLEAN Typed = ShellLibArgFlag(Package, u"-t");
  // Plain -r or -u picks no kind of name, so both kinds are asked for. With -c or -f alone, only
  // the flag given is passed as TRUE.
  if (!Typed && !Consist && !Normal) {
    return ListMappings(Verbose, TRUE, TRUE, nullptr, Sfo, Specific, TRUE);
  }
  const CHAR16 *Types = ShellLibArgValue(Package, u"-t");
  if (!Typed) {
    return ListMappings(Verbose, Consist, Normal, nullptr, Sfo, Specific, TRUE);
  }
  if (Types == nullptr) {
    CmdLibPrint(STR_GEN_NO_VALUE, kMap, u"-t");
    return SHELL_INVALID_PARAMETER;
  }
  // The list is split in place by writing terminators over its commas, so it needs a writable
  // copy. "hd,cd" becomes "hd" on the first pass and "cd" on the second.
  CHAR16 *Copy = PoolAppendPrint(nullptr, u"%s", Types);
  if (Copy == nullptr) {
    CmdLibPrint(STR_GEN_OUT_MEM, kMap);
    return SHELL_OUT_OF_RESOURCES;
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  BOOLEAN Header = TRUE;
  for (CHAR16 *Item = Copy; Item != nullptr;) {
    CHAR16 *Comma = StrStr(Item, u",");
    if (Comma != nullptr) {
      *Comma = 0;
    }
    SHELL_STATUS Status = ListMappings(Verbose, Consist, Normal, Item, Sfo, Specific, Header);
    // The first failure is the one returned, yet the remaining types are still listed.
    if (Status != SHELL_SUCCESS && Result == SHELL_SUCCESS) {
      Result = Status;
    }
    // The header is asked for once, with the first type, so several types read as one table.
    Header = FALSE;
    Item = Comma != nullptr ? Comma + 1 : nullptr;
  }
  PoolFree(Copy);
  return Result;
}

// Reads a handle number (hexadecimal, as dh shows it); NULL when Text is none or unknown.
EFI_HANDLE HandleOfNumber(const CHAR16 *Text) {
  UINT64 Number = 0;
  // The text check comes first: "fs0:" is no hexadecimal number, so it gives NULL and the caller
  // goes on to treat it as a mapping.
  if (!ShellLibIsHexOrDecimal(Text, TRUE, FALSE, FALSE) || EFI_ERROR(ShellLibStrToUint64(Text, &Number, TRUE, FALSE))) {
    return nullptr;
  }
  return HandleFromIndex((UINTN)Number);
}

// map name target: a second name for the device of a handle number or of a mapping.
SHELL_STATUS AssignMapping(const CHAR16 *NewName, const CHAR16 *Target, BOOLEAN Sfo) {
  EFI_HANDLE Handle = HandleOfNumber(Target);
  UINTN TargetLength = StrLen(Target);
  // A handle number wins over a mapping name. Without a handle the target must end in ':', so
  // "fs0" is refused and "fs0:" goes on. The length test keeps the index from running below zero
  // on an empty target.
  if (Handle == nullptr && (TargetLength == 0 || Target[TargetLength - 1] != u':')) {
    CmdLibPrint(STR_GEN_PARAM_INV, kMap, Target);
    return SHELL_INVALID_PARAMETER;
  }
  UINTN NameLength = StrLen(NewName);
  // Plain is the length without one closing colon: 4 for both "mine" and "mine:". The character
  // check then covers just the name proper.
  UINTN Plain = NameLength > 0 && NewName[NameLength - 1] == u':' ? NameLength - 1 : NameLength;
  // An empty name (":") would map nothing but the colon.
  if (Plain == 0 || !IsAlnumPrefix(NewName, Plain)) {
    CmdLibPrint(STR_GEN_PARAM_INV, kMap, NewName);
    return SHELL_INVALID_PARAMETER;
  }
  // The colon is added only when it was left out, so "mine" and "mine:" are both stored as
  // "mine:".
  CHAR16 *Name = PoolAppendPrint(nullptr, Plain == NameLength ? u"%s:" : u"%s", NewName);
  if (Name == nullptr) {
    CmdLibPrint(STR_GEN_OUT_MEM, kMap);
    return SHELL_OUT_OF_RESOURCES;
  }
  const EFI_DEVICE_PATH_PROTOCOL *DevicePath = nullptr;
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (Handle != nullptr) {
    EFI_DEVICE_PATH_PROTOCOL *Opened = nullptr;
    // An open with GET_PROTOCOL needs no matching CloseProtocol, and the path still belongs to the
    // handle, so nothing is released here.
    if (EFI_ERROR(gBS->OpenProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&Opened, gImageHandle, nullptr,
                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
        Opened == nullptr) {
      CmdLibPrint(STR_MAP_NOT_MAPPABLE, kMap, Target);
      Result = SHELL_DEVICE_ERROR;
    }
    DevicePath = Opened;
  } else {
    DevicePath = BoundShellProtocol->GetDevicePathFromMap(Target);
    if (DevicePath == nullptr) {
      CmdLibPrint(STR_GEN_PARAM_INV, kMap, Target);
      Result = SHELL_INVALID_PARAMETER;
    }
  }
  // Errors above are kept in Result instead of returned, so each way out from here passes the
  // PoolFree of Name.
  if (Result == SHELL_SUCCESS && EFI_ERROR(BoundShellProtocol->SetMap(DevicePath, Name))) {
    CmdLibPrint(STR_MAP_NOT_MAPPABLE, kMap, Target);
    Result = SHELL_DEVICE_ERROR;
  }
  if (Result == SHELL_SUCCESS) {
    Result = ListMappings(FALSE, FALSE, FALSE, nullptr, Sfo, Name, TRUE);
  }
  PoolFree(Name);
  return Result;
}

SHELL_STATUS RunMap(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  BOOLEAN Verbose = ShellLibArgFlag(Package, u"-v");
  BOOLEAN Sfo = ShellLibArgFlag(Package, u"-sfo");
  // -c, -f and -t change no names, but they share this way with -r and -u and so also get the
  // media probe.
  BOOLEAN Changes = ShellLibArgFlag(Package, u"-r") || ShellLibArgFlag(Package, u"-c") ||
                    ShellLibArgFlag(Package, u"-f") || ShellLibArgFlag(Package, u"-u") ||
                    ShellLibArgFlag(Package, u"-t");
  if (ShellLibArgFlag(Package, u"-d")) {
    if (Changes || Verbose) {
      CmdLibPrint(STR_GEN_PARAM_CON, kMap);
      return SHELL_INVALID_PARAMETER;
    }
    const CHAR16 *Name = ShellLibArgValue(Package, u"-d");
    if (Name == nullptr) {
      CmdLibPrint(STR_GEN_TOO_FEW, kMap);
      return SHELL_INVALID_PARAMETER;
    }
    return DeleteMapping(Name);
  }
  if (Changes) {
    // The probe must come before the mappings are rebuilt or listed, so that drivers have noticed
    // a swapped medium by then.
    ProbeMedia();
    if (ShellLibArgFlag(Package, u"-r")) {
      EFI_STATUS Status = CmdLibCreateInitialMappings();
      if (EFI_ERROR(Status)) {
        CmdLibPrint(STR_GEN_ERR_UK, kMap, Status);
        return SHELL_UNSUPPORTED;
      }
    }
    // When both are given, -r has already rebuilt the names, and -u then adds names just for file
    // systems that still have none.
    if (ShellLibArgFlag(Package, u"-u")) {
      EFI_STATUS Status = MapNewFileSystems();
      if (EFI_ERROR(Status)) {
        CmdLibPrint(STR_GEN_ERR_UK, kMap, Status);
        return SHELL_UNSUPPORTED;
      }
    }
    return ListAfterChanges(Package, Verbose, Sfo);
  }
  const CHAR16 *Name = ShellLibArgPositional(Package, 1);
  const CHAR16 *Target = ShellLibArgPositional(Package, 2);
  if (Name == nullptr) {
    return ListMappings(Verbose, TRUE, TRUE, nullptr, Sfo, nullptr, TRUE);
  }
  if (Target == nullptr) {
    // Both kind flags are FALSE because the name alone selects the device.
    return ListMappings(FALSE, FALSE, FALSE, nullptr, Sfo, Name, TRUE);
  }
  return AssignMapping(Name, Target, Sfo);
}

}  // namespace

extern "C" {

EFI_STATUS RemoveDeviceMapping(const CHAR16 *Name, EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = DevicePathOfHandle(Handle);
  if (DevicePath == nullptr) {
    return EFI_NOT_FOUND;
  }
  const CHAR16 *MapList = BoundShellProtocol->GetMapFromDevicePath(&DevicePath);
  CHAR16 *Found = nullptr;
  // Pattern is TRUE, so Name may hold wildcards. Found is filled only on a match, so this early
  // return has nothing to free.
  if (MapList == nullptr || !SearchMapList(MapList, Name, &Found, TRUE, FALSE)) {
    return EFI_NOT_FOUND;
  }
  // SetMap with no device path deletes the mapping. It gets the full name that matched, since Name
  // may be a pattern: "fs*" would arrive here as "FS1:".
  EFI_STATUS Status = BoundShellProtocol->SetMap(nullptr, Found);
  PoolFree(Found);
  return Status;
}

}  // extern "C"

// At most a name and what it is to stand for.
constinit const SHELL_COMMAND_DESCRIPTION gShellMapCommand = {
    kMap, mMapOptions, 0, 2, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel2Strings, RunMap};
