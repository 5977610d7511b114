// Consistent map names: a name made from where a storage device sits (its position in the sorted
// table of hardware-identity paths) and from what its device path says about the medium, so the
// same devices get the same names whatever order their handles were created in.
#include "Protocol/BlockIo.h"
#include "Protocol/SimpleFileSystem.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/sort/SortLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/maps/ConsistentInternal.h"

namespace {

struct MEDIA_PREFIX {
  UINT32 MediaType;
  const CHAR16 *Prefix;
};
constexpr MEDIA_PREFIX kMediaPrefixes[] = {
    {MEDIA_TYPE_UNKNOWN, u"F"}, {MEDIA_TYPE_FLOPPY, u"FP"}, {MEDIA_TYPE_HARDDISK, u"HD"}, {MEDIA_TYPE_CDROM, u"CD"}};

// ACPI devices that are not where storage hangs: keyboard, parallel port, serial port, floppy.
constexpr UINT16 kNonIdentityAcpiIds[] = {0x0301, 0x0401, 0x0501, 0x0604};

constexpr EFI_DEVICE_PATH_PROTOCOL kEndOfInstance = {
    END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, {END_DEVICE_PATH_LENGTH, 0}};

// The node after Node, or NULL at the end of the whole path or at a malformed node.
const EFI_DEVICE_PATH_PROTOCOL *NextNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (IsDevicePathEnd(Node) || DevicePathNodeSize(Node) < END_DEVICE_PATH_LENGTH) {
    return nullptr;
  }
  return DevicePathNodeNext(Node);
}

BOOLEAN IsWalkable(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node != nullptr && !IsDevicePathEnd(Node) && DevicePathNodeSize(Node) >= END_DEVICE_PATH_LENGTH;
}

// Appends one node to *Path through the device-path utilities, freeing the old path.
BOOLEAN AppendNode(EFI_DEVICE_PATH_PROTOCOL **Path, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  EFI_DEVICE_PATH_PROTOCOL *Longer = DevicePathUtilities()->AppendDeviceNode(*Path, Node);
  PoolFree(*Path);
  *Path = Longer;
  return Longer != nullptr;
}

BOOLEAN SamePathText(EFI_DEVICE_PATH_PROTOCOL *Left, EFI_DEVICE_PATH_PROTOCOL *Right) {
  return CompareDevicePathText(&Left, &Right) == 0;
}

BOOLEAN IsStorageHandle(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  return !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, &Interface)) ||
         !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, &Interface));
}

// Serialises every node of DevicePath into Item. An error leaves Item's text for the caller to free.
EFI_STATUS SerializePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, MAPPING_ITEM *Item) {
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; IsWalkable(Node); Node = NextNode(Node)) {
    const CONSIST_NODE_ROW *Row = ConsistRowOfNode(Node);
    if (Row == nullptr || DevicePathNodeSize(Node) < Row->MinimumLength) {
      continue;  // no values of its own
    }
    EFI_STATUS Status = Row->Serialize(Node, Item, DevicePath);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

const CHAR16 *PrefixOf(UINT32 MediaType) {
  for (const MEDIA_PREFIX &Row : kMediaPrefixes) {
    if (Row.MediaType == MediaType) {
      return Row.Prefix;
    }
  }
  return u"";
}

}  // namespace

extern "C" {

BOOLEAN IsHardwareIdentityNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (DevicePathType(Node) == HARDWARE_DEVICE_PATH) {
    return TRUE;
  }
  if (DevicePathType(Node) != ACPI_DEVICE_PATH) {
    return FALSE;
  }
  if (DevicePathNodeSize(Node) < 8) {
    return TRUE;  // no HID to look at
  }
  const UINT8 *Bytes = (const UINT8 *)Node;
  UINT16 Product = (UINT16)(Bytes[6] | (Bytes[7] << 8));
  for (UINT16 Excluded : kNonIdentityAcpiIds) {
    if (Product == Excluded) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_DEVICE_PATH_PROTOCOL *BuildHardwareIdentityPath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  ASSERT_TEXT(DevicePath != nullptr, "DevicePath != ((void *) 0)");
  if (DevicePath == nullptr) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = (EFI_DEVICE_PATH_PROTOCOL *)PoolAllocateZeroed(END_DEVICE_PATH_LENGTH);
  if (Path == nullptr) {
    return nullptr;
  }
  DevicePathNodeSetEnd(Path);
  // Every other node met so far (the count is never reset) leaves an end-of-instance node before
  // the next identity node, so controllers at different depths do not share a path.
  UINTN OtherNodes = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; IsWalkable(Node); Node = NextNode(Node)) {
    if (!IsHardwareIdentityNode(Node)) {
      OtherNodes++;
      continue;
    }
    for (UINTN Index = 0; Index < OtherNodes; Index++) {
      if (!AppendNode(&Path, &kEndOfInstance)) {
        return nullptr;
      }
    }
    if (!AppendNode(&Path, Node)) {
      return nullptr;
    }
  }
  return Path;
}

