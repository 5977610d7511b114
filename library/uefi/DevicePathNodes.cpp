// Device-path node accessors: type, length, next node and the end node.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

namespace {

// Reports a null node but still returns it, because execution can carry on after an assertion;
// callers must test the result.
const EFI_DEVICE_PATH_PROTOCOL *CheckedNode(const VOID *Node) {
  ASSERT_NOT_NULL(Node);
  return (const EFI_DEVICE_PATH_PROTOCOL *)Node;
}

}  // namespace

extern "C" {

UINT8 DevicePathType(const VOID *Node) {
  const EFI_DEVICE_PATH_PROTOCOL *Header = CheckedNode(Node);
  // A null node reads as an end node, so a loop that runs until the end stops.
  return Header != nullptr ? Header->Type : (UINT8)END_DEVICE_PATH_TYPE;
}

UINT8 DevicePathSubType(const VOID *Node) {
  const EFI_DEVICE_PATH_PROTOCOL *Header = CheckedNode(Node);
  return Header != nullptr ? Header->SubType : (UINT8)END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

// True for the end of one instance as well as for the end of the whole path.
BOOLEAN DevicePathNodeIsEndType(const VOID *Node) { return DevicePathType(Node) == END_DEVICE_PATH_TYPE; }

BOOLEAN IsDevicePathEnd(const VOID *Node) {
  return DevicePathNodeIsEndType(Node) && DevicePathSubType(Node) == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

UINTN DevicePathNodeSize(const VOID *Node) {
  const EFI_DEVICE_PATH_PROTOCOL *Header = CheckedNode(Node);
  // Nodes are packed without padding, so the 16-bit length may lie at an odd address.
  return Header != nullptr ? UnalignedRead16(Header->Length) : 0;
}

EFI_DEVICE_PATH_PROTOCOL *DevicePathNodeNext(const VOID *Node) {
  if (CheckedNode(Node) == nullptr) {
    return nullptr;
  }
  // The length includes the header, so adding it to the node's address gives the next node. The
  // end type is not looked at here: callers test for the end before stepping on.
  return (EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)Node + DevicePathNodeSize(Node));
}

// The caller must own four writable bytes at Node.
VOID DevicePathNodeSetEnd(VOID *Node) {
  if (CheckedNode(Node) == nullptr) {
    return;
  }
  EFI_DEVICE_PATH_PROTOCOL *Header = (EFI_DEVICE_PATH_PROTOCOL *)Node;
  Header->Type = END_DEVICE_PATH_TYPE;
  Header->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  UnalignedWrite16(Header->Length, END_DEVICE_PATH_LENGTH);
}

EFI_GUID *FvFileNodeNameGuid(const VOID *FvDevicePathNode) {
  ASSERT_NOT_NULL(FvDevicePathNode);
  if (FvDevicePathNode == nullptr) {
    return nullptr;
  }
  const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *Node = (const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *)FvDevicePathNode;
  // Both must match, since subtype numbers are reused under other types.
  if (Node->Header.Type != MEDIA_DEVICE_PATH || Node->Header.SubType != MEDIA_PIWG_FW_FILE_DP) {
    return nullptr;
  }
  // Points into the node itself, so it is valid only as long as the node is.
  return (EFI_GUID *)&Node->FvFileName;
}

}  // extern "C"
