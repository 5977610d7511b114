// Pieces of boot path expansion: node tests, path prefixes and the pick of the next candidate.
#include "library/bootmanager/BootPathInternal.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

BOOLEAN IsNode(const EFI_DEVICE_PATH_PROTOCOL *Node, UINT8 Type, UINT8 SubType) {
  return DevicePathType(Node) == Type && DevicePathSubType(Node) == SubType;
}

VOID CandidatePickInit(CANDIDATE_PICK *Pick, const EFI_DEVICE_PATH_PROTOCOL *Previous) {
  Pick->Previous = Previous;
  // With no previous path the gate is open from the start, and the first candidate that is not
  // NULL is picked.
  Pick->PassedPrevious = Previous == nullptr;
  Pick->DestroySkipped = FALSE;
  Pick->Picked = nullptr;
}

// With Previous B and the offers A, B, C: A is freed, B opens the gate and is freed too, C is
// picked. If B no longer turns up, nothing is picked and the caller's run ends in NULL.
BOOLEAN CandidateOffer(CANDIDATE_PICK *Pick, EFI_DEVICE_PATH_PROTOCOL *Candidate) {
  if (Candidate == nullptr) {
    return FALSE;
  }
  if (Pick->PassedPrevious) {
    Pick->Picked = Candidate;
    return TRUE;
  }
  if (DevicePathEqual(Candidate, Pick->Previous)) {
    Pick->PassedPrevious = TRUE;
  }
  if (Pick->DestroySkipped) {
    EFI_DEVICE_PATH_PROTOCOL *RamDisk = GetRamDiskDevicePath(Candidate);
    if (RamDisk != nullptr) {
      DestroyRamDisk(RamDisk);
      PoolFree(RamDisk);
    }
  }
  PoolFree(Candidate);
  return FALSE;
}

EFI_DEVICE_PATH_PROTOCOL *DevicePathBefore(const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  // Node has to point into Path's own buffer. When it is Path itself, Size is 0 and the result is
  // a lone end node.
  UINTN Size = (UINTN)((const UINT8 *)Node - (const UINT8 *)Path);
  auto *Copy = (EFI_DEVICE_PATH_PROTOCOL *)PoolAllocate(Size + END_DEVICE_PATH_LENGTH);
  if (Copy != nullptr) {
    MemCopy(Copy, Path, Size);
    DevicePathNodeSetEnd((UINT8 *)Copy + Size);
  }
  return Copy;
}

BOOLEAN DevicePathStartsWith(const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *Prefix) {
  if (Path == nullptr || Prefix == nullptr) {
    return FALSE;
  }
  // Without the end nodes a plain byte comparison is enough: each node carries its length, so
  // equal bytes also mean equal node boundaries.
  UINTN PathSize = DevicePathSize(Path) - END_DEVICE_PATH_LENGTH;
  UINTN PrefixSize = DevicePathSize(Prefix) - END_DEVICE_PATH_LENGTH;
  return PrefixSize <= PathSize && MemCompare(Path, Prefix, PrefixSize) == 0;
}

EFI_DEVICE_PATH_PROTOCOL *DefaultBootFileOn(EFI_HANDLE Handle) {
  return BuildFileDevicePath(Handle, BM_DEFAULT_BOOT_FILE);
}

// The result points into Path and must not be freed. When both paths are equal it is Path's end
// node.
const EFI_DEVICE_PATH_PROTOCOL *NodeAfterHandlePath(const EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *HandlePath = DevicePathOfHandle(Handle);
  if (!DevicePathStartsWith(Path, HandlePath)) {
    return nullptr;
  }
  return (const EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)Path + DevicePathSize(HandlePath) - END_DEVICE_PATH_LENGTH);
}
