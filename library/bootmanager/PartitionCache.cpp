// The "HDDP" cache: block-device paths of partitions that matched short-form hard-drive paths,
// most recently used first, at most twelve.
#include "library/bootmanager/BootPathInternal.h"
#include "library/debug/DebugLib.h"
#include "library/dxe/DxeLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

namespace {

// Keeps a small stored list of full partition paths so that a short-form hard-drive path can be
// resolved without searching. The list is one multi-instance device path, newest first. Reading
// validates the stored bytes before they are walked as a path, updating works on the caller's list
// in memory, and writing stores it again.
constexpr EFI_GUID kHddpVendorGuid = {0xFAB7E9E1, 0x39DD, 0x4F2B, {0x84, 0x08, 0xE2, 0x0E, 0x90, 0x6C, 0xB6, 0xDE}};
constexpr UINTN kHddpMaxInstances = 12;

// Hard-drive node fields.
constexpr UINTN kPartitionNumberOffset = 4;
// The 16 signature bytes fill offsets 24 to 39; the last field, at 41, makes the node 42 bytes
// long.
constexpr UINTN kSignatureOffset = 24;
constexpr UINTN kMbrTypeOffset = 40;
constexpr UINTN kSignatureTypeOffset = 41;
constexpr UINTN kHardDriveNodeLength = 42;

const EFI_DEVICE_PATH_PROTOCOL *FirstHardDriveNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !DevicePathNodeIsEndType(Node); Node = DevicePathNodeNext(Node)) {
    if (IsNode(Node, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)) {
      return Node;
    }
  }
  return nullptr;
}

}  // namespace

BOOLEAN PartitionCacheWellFormed(const UINT8 *Bytes, UINTN Size) {
  // Also keeps the later Size - END_DEVICE_PATH_LENGTH from wrapping.
  if (Size < END_DEVICE_PATH_LENGTH) {
    return FALSE;
  }
  UINTN Offset = 0;
  for (;;) {
    if (Offset + END_DEVICE_PATH_LENGTH > Size) {
      return FALSE;
    }
    UINTN Length = UnalignedRead16(Bytes + Offset + 2);
    if (Length < END_DEVICE_PATH_LENGTH) {
      return FALSE;
    }
    if (Bytes[Offset] == END_DEVICE_PATH_TYPE && Bytes[Offset + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Length == END_DEVICE_PATH_LENGTH && Offset + Length <= Size;
    }
    // Any node before the end must leave 4 bytes for the end node. In 12 bytes a first node of 8
    // passes and one of 9 is refused. End-of-instance nodes pass here too, so several instances
    // are accepted.
    if (Offset + Length > Size - END_DEVICE_PATH_LENGTH) {
      return FALSE;
    }
    Offset += Length;
  }
}

// The caller owns the returned pool buffer. Null means there is no usable cache, whether absent or
// malformed.
EFI_DEVICE_PATH_PROTOCOL *PartitionCacheRead() {
  VOID *Value = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(VariableReadAlloc(u"HDDP", &kHddpVendorGuid, &Value, &Size))) {
    return nullptr;
  }
  if (PartitionCacheWellFormed((const UINT8 *)Value, Size)) {
    return (EFI_DEVICE_PATH_PROTOCOL *)Value;
  }
  PoolFree(Value);
  // A store that refuses the delete only costs the cache: the search scans the devices.
  EFI_STATUS Status = gRT->SetVariable((CHAR16 *)u"HDDP", &kHddpVendorGuid, 0, 0, nullptr);
  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_ERROR, "[Bds] The malformed HDDP cannot be deleted (%r); it is ignored\n", Status));
  }
  return nullptr;
}

VOID PartitionCacheWrite(const EFI_DEVICE_PATH_PROTOCOL *Cache) {
  SetVariableReportOnError(u"HDDP", &kHddpVendorGuid, BM_VARIABLE_NV_BS, DevicePathSize(Cache), Cache);
}

extern "C" {

// Compares partition number, both type bytes and signature with the first hard-drive node of the
// block-device path. Bytes 8 to 23 of the node are not compared.
BOOLEAN MatchPartitionNode(const EFI_DEVICE_PATH_PROTOCOL *BlockIoDevicePath,
                           const EFI_DEVICE_PATH_PROTOCOL *HardDriveNode) {
  const EFI_DEVICE_PATH_PROTOCOL *Node = FirstHardDriveNode(BlockIoDevicePath);
  // Both nodes must be full length before fields are read at fixed offsets.
  if (Node == nullptr || DevicePathNodeSize(Node) < kHardDriveNodeLength ||
      DevicePathNodeSize(HardDriveNode) < kHardDriveNodeLength) {
    return FALSE;
  }
  const auto *A = (const UINT8 *)Node;
  const auto *B = (const UINT8 *)HardDriveNode;
  return UnalignedRead32(A + kPartitionNumberOffset) == UnalignedRead32(B + kPartitionNumberOffset) &&
         A[kMbrTypeOffset] == B[kMbrTypeOffset] && A[kSignatureTypeOffset] == B[kSignatureTypeOffset] &&
         MemCompare(A + kSignatureOffset, B + kSignatureOffset, 16) == 0;
}

// Moves or adds the path to the front of the list and may replace *Cache, so callers must not keep
// the old pointer. Storing the result is a separate step.
VOID CachePartitionDevicePath(EFI_DEVICE_PATH_PROTOCOL **Cache, const EFI_DEVICE_PATH_PROTOCOL *BlockIoDevicePath) {
  EFI_DEVICE_PATH_PROTOCOL *Old = *Cache;
  // Dropping the earlier copy first keeps a path from appearing twice.
  if (Old != nullptr && DevicePathMatchInstance(Old, BlockIoDevicePath)) {
    EFI_DEVICE_PATH_PROTOCOL *Rest = DevicePathRemoveMatchingInstances(Old, BlockIoDevicePath);
    PoolFree(Old);
    Old = Rest;
  }
  EFI_DEVICE_PATH_PROTOCOL *New =
      Old == nullptr ? DevicePathDuplicate(BlockIoDevicePath) : DevicePathAppendInstance(BlockIoDevicePath, Old);
  // Old may already be the shortened list, the original having been freed, so *Cache must be set
  // even on failure.
  if (New == nullptr) {
    *Cache = Old;
    return;
  }
  FreeIfSet(Old);
  // Cut after the twelfth instance.
  auto *Node = (UINT8 *)New;
  UINTN Instances = 0;
  for (;;) {
    auto *Header = (EFI_DEVICE_PATH_PROTOCOL *)Node;
    if (DevicePathType(Header) == END_DEVICE_PATH_TYPE) {
      // Both kinds of end node close an instance. With twelve cached and one added, the twelfth
      // end node becomes the end of the whole path and the oldest instance falls off.
      if (++Instances == kHddpMaxInstances || DevicePathSubType(Header) == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
        DevicePathNodeSetEnd(Header);
        break;
      }
    }
    Node += DevicePathNodeSize(Header);
  }
  *Cache = New;
}

}  // extern "C"
