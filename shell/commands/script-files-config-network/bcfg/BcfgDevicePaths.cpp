// The device paths bcfg writes into options: of a file (whole, or from its hard-drive node on), of
// a controller handle and of a loaded driver image.
#include "BcfgStrings.h"
#include "Protocol/LoadedImage.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/script-files-config-network/bcfg/BcfgInternal.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/handle-parsing/HandleParsing.h"

namespace {

// A copy of the part of Path from its first hard-drive node on; NULL when it has none.
EFI_DEVICE_PATH_PROTOCOL *PartitionPart(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  // The walk stops at the first end node of either kind, so in a path of several instances only
  // the first instance is searched.
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; Node->Type != END_DEVICE_PATH_TYPE;) {
    if (Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_HARDDRIVE_DP) {
      // The copy runs from this node to the path's end. UEFI calls this a short-form path: the
      // boot manager matches the partition itself, so the option does not depend on where the disk
      // is attached.
      return DevicePathDuplicate(Node);
    }
    UINTN Length = Node->Length[0] | (Node->Length[1] << 8);
    // Each node must cover its own 4-byte header; a length of 0 would leave Node in place and the
    // loop would not end.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return nullptr;
    }
    Node = (const EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)Node + Length);
  }
  return nullptr;
}

UINTN CountRelated(EFI_HANDLE Handle, UINTN Mask) {
  UINTN Count = 0;
  EFI_HANDLE *Buffer = nullptr;
  if (EFI_ERROR(CollectRelatedHandles(nullptr, Handle, Mask, &Count, &Buffer))) {
    Count = 0;
  }
  FreeIfSet(Buffer);
  return Count;
}

}  // namespace

// On success the caller owns the copy in *Path and must free it; on failure *Path is NULL.
SHELL_STATUS BcfgFileDevicePath(const CHAR16 *FileName, BOOLEAN PartitionOnly, EFI_DEVICE_PATH_PROTOCOL **Path) {
  *Path = nullptr;
  EFI_SHELL_FILE_INFO *List = nullptr;
  if (EFI_ERROR(ShellLibOpenFilesByPattern(FileName, EFI_FILE_MODE_READ, &List)) || List == nullptr) {
    CmdLibPrint(STR_BCFG_FILE_OPEN, kBcfg, FileName);
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  const LIST_NODE *First = List->Link.ForwardLink;
  // The list is circular around the head List->Link. A first link equal to the head means no
  // match, and a first entry not followed by the head means two or more.
  if (First == &List->Link || First->ForwardLink != &List->Link) {
    CmdLibPrint(STR_BCFG_MANY_FILES, kBcfg, FileName);
    Result = SHELL_INVALID_PARAMETER;
  } else {
    const EFI_SHELL_FILE_INFO *Entry = BASE_CR(First, EFI_SHELL_FILE_INFO, Link);
    EFI_DEVICE_PATH_PROTOCOL *Whole = nullptr;
    // An entry can be listed although its own open failed, so its status is tested separately from
    // the pattern's.
    if (EFI_ERROR(Entry->Status)) {
      CmdLibPrint(STR_BCFG_FILE_DID_NOT_OPEN, kBcfg, FileName);
      Result = SHELL_INVALID_PARAMETER;
    } else if ((Whole = BoundShellProtocol->GetDevicePathFromFilePath(Entry->FullName)) == nullptr) {
      CmdLibPrint(STR_BCFG_NO_FILE_PATH, kBcfg, Entry->FullName);
      Result = SHELL_UNSUPPORTED;
    } else {
      *Path = PartitionOnly ? PartitionPart(Whole) : DevicePathDuplicate(Whole);
      if (*Path == nullptr) {
        Result = PartitionOnly ? SHELL_INVALID_PARAMETER : SHELL_OUT_OF_RESOURCES;
      }
      // *Path holds a separate copy by now, so the shell's path can go in both cases.
      FreeIfSet(Whole);
    }
  }
  // Entry lives in this list, so the close comes after its last use; the single exit covers each
  // result once the list exists.
  ShellLibCloseFilesByPattern(&List);
  return Result;
}

// *FilePath is written only on success, with a newly built path that the caller frees; on an error
// it keeps its earlier value.
EFI_STATUS LoadedImageFullPath(EFI_HANDLE ImageHandle, EFI_DEVICE_PATH_PROTOCOL **FilePath) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded, gImageHandle,
                                        nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_DEVICE_PATH_PROTOCOL *Device = nullptr;
  Status = gBS->OpenProtocol(Loaded->DeviceHandle, &gEfiDevicePathProtocolGuid, (VOID **)&Device, gImageHandle, nullptr,
                             EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (!EFI_ERROR(Status)) {
    EFI_DEVICE_PATH_PROTOCOL *Whole = DevicePathAppend(Device, Loaded->FilePath);
    if (Whole == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      *FilePath = Whole;
    }
    gBS->CloseProtocol(Loaded->DeviceHandle, &gEfiDevicePathProtocolGuid, gImageHandle, nullptr);
  }
  gBS->CloseProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, gImageHandle, nullptr);
  return Status;
}

// *Path receives the interface installed on the handle and not a copy, so the caller must not free
// or change it.
VOID BcfgHandleKind(EFI_HANDLE Handle, BOOLEAN *HasRelations, EFI_DEVICE_PATH_PROTOCOL **Path) {
  UINTN Children = 0;
  EFI_HANDLE *ChildBuffer = nullptr;
  if (EFI_ERROR(CollectChildControllers(Handle, &Children, &ChildBuffer))) {
    Children = 0;
  }
  FreeIfSet(ChildBuffer);
  *HasRelations = CountRelated(Handle, HANDLE_REL_MASK_DRIVERS) != 0 ||
                  CountRelated(Handle, HANDLE_REL_MASK_PARENTS) != 0 || Children != 0;
  *Path = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)Path))) {
    *Path = nullptr;
  }
}
