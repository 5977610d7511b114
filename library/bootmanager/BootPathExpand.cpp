// A boot option's device path turned into the full paths an image can be read from, one at a
// time: whole devices, short-form partitions (with the "HDDP" cache), bare file names, URIs,
// USB short forms, firmware files and load-file devices.
#include "Protocol/BlockIo.h"
#include "Protocol/FirmwareVolume2.h"
#include "Protocol/LoadFile.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/SimpleFileSystem.h"
#include "Protocol/UsbIo.h"
#include "library/bootmanager/BootPathInternal.h"
#include "library/debug/DebugLib.h"
#include "library/dxe/DxeLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

namespace {

// The handle LocateDevicePath finds for Protocol along Path, with what remains; NULL when none.
EFI_HANDLE LocateAlong(const EFI_GUID *Protocol, const EFI_DEVICE_PATH_PROTOCOL *Path,
                       EFI_DEVICE_PATH_PROTOCOL **Remaining = nullptr) {
  // LocateDevicePath moves the pointer it is given, so a local copy walks and the caller's path
  // pointer stays where it was.
  auto *Walk = (EFI_DEVICE_PATH_PROTOCOL *)Path;
  EFI_HANDLE Handle = nullptr;
  if (EFI_ERROR(gBS->LocateDevicePath(Protocol, &Walk, &Handle))) {
    return nullptr;
  }
  // Remaining is written only when a handle was found; callers have to test the handle before they
  // look at it.
  if (Remaining != nullptr) {
    *Remaining = Walk;
  }
  return Handle;
}

// Holds a handle buffer for one scope, so the early returns in the loops below still free it. It
// is a snapshot: a handle made after the list is built is not in it, which is why callers connect
// devices first. Copying is deleted because two lists would free the same buffer.
struct HANDLE_LIST {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  explicit HANDLE_LIST(const EFI_GUID *Protocol) {
    // On failure both fields are put back to empty, so a loop over the list runs zero times and
    // the destructor frees nothing.
    if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, Protocol, nullptr, &Count, &Handles))) {
      Handles = nullptr;
      Count = 0;
    }
  }
  ~HANDLE_LIST() {
    if (Handles != nullptr) gBS->FreePool(Handles);
  }
  HANDLE_LIST(const HANDLE_LIST &) = delete;
  HANDLE_LIST &operator=(const HANDLE_LIST &) = delete;
};

// The path of a handle followed by the nodes of Tail.
EFI_DEVICE_PATH_PROTOCOL *HandlePathThen(EFI_HANDLE Handle, const EFI_DEVICE_PATH_PROTOCOL *Tail) {
  // The result is a new path the caller has to free or hand on. A handle without a device path
  // gives NULL, which CandidateOffer passes over.
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathOfHandle(Handle);
  return Path == nullptr ? nullptr : DevicePathAppend(Path, Tail);
}

EFI_BLOCK_IO_PROTOCOL *BlockIoOf(EFI_HANDLE Handle) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  return EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo)) ? nullptr : BlockIo;
}

// TRUE only when Path ends exactly on a device. The file system lookup decides first: for a volume
// path followed by a file node it finds the volume with the file node left over, so the answer is
// FALSE and block I/O is not asked. A bare disk such as PciRoot/Pci/Sata has no file system of its
// own, but its block device leaves nothing over, so it is TRUE.
BOOLEAN WholeDevice(const EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = nullptr;
  if (LocateAlong(&gEfiSimpleFileSystemProtocolGuid, FilePath, &Remaining) != nullptr) {
    return IsDevicePathEnd(Remaining);
  }
  return LocateAlong(&gEfiBlockIoProtocolGuid, FilePath, &Remaining) != nullptr && IsDevicePathEnd(Remaining);
}