EFI_STATUS ConsistMappingBuildTable(EFI_DEVICE_PATH_PROTOCOL ***Table) {
  EFI_HANDLE *Handles = nullptr;
  UINTN HandleCount = 0;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiDevicePathProtocolGuid, nullptr, &HandleCount, &Handles);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    Handles = nullptr;  // the table is then empty
    HandleCount = 0;
  }
  EFI_DEVICE_PATH_PROTOCOL **Paths =
      (EFI_DEVICE_PATH_PROTOCOL **)PoolAllocateZeroed((HandleCount + 1) * sizeof(EFI_DEVICE_PATH_PROTOCOL *));
  if (Paths == nullptr) {
    if (Handles != nullptr) {
      gBS->FreePool(Handles);
    }
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Count = 0;
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = DevicePathOfHandle(Handles[Index]);
    if (DevicePath == nullptr) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Identity = BuildHardwareIdentityPath(DevicePath);
    if (Identity == nullptr) {
      continue;
    }
    BOOLEAN Known = !IsStorageHandle(Handles[Index]);
    for (UINTN Entry = 0; !Known && Entry < Count; Entry++) {
      Known = SamePathText(Paths[Entry], Identity);
    }
    if (Known) {
      PoolFree(Identity);
    } else {
      Paths[Count++] = Identity;
    }
  }
  QuickSortArray(Paths, Count, sizeof(Paths[0]), CompareDevicePathText);
  *Table = Paths;
  if (Handles != nullptr) {
    gBS->FreePool(Handles);
  }
  return EFI_SUCCESS;
}

CHAR16 *ConsistMappingMakeName(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_DEVICE_PATH_PROTOCOL **Table) {
  ASSERT_TEXT(DevicePath != nullptr, "DevicePath != ((void *) 0)");
  ASSERT_TEXT(Table != nullptr, "Table != ((void *) 0)");
  if (DevicePath == nullptr || Table == nullptr) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *Identity = BuildHardwareIdentityPath(DevicePath);
  if (Identity == nullptr) {
    return nullptr;
  }
  UINTN Index = 0;
  while (Table[Index] != nullptr && !SamePathText(Table[Index], Identity)) {
    Index++;
  }
  BOOLEAN Found = Table[Index] != nullptr;
  PoolFree(Identity);
  if (!Found) {
    return nullptr;
  }

  MAPPING_ITEM Item = {Index, MEDIA_TYPE_UNKNOWN, {nullptr, 0}, FALSE};
  EFI_STATUS Status = SerializePath(DevicePath, &Item);
  POOL_TEXT Name = {nullptr, 0};
  if (!EFI_ERROR(Status)) {
    Status = PoolTextAppend(&Name, u"%s%d%s:", PrefixOf(Item.MediaType), Item.HardwareIndex,
                            Item.IdentityText.Text != nullptr ? Item.IdentityText.Text : u"");
  }
  if (Item.IdentityText.Text != nullptr) {
    PoolFree(Item.IdentityText.Text);
  }
  return EFI_ERROR(Status) ? nullptr : Name.Text;
}

EFI_STATUS ConsistMappingFreeTable(EFI_DEVICE_PATH_PROTOCOL **Table) {
  ASSERT_TEXT(Table != nullptr, "Table != ((void *) 0)");
  if (Table == nullptr) {
    return EFI_SUCCESS;
  }
  for (UINTN Index = 0; Table[Index] != nullptr; Index++) {
    PoolFree(Table[Index]);
  }
  PoolFree(Table);
  return EFI_SUCCESS;
}

constinit const SHELL_CONSISTENT_NAMES gShellConsistentNames = {ConsistMappingBuildTable, ConsistMappingMakeName,
                                                                ConsistMappingFreeTable};

}  // extern "C"
