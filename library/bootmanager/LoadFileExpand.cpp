// Images offered by load-file drivers: a plain image comes straight from the load file, a disk
// image is downloaded into reserved pages that the driver registers as a RAM disk, whose
// default boot file is then the candidate.
#include "Protocol/BlockIo.h"
#include "Protocol/LoadFile.h"
#include "Protocol/RamDisk.h"
#include "library/bootmanager/BootPathInternal.h"
#include "library/debug/DebugLib.h"
#include "library/dxe/DxeLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

namespace {

// Turns a load-file handle into the device path of a boot candidate. ExpandLoadFile asks the
// driver what it offers, downloads a disk image when there is one, looks up the RAM disk made from
// it and expands that disk's path. GetRamDiskDevicePath and DestroyRamDisk work from a device path
// alone, so a disk can be taken down later without a record of the allocation: its node carries
// the address range. The page size is the fixed UEFI one of 4 KiB.
constexpr UINTN kPageSize = 4096;

// Rounds up, dividing first so that sizes near the 64-bit limit do not overflow: 8192 bytes give 2
// pages, 8193 give 3.
UINTN PagesFor(UINT64 Bytes) { return (UINTN)(Bytes / kPageSize + (Bytes % kPageSize != 0 ? 1 : 0)); }

// The node after the load-file handle's part of Path; NULL when no load-file handle leads there.
const EFI_DEVICE_PATH_PROTOCOL *NodeAfterLoadFile(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  // LocateDevicePath moves this local pointer past the matched part; the caller's path is not
  // altered.
  auto *Remaining = (EFI_DEVICE_PATH_PROTOCOL *)Path;
  EFI_HANDLE Handle = nullptr;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiLoadFileProtocolGuid, &Remaining, &Handle))) {
    return nullptr;
  }
  return Remaining;
}

// The block-I/O handle of the RAM disk the load-file driver registered under LoadFileHandle.
EFI_HANDLE RamDiskUnder(EFI_HANDLE LoadFileHandle) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_HANDLE Found = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, &Handles))) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Count && Found == nullptr; Index++) {
    const EFI_DEVICE_PATH_PROTOCOL *Next = NodeAfterHandlePath(DevicePathOfHandle(Handles[Index]), LoadFileHandle);
    // Other block devices are passed over unless a RAM disk node directly follows the load-file
    // handle's path.
    if (Next != nullptr && IsNode(Next, MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP)) {
      Found = Handles[Index];
    }
  }
  gBS->FreePool(Handles);
  return Found;
}

}  // namespace

extern "C" {

EFI_DEVICE_PATH_PROTOCOL *GetRamDiskDevicePath(const EFI_DEVICE_PATH_PROTOCOL *FullPath) {
  if (FullPath == nullptr) {
    return nullptr;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Node = NodeAfterLoadFile(FullPath);
  if (Node == nullptr || !IsNode(Node, MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP)) {
    return nullptr;
  }
  // Ending at the node after the RAM disk node keeps that node and drops any partition or file
  // nodes behind it.
  return DevicePathBefore(FullPath, DevicePathNodeNext(Node));
}

VOID DestroyRamDisk(const EFI_DEVICE_PATH_PROTOCOL *RamDiskDevicePath) {
  ASSERT_NOT_NULL(RamDiskDevicePath);
  const EFI_DEVICE_PATH_PROTOCOL *Node = NodeAfterLoadFile(RamDiskDevicePath);
  ASSERT(Node != nullptr && IsNode(Node, MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP));
  if (Node == nullptr || DevicePathNodeSize(Node) < sizeof(RAM_DISK_DEVICE_PATH_NODE)) {
    return;
  }
  const auto *RamDiskNode = (const RAM_DISK_DEVICE_PATH_NODE *)Node;
  // Read before Unregister, because ExpandLoadFile passes the RAM disk handle's own path, which
  // may not outlive the registration.
  UINT64 Start = UnalignedRead64(RamDiskNode->StartingAddr);
  UINT64 End = UnalignedRead64(RamDiskNode->EndingAddr);
  auto *RamDisk = (EFI_RAM_DISK_PROTOCOL *)LocateProtocolOrNull(&gEfiRamDiskProtocolGuid);
  ASSERT_NOT_NULL(RamDisk);
  if (RamDisk == nullptr) {
    return;
  }
  EFI_STATUS Status = RamDisk->Unregister((EFI_DEVICE_PATH_PROTOCOL *)RamDiskDevicePath);
  ASSERT_EFI_ERROR(Status);
  // The end address is inclusive: 0x100000 to 0x101FFF is 0x2000 bytes, so 2 pages.
  PagesFree((VOID *)(UINTN)Start, PagesFor(End - Start + 1));
}

EFI_DEVICE_PATH_PROTOCOL *ExpandLoadFile(EFI_HANDLE LoadFileHandle, const EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  EFI_LOAD_FILE_PROTOCOL *LoadFile = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(LoadFileHandle, &gEfiLoadFileProtocolGuid, (VOID **)&LoadFile);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    return nullptr;
  }
  // A query without a buffer: EFI_BUFFER_TOO_SMALL means a plain image, for which the handle's own
  // path is enough, and EFI_WARN_FILE_SYSTEM with a size means a disk image.
  UINTN Size = 0;
  Status = LoadFile->LoadFile(LoadFile, (EFI_DEVICE_PATH_PROTOCOL *)FilePath, TRUE, &Size, nullptr);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    return DevicePathDuplicate(DevicePathOfHandle(LoadFileHandle));
  }
  if (Status != EFI_WARN_FILE_SYSTEM || Size == 0) {
    return nullptr;
  }
  EFI_PHYSICAL_ADDRESS Pages = 0;
  UINTN PageCount = PagesFor(Size);
  // Reserved memory is kept out of the operating system's general use, so the disk contents are
  // not overwritten after the hand-over.
  if (EFI_ERROR(gBS->AllocatePages(AllocateAnyPages, EfiReservedMemoryType, PageCount, &Pages))) {
    return nullptr;
  }
  Status = LoadFile->LoadFile(LoadFile, (EFI_DEVICE_PATH_PROTOCOL *)FilePath, TRUE, &Size, (VOID *)(UINTN)Pages);
  if (EFI_ERROR(Status)) {
    gBS->FreePages(Pages, PageCount);
    return nullptr;
  }
  EFI_HANDLE RamDiskHandle = RamDiskUnder(LoadFileHandle);
  if (RamDiskHandle == nullptr) {
    // No RAM disk holds the download: nothing else will free its pages.
    gBS->FreePages(Pages, PageCount);
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *RamDiskPath = DevicePathOfHandle(RamDiskHandle);
  EFI_DEVICE_PATH_PROTOCOL *Result = ExpandMediaDevicePath(RamDiskPath, nullptr);
  // The disk yields no candidate, so it is unregistered and its pages freed; the caller gets no
  // path to do that with.
  if (Result == nullptr) {
    DestroyRamDisk(RamDiskPath);
  }
  return Result;
}

}  // extern "C"