// FilePath starts with the partition node and Rest is whatever follows it. A matching partition's
// full path is joined with Rest and expanded again: with a file name in Rest the joined path comes
// back as a copy, with only the end node in Rest it is a whole device and yields the default boot
// file.
EFI_DEVICE_PATH_PROTOCOL *ExpandPartition(const EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  const EFI_DEVICE_PATH_PROTOCOL *Rest = DevicePathNodeNext(FilePath);
  EFI_DEVICE_PATH_PROTOCOL *Cache = PartitionCacheRead();
  // The cached partitions first, without connecting everything.
  auto *Walk = Cache;
  UINTN Size = 0;
  // First tells whether the hit is already at the front of the cache; in that case the variable
  // need not be written again.
  for (BOOLEAN First = TRUE; Walk != nullptr; First = FALSE) {
    EFI_DEVICE_PATH_PROTOCOL *Instance = DevicePathNextInstance(&Walk, &Size);
    if (Instance == nullptr) {
      break;
    }
    EFI_DEVICE_PATH_PROTOCOL *Result = nullptr;
    // The node is compared before anything is connected, so only a device that could be the right
    // one is started. A cached partition that is gone fails to connect and the next instance is
    // tried.
    if (MatchPartitionNode(Instance, FilePath) && !EFI_ERROR(ConnectByDevicePath(Instance, nullptr))) {
      EFI_DEVICE_PATH_PROTOCOL *Candidate = DevicePathAppend(Instance, Rest);
      Result = Candidate == nullptr ? nullptr : ExpandBootDevicePath(Candidate, nullptr);
      FreeIfSet(Candidate);
    }
    if (Result != nullptr) {
      // With a cache of Stale, Partition the hit is the second instance, and the cache is written
      // back as Partition, Stale. Cache may point to another list after this call, so Walk must
      // not be used again; the return below sees to that.
      if (!First) {
        CachePartitionDevicePath(&Cache, Instance);
        PartitionCacheWrite(Cache);
      }
      PoolFree(Instance);
      FreeIfSet(Cache);
      return Result;
    }
    PoolFree(Instance);
  }

  // No cached partition led to a path. Connecting has to come before the handle list, or
  // partitions without a handle so far would be missed.
  ConnectAll();
  HANDLE_LIST BlockDevices(&gEfiBlockIoProtocolGuid);
  EFI_DEVICE_PATH_PROTOCOL *Result = nullptr;
  for (UINTN Index = 0; Index < BlockDevices.Count && Result == nullptr; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *BlockPath = DevicePathOfHandle(BlockDevices.Handles[Index]);
    if (BlockPath == nullptr || !MatchPartitionNode(BlockPath, FilePath)) {
      continue;
    }
    // A partition that matches but whose joined path does not expand leaves Result NULL, so the
    // search goes on with the next block device.
    EFI_DEVICE_PATH_PROTOCOL *Candidate = DevicePathAppend(BlockPath, Rest);
    Result = Candidate == nullptr ? nullptr : ExpandBootDevicePath(Candidate, nullptr);
    FreeIfSet(Candidate);
    // A partition enters the cache only after it has led to a full path.
    if (Result != nullptr) {
      CachePartitionDevicePath(&Cache, BlockPath);
      PartitionCacheWrite(Cache);
    }
  }
  FreeIfSet(Cache);
  return Result;
}

// The name is appended to each volume without a check that the file exists. A caller whose read
// fails passes the last path back as FullPath and gets the next volume's, which relies on the
// volumes being offered in the same order on each call.
EFI_DEVICE_PATH_PROTOCOL *ExpandFileName(const EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                         const EFI_DEVICE_PATH_PROTOCOL *FullPath) {
  ConnectAll();
  HANDLE_LIST Volumes(&gEfiSimpleFileSystemProtocolGuid);
  CANDIDATE_PICK Pick;
  CandidatePickInit(&Pick, FullPath);
  // Removable media first, then fixed disks, then volumes without block I/O.
  for (UINTN Pass = 0; Pass < 3; Pass++) {
    for (UINTN Index = 0; Index < Volumes.Count; Index++) {
      EFI_BLOCK_IO_PROTOCOL *BlockIo = BlockIoOf(Volumes.Handles[Index]);
      // Kind uses the pass numbers: 0 removable, 1 fixed, 2 no block I/O. If a fixed disk is
      // listed before a USB stick, pass 0 still offers the stick first and pass 1 the disk.
      UINTN Kind = BlockIo == nullptr ? 2 : BlockIo->Media->RemovableMedia ? 0 : 1;
      // Kind is tested first so that a path is built only in the volume's own pass and each volume
      // is offered once. CandidateOffer owns the path from here on.
      if (Kind == Pass && CandidateOffer(&Pick, HandlePathThen(Volumes.Handles[Index], FilePath))) {
        return Pick.Picked;
      }
    }
  }
  return nullptr;
}

EFI_DEVICE_PATH_PROTOCOL *ExpandUri(const EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                    const EFI_DEVICE_PATH_PROTOCOL *FullPath) {
  ConnectAll();
  HANDLE_LIST LoadFiles(&gEfiLoadFileProtocolGuid);
  CANDIDATE_PICK Pick;
  CandidatePickInit(&Pick, FullPath);
  // A load-file device can answer with a path that names a RAM disk, and a skipped one would
  // otherwise stay in memory. This has to follow CandidatePickInit, which clears the flag.
  Pick.DestroySkipped = TRUE;
  for (UINTN Index = 0; Index < LoadFiles.Count; Index++) {
    if (CandidateOffer(&Pick, ExpandLoadFile(LoadFiles.Handles[Index], FilePath))) {
      return Pick.Picked;
    }
  }
  return nullptr;
}

// The result points into Path itself, which lets ExpandUsb compare it with FilePath and cut the
// path there.
const EFI_DEVICE_PATH_PROTOCOL *FirstUsbShortFormNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !DevicePathNodeIsEndType(Node); Node = DevicePathNodeNext(Node)) {
    if (IsUsbShortFormNode(Node)) {
      return Node;
    }
  }
  return nullptr;
}

// The nodes before UsbNode limit the search to devices below that parent, and the nodes after it
// are put behind the real device's path. PciRoot/Pci(0x1D,0x0)/UsbClass(...) thus becomes
// PciRoot/Pci(0x1D,0x0)/USB(0x1,0x0), which is expanded again as a whole device.
EFI_DEVICE_PATH_PROTOCOL *ExpandUsb(const EFI_DEVICE_PATH_PROTOCOL *FilePath, const EFI_DEVICE_PATH_PROTOCOL *UsbNode,
                                    const EFI_DEVICE_PATH_PROTOCOL *FullPath) {
  // When the USB node comes first, Parent below is only an end node, and a path of that kind is a
  // prefix of every device path.
  if (UsbNode == FilePath) {
    ConnectUsbShortForm(FilePath);
  }
  EFI_DEVICE_PATH_PROTOCOL *Parent = DevicePathBefore(FilePath, UsbNode);
  if (Parent == nullptr) {
    return nullptr;
  }
  HANDLE_LIST UsbDevices(&gEfiUsbIoProtocolGuid);
  CANDIDATE_PICK Pick;
  CandidatePickInit(&Pick, FullPath);
  EFI_DEVICE_PATH_PROTOCOL *Result = nullptr;
  for (UINTN Index = 0; Index < UsbDevices.Count; Index++) {
    EFI_HANDLE Usb = UsbDevices.Handles[Index];
    // A handle without a device path drops out here, since DevicePathStartsWith answers FALSE for
    // NULL.
    if (!DevicePathStartsWith(DevicePathOfHandle(Usb), Parent) || !UsbDeviceMatchesNode(Usb, UsbNode)) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Candidate = HandlePathThen(Usb, DevicePathNodeNext(UsbNode));
    // The inner call gets NULL, so each USB device adds just its first path. FullPath chooses
    // between devices, through Pick.
    EFI_DEVICE_PATH_PROTOCOL *Expanded = Candidate == nullptr ? nullptr : ExpandBootDevicePath(Candidate, nullptr);
    FreeIfSet(Candidate);
    if (CandidateOffer(&Pick, Expanded)) {
      // Leaves the loop instead of returning, because Parent still has to be freed.
      Result = Pick.Picked;
      break;
    }
  }
  PoolFree(Parent);
  return Result;
}

// Kind is written only when the answer is TRUE.
BOOLEAN IsNetworkAddressNode(const EFI_DEVICE_PATH_PROTOCOL *Node, UINT8 *Kind) {
  if (DevicePathType(Node) != MESSAGING_DEVICE_PATH) return FALSE;
  UINT8 SubType = DevicePathSubType(Node);
  if (SubType != MSG_IPv4_DP && SubType != MSG_IPv6_DP && SubType != MSG_URI_DP) return FALSE;
  *Kind = SubType;
  return TRUE;
}

const EFI_DEVICE_PATH_PROTOCOL *SkipDns(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return IsNode(Node, MESSAGING_DEVICE_PATH, BM_MSG_DNS) ? DevicePathNodeNext(Node) : Node;
}

// The load-file device's path against an option's, node by node: differing address nodes of
// the same kind (IPv4, IPv6, URI, after a DNS node on either side) still match.
BOOLEAN LoadFilePathMatches(const EFI_DEVICE_PATH_PROTOCOL *Device, const EFI_DEVICE_PATH_PROTOCOL *Option) {
  while (!IsDevicePathEnd(Device) && !IsDevicePathEnd(Option)) {
    UINTN Size = DevicePathNodeSize(Device);
    // The sizes are compared first, so MemCompare does not read past the shorter node.
    if (Size == DevicePathNodeSize(Option) && MemCompare(Device, Option, Size) == 0) {
      Device = DevicePathNodeNext(Device);
      Option = DevicePathNodeNext(Option);
      continue;
    }
    const EFI_DEVICE_PATH_PROTOCOL *A = SkipDns(Device), *B = SkipDns(Option);
    UINT8 KindA = 0, KindB = 0;
    if (!IsNetworkAddressNode(A, &KindA) || !IsNetworkAddressNode(B, &KindB) || KindA != KindB) {
      return FALSE;
    }
    Device = DevicePathNodeNext(A);
    Option = DevicePathNodeNext(B);
  }
  // Both paths have to end together; a device path that is only the beginning of the option's does
  // not match.
  return IsDevicePathEnd(Device) && IsDevicePathEnd(Option);
}

// An exact device is tried first and gets just the end node as the rest of the path. Otherwise the
// first device that matches apart from its addresses is asked, and its answer stands even when it
// is NULL.
EFI_DEVICE_PATH_PROTOCOL *ExpandLoadFileDevice(const EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = nullptr;
  EFI_HANDLE Handle = LocateAlong(&gEfiLoadFileProtocolGuid, FilePath, &Remaining);
  if (Handle != nullptr && IsDevicePathEnd(Remaining)) {
    return ExpandLoadFile(Handle, Remaining);
  }
  HANDLE_LIST LoadFiles(&gEfiLoadFileProtocolGuid);
  for (UINTN Index = 0; Index < LoadFiles.Count; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathOfHandle(LoadFiles.Handles[Index]);
    if (Path != nullptr && LoadFilePathMatches(Path, FilePath)) {
      return ExpandLoadFile(LoadFiles.Handles[Index], FilePath);
    }
  }
  return nullptr;
}

// Accepts exactly two nodes before the end: a memory range, then a firmware file. The next node is
// looked at only after the first test has passed.
BOOLEAN IsMemoryMappedFvFile(const EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  if (!IsNode(FilePath, HARDWARE_DEVICE_PATH, HW_MEMMAP_DP)) return FALSE;
  const EFI_DEVICE_PATH_PROTOCOL *File = DevicePathNodeNext(FilePath);
  return IsNode(File, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP) && IsDevicePathEnd(DevicePathNodeNext(File));
}

// The firmware file of Node is in the volume on Handle.
BOOLEAN VolumeHoldsFile(EFI_HANDLE Handle, const EFI_DEVICE_PATH_PROTOCOL *FileNode) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
  const EFI_GUID *Name = FvFileNodeNameGuid(FileNode);
  if (Name == nullptr || EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&Fv))) {
    return FALSE;
  }
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  EFI_FV_FILETYPE Type;
  EFI_FV_FILE_ATTRIBUTES Attributes;
  UINT32 Authentication;
  // With no buffer given the volume hands out a copy of the whole file.
  EFI_STATUS Status = Fv->ReadFile(Fv, Name, &Buffer, &Size, &Type, &Attributes, &Authentication);
  // Only the status matters, so the copy is dropped at once.
  FreeIfSet(Buffer);
  return !EFI_ERROR(Status);
}

// AdjustFvFilePath calls this and is called back here, but with a path that starts at a volume's
// own handle. Its first lookup then finds that volume and returns a copy, so the two do not keep
// calling each other.
EFI_DEVICE_PATH_PROTOCOL *FvFileOn(EFI_HANDLE Volume, const EFI_DEVICE_PATH_PROTOCOL *FileNode) {
  if (Volume == nullptr || !VolumeHoldsFile(Volume, FileNode)) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathAppendNode(DevicePathOfHandle(Volume), FileNode);
  if (Path == nullptr) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *Result = AdjustFvFilePath(Path);
  PoolFree(Path);
  return Result;
}

}  // namespace

extern "C" {

// The result is a new path for the caller to free. For a memory-mapped path the address range is
// not compared with anything; only the file node is looked for, volume by volume.
EFI_DEVICE_PATH_PROTOCOL *AdjustFvFilePath(const EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  if (LocateAlong(&gEfiFirmwareVolume2ProtocolGuid, FilePath) != nullptr) {
    return DevicePathDuplicate(FilePath);
  }
  if (!IsNode(FilePath, HARDWARE_DEVICE_PATH, HW_MEMMAP_DP)) {
    return nullptr;
  }
  const EFI_DEVICE_PATH_PROTOCOL *FileNode = DevicePathNodeNext(FilePath);
  // The volume this image came from first, then every other one.
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  // Stays NULL when the running image has no loaded-image protocol, and then the loop below skips
  // no volume.
  EFI_HANDLE Own = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded))) {
    Own = Loaded->DeviceHandle;
    EFI_DEVICE_PATH_PROTOCOL *Result = FvFileOn(Own, FileNode);
    if (Result != nullptr) {
      return Result;
    }
  }
  HANDLE_LIST Volumes(&gEfiFirmwareVolume2ProtocolGuid);
  for (UINTN Index = 0; Index < Volumes.Count; Index++) {
    if (Volumes.Handles[Index] == Own) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Result = FvFileOn(Volumes.Handles[Index], FileNode);
    if (Result != nullptr) {
      return Result;
    }
  }
  return nullptr;
}

// A path that is itself a volume has one answer, so a second call with FullPath set returns NULL.
// For a disk, the volumes below it are offered in turn: Sata(...) with a volume at
// Sata(...)/HD(1,...) gives that volume's default boot file.
EFI_DEVICE_PATH_PROTOCOL *ExpandMediaDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                const EFI_DEVICE_PATH_PROTOCOL *FullPath) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = nullptr;
  EFI_HANDLE Volume = LocateAlong(&gEfiSimpleFileSystemProtocolGuid, DevicePath, &Remaining);
  if (Volume != nullptr && IsDevicePathEnd(Remaining)) {
    return FullPath == nullptr ? DefaultBootFileOn(Volume) : nullptr;
  }
  EFI_HANDLE Block = LocateAlong(&gEfiBlockIoProtocolGuid, DevicePath);
  ASSERT_NOT_NULL(Block);
  if (Block == nullptr) {
    return nullptr;
  }
  // Connects recursively, so that partitions and their file systems exist before the volumes are
  // listed further down.
  gBS->ConnectController(Block, nullptr, nullptr, TRUE);
  // Reading the first block lets the driver notice a changed medium.
  EFI_BLOCK_IO_PROTOCOL *BlockIo = BlockIoOf(Block);
  if (BlockIo != nullptr && BlockIo->Media->BlockSize != 0) {
    VOID *Sector = PoolAllocate(BlockIo->Media->BlockSize);
    if (Sector != nullptr) {
      // The status is ignored: the data is thrown away, and the volume search goes on even after a
      // failed read.
      BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, 0, BlockIo->Media->BlockSize, Sector);
      PoolFree(Sector);
    }
  }
  HANDLE_LIST Volumes(&gEfiSimpleFileSystemProtocolGuid);
  CANDIDATE_PICK Pick;
  CandidatePickInit(&Pick, FullPath);
  for (UINTN Index = 0; Index < Volumes.Count; Index++) {
    if (DevicePathStartsWith(DevicePathOfHandle(Volumes.Handles[Index]), DevicePath) &&
        CandidateOffer(&Pick, DefaultBootFileOn(Volumes.Handles[Index]))) {
      return Pick.Picked;
    }
  }
  return nullptr;
}

// Called first with FullPath NULL, then with the path it last returned, until it answers NULL. The
// caller frees each result. The checks run from whole devices through short forms to full paths,
// and the first that fits decides.
EFI_DEVICE_PATH_PROTOCOL *ExpandBootDevicePath(const EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                               const EFI_DEVICE_PATH_PROTOCOL *FullPath) {
  ASSERT_NOT_NULL(FilePath);
  if (FilePath == nullptr) {
    return nullptr;
  }
  if (WholeDevice(FilePath)) {
    return ExpandMediaDevicePath(FilePath, FullPath);
  }
  // The node tests look at the first node only, so a full path with a partition node further along
  // is not taken for a short form.
  if (IsNode(FilePath, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)) {
    return FullPath != nullptr ? nullptr : ExpandPartition(FilePath);
  }
  if (IsNode(FilePath, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP)) {
    return ExpandFileName(FilePath, FullPath);
  }
  if (IsNode(FilePath, MESSAGING_DEVICE_PATH, MSG_URI_DP)) {
    return ExpandUri(FilePath, FullPath);
  }
  const EFI_DEVICE_PATH_PROTOCOL *UsbNode = FirstUsbShortFormNode(FilePath);
  // A path that already leads through a USB I/O handle needs no search for the device and goes on
  // to the checks below.
  if (UsbNode != nullptr && LocateAlong(&gEfiUsbIoProtocolGuid, FilePath) == nullptr) {
    return ExpandUsb(FilePath, UsbNode, FullPath);
  }
  // The forms below have a single answer each, so there is nothing after the first.
  if (FullPath != nullptr) {
    return nullptr;
  }
  if (LocateAlong(&gEfiFirmwareVolume2ProtocolGuid, FilePath) != nullptr || IsMemoryMappedFvFile(FilePath)) {
    return AdjustFvFilePath(FilePath);
  }
  // A file on a present volume is already a full path. It is copied as it stands, without a look
  // at whether the file exists.
  if (LocateAlong(&gEfiSimpleFileSystemProtocolGuid, FilePath) != nullptr) {
    return DevicePathDuplicate(FilePath);
  }
  return ExpandLoadFileDevice(FilePath);
}

}  // extern "C"
