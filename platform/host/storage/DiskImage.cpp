// AddDiskImage: block I/O and disk I/O over an image file; the partition driver makes a child
// handle per partition over its disk I/O.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Protocol/BlockIo.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/storage/Storage.h"
#include "platform/host/text/DevicePathBytes.h"
#include "platform/host/text/DevicePathText.h"

namespace kapuhost {

namespace {

// The opened image behind a disk. Fd stays -1 until an open succeeds, and DiskImagesShutdown
// closes it explicitly and puts -1 back, because the struct has no destructor to do so.
struct DiskImageFile {
  int Fd = -1;
  std::string Path;
};

// One disk image's block device.
struct BlockDevice {
  // The protocol structs live inside the device and their addresses are installed on the handle. A
  // BlockDevice must therefore stay at one address for as long as it is installed.
  EFI_BLOCK_IO_PROTOCOL BlockIo;
  EFI_BLOCK_IO_MEDIA Media;
  EFI_DISK_IO_PROTOCOL DiskIo;
  std::shared_ptr<DiskImageFile> Image;
  dp::Bytes DevicePath;
  bool OwnsPath = true;  // false when the handle and its path belong to the bus devices
  EFI_HANDLE Handle = nullptr;
};

// Holding pointers keeps each BlockDevice in place when the vector grows; BlockIo.Media and the
// installed interfaces point into it.
std::vector<std::unique_ptr<BlockDevice>> mDevices;
// Index of the next disk that gets a default place. Disks with a device path text of their own do
// not use one up.
unsigned mDiskCount = 0;

// Finds the device by comparing addresses, so an unknown pointer gives nullptr and is not
// dereferenced.
BlockDevice *FromBlockIo(EFI_BLOCK_IO_PROTOCOL *This) {
  for (auto &D : mDevices) {
    if (&D->BlockIo == This) return D.get();
  }
  return nullptr;
}
BlockDevice *FromDiskIo(EFI_DISK_IO_PROTOCOL *This) {
  for (auto &D : mDevices) {
    if (&D->DiskIo == This) return D.get();
  }
  return nullptr;
}

// LastBlock is inclusive, hence the + 1: a LastBlock of 2047 with 512-byte blocks gives 1048576
// bytes.
uint64_t DeviceBytes(const BlockDevice &D) { return (D.Media.LastBlock + 1) * D.Media.BlockSize; }

// Offset and Size are in bytes and must have passed CheckBlocks or CheckBytes, as no range is
// tested here. A Size of 0 succeeds without touching the file.
EFI_STATUS Transfer(BlockDevice &D, bool Write, uint64_t Offset, UINTN Size, VOID *Buffer) {
  uint8_t *Bytes = static_cast<uint8_t *>(Buffer);
  UINTN Done = 0;
  while (Done < Size) {
    off_t At = off_t(Offset + Done);
    // One call may move fewer bytes than asked, so the loop goes on from Done: after 300 of 512
    // bytes it asks for 212 at Offset + 300. A count of 0, such as a read at the end of the file,
    // has to end the loop or it would spin forever.
    ssize_t Count =
        Write ? pwrite(D.Image->Fd, Bytes + Done, Size - Done, At) : pread(D.Image->Fd, Bytes + Done, Size - Done, At);
    // A write cut short (a full file system, the file size limit) keeps the part that fitted.
    if (Count <= 0) return EFI_DEVICE_ERROR;
    Done += UINTN(Count);
  }
  return EFI_SUCCESS;
}

// The order of the tests decides which status a caller sees: a stale media id is reported before a
// bad buffer. A null Buffer is refused even when BufferSize is 0, unlike in CheckBytes.
EFI_STATUS CheckBlocks(BlockDevice *D, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer) {
  if (!D) return EFI_INVALID_PARAMETER;
  if (MediaId != D->Media.MediaId) return EFI_MEDIA_CHANGED;
  if (!Buffer) return EFI_INVALID_PARAMETER;
  if (BufferSize % D->Media.BlockSize) return EFI_BAD_BUFFER_SIZE;
  UINT64 Count = BufferSize / D->Media.BlockSize;
  // Compares with the blocks left instead of adding Lba and Count, which could wrap. With
  // LastBlock 2047 and Lba 2047 one block is left, so a Count of 2 is refused. The first test
  // keeps the subtraction from going below zero.
  if (Lba > D->Media.LastBlock || Count > D->Media.LastBlock + 1 - Lba) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockReset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  return FromBlockIo(This) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI BlockRead(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer) {
  BlockDevice *D = FromBlockIo(This);
  EFI_STATUS Status = CheckBlocks(D, MediaId, Lba, BufferSize, Buffer);
  if (EFI_ERROR(Status)) return Status;
  return Transfer(*D, false, Lba * D->Media.BlockSize, BufferSize, Buffer);
}

EFI_STATUS EFIAPI BlockWrite(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer) {
  BlockDevice *D = FromBlockIo(This);
  // Comes before CheckBlocks, so a read-only disk answers EFI_WRITE_PROTECTED whatever the other
  // arguments are. A null D falls through to CheckBlocks, which rejects it.
  if (D && D->Media.ReadOnly) return EFI_WRITE_PROTECTED;
  EFI_STATUS Status = CheckBlocks(D, MediaId, Lba, BufferSize, Buffer);
  if (EFI_ERROR(Status)) return Status;
  return Transfer(*D, true, Lba * D->Media.BlockSize, BufferSize, Buffer);
}

EFI_STATUS EFIAPI BlockFlush(EFI_BLOCK_IO_PROTOCOL *This) {
  BlockDevice *D = FromBlockIo(This);
  if (!D) return EFI_INVALID_PARAMETER;
  // BlockWrite and DiskWrite refuse read-only media, so there is nothing to sync.
  if (D->Media.ReadOnly) return EFI_SUCCESS;
  return fsync(D->Image->Fd) == 0 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

// The byte counterpart of CheckBlocks: no alignment is asked for, and a null Buffer is accepted
// for an empty transfer.
EFI_STATUS CheckBytes(BlockDevice *D, UINT32 MediaId, UINT64 Offset, UINTN BufferSize, VOID *Buffer) {
  if (!D) return EFI_INVALID_PARAMETER;
  if (MediaId != D->Media.MediaId) return EFI_MEDIA_CHANGED;
  if (BufferSize && !Buffer) return EFI_INVALID_PARAMETER;
  // An Offset equal to the device size passes only with a BufferSize of 0. On 1048576 bytes,
  // Offset 1048574 leaves 2, so a request for 3 is refused.
  if (Offset > DeviceBytes(*D) || BufferSize > DeviceBytes(*D) - Offset) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DiskRead(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN BufferSize, VOID *Buffer) {
  BlockDevice *D = FromDiskIo(This);
  EFI_STATUS Status = CheckBytes(D, MediaId, Offset, BufferSize, Buffer);
  return EFI_ERROR(Status) ? Status : Transfer(*D, false, Offset, BufferSize, Buffer);
}

EFI_STATUS EFIAPI DiskWrite(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN BufferSize, VOID *Buffer) {
  BlockDevice *D = FromDiskIo(This);
  if (D && D->Media.ReadOnly) return EFI_WRITE_PROTECTED;
  EFI_STATUS Status = CheckBytes(D, MediaId, Offset, BufferSize, Buffer);
  return EFI_ERROR(Status) ? Status : Transfer(*D, true, Offset, BufferSize, Buffer);
}

// A block device on Handle (a new one when Handle is nullptr, with Path as its device path).
BlockDevice *NewDevice(std::shared_ptr<DiskImageFile> Image, const DiskOptions &Options, uint64_t Blocks,
                       dp::Bytes Path, EFI_HANDLE Handle) {
  auto D = std::make_unique<BlockDevice>();
  D->Media = {};
  D->Media.MediaId = 1;
  D->Media.RemovableMedia = Options.Removable ? TRUE : FALSE;
  D->Media.MediaPresent = TRUE;
  D->Media.LogicalPartition = FALSE;
  D->Media.ReadOnly = Options.ReadOnly ? TRUE : FALSE;
  D->Media.BlockSize = 512;
  D->Media.IoAlign = 0;
  // Blocks must be at least 1 or this wraps; AddDiskImage ensures it by refusing images below 512
  // bytes.
  D->Media.LastBlock = Blocks - 1;
  D->Media.LogicalBlocksPerPhysicalBlock = 1;
  D->BlockIo = {EFI_BLOCK_IO_PROTOCOL_REVISION3, &D->Media, BlockReset, BlockRead, BlockWrite, BlockFlush};
  D->DiskIo = {EFI_DISK_IO_PROTOCOL_REVISION, DiskRead, DiskWrite};
  D->Image = std::move(Image);
  D->DevicePath = std::move(Path);
  EFI_STATUS Status;
  // A handle passed in already has its device path from the bus devices, so only the two I/O
  // protocols are added, and shutdown removes only those.
  if (Handle) {
    D->Handle = Handle;
    D->OwnsPath = false;
    Status =
        devices::Install(&D->Handle, {{&gEfiBlockIoProtocolGuid, &D->BlockIo}, {&gEfiDiskIoProtocolGuid, &D->DiskIo}});
  } else {
    // Installs a pointer into D->DevicePath, so those bytes must not be changed or resized until
    // the path is uninstalled.
    Status = devices::Install(&D->Handle, {{&gEfiDevicePathProtocolGuid, D->DevicePath.data()},
                                           {&gEfiBlockIoProtocolGuid, &D->BlockIo},
                                           {&gEfiDiskIoProtocolGuid, &D->DiskIo}});
  }
  if (EFI_ERROR(Status)) return nullptr;
  mDevices.push_back(std::move(D));
  return mDevices.back().get();
}

// Where the n-th disk sits: the first four on the IDE controller of the machine, the rest on PCI
// slots of their own (as virtio disks would).
dp::Bytes DiskParentPath(unsigned Index) {
  // Index 2 gives Ata {1, 0}, the secondary master; index 4 is the first on a PCI slot of its own,
  // slot 4.
  if (Index < 4) {
    uint8_t Ata[4] = {uint8_t(Index / 2), uint8_t(Index % 2), 0, 0};  // primary/secondary, master/slave, LUN
    return dp::Path({dp::PciRoot(0), dp::Pci(0x1, 0x1), dp::Node(MESSAGING_DEVICE_PATH, 0x01, Ata, 4)});
  }
  return dp::Path({dp::PciRoot(0), dp::Pci(uint8_t(0x4 + Index - 4), 0x0)});
}

}  // namespace

EFI_HANDLE AddDiskImage(const std::string &ImagePath, const DiskOptions &Requested) {
  DiskOptions Options = Requested;
  auto Image = std::make_shared<DiskImageFile>();
  Image->Path = ImagePath;
  struct stat Mode;
  // Root may open any file for writing: a file nobody may write is read-only all the same.
  if (stat(ImagePath.c_str(), &Mode) == 0 && !(Mode.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) Options.ReadOnly = true;
  Image->Fd = Options.ReadOnly ? -1 : open(ImagePath.c_str(), O_RDWR | O_CLOEXEC);
  // Reached when read-only was wanted and also when the open for writing failed. Setting ReadOnly
  // in both cases makes the protocols refuse writes the descriptor could not carry out.
  if (Image->Fd < 0) {
    Image->Fd = open(ImagePath.c_str(), O_RDONLY | O_CLOEXEC);
    Options.ReadOnly = true;
  }
  struct stat Info;
  if (Image->Fd < 0 || fstat(Image->Fd, &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_size < 512) {
    devices::Note("cannot use disk image " + ImagePath);
    if (Image->Fd >= 0) close(Image->Fd);
    return nullptr;
  }
  uint64_t Blocks = uint64_t(Info.st_size) / 512;  // a trailing partial block is not part of the disk
  dp::Bytes DiskPath;
  EFI_HANDLE Placed = nullptr;
  if (Options.DevicePathText.empty()) {
    DiskPath = DiskParentPath(mDiskCount++);
  } else {
    // Text that cannot be parsed gives an empty path; PlaceDevice is then skipped and Error still
    // holds the parse message for the note.
    DiskPath = TextToDevicePath(Options.DevicePathText);
    std::string Error = "not a device path: " + Utf16ToUtf8(Options.DevicePathText);
    if (!DiskPath.empty()) Placed = PlaceDevice(DiskPath, Error);
    if (!Placed) {
      devices::Note("cannot place the disk image " + ImagePath + ": " + Error);
      close(Image->Fd);
      return nullptr;
    }
  }
  BlockDevice *Disk = NewDevice(Image, Options, Blocks, DiskPath, Placed);
  if (!Disk) return nullptr;
  // Only a disk with a handle of its own is adopted here; DiskImagesShutdown releases it again
  // with PlatformBusRelease.
  if (!Placed) PlatformBusAdopt(Disk->Handle, nullptr);
  // Has to follow NewDevice, since the partition driver works over the disk I/O installed there.
  PartitionDriverStart(Disk->Handle);
  return Disk->Handle;
}

// Takes things down in order of use: partitions, then the disks' protocols, then the descriptors,
// and last the memory the protocols lived in.
void DiskImagesShutdown() {
  // The partitions go with the partition driver's stop, each disk's before the disk itself (a
  // driver's disk too: its children are the partition driver's).
  if (devices::Boot() && PartitionDriverHandle()) {
    for (EFI_HANDLE Disk : PartitionedDisks()) {
      devices::Boot()->DisconnectController(Disk, PartitionDriverHandle(), nullptr);
    }
  }
  for (auto It = mDevices.rbegin(); It != mDevices.rend(); ++It) {
    BlockDevice &D = **It;
    if (!D.OwnsPath) {
      devices::Uninstall(D.Handle, {{&gEfiBlockIoProtocolGuid, &D.BlockIo}, {&gEfiDiskIoProtocolGuid, &D.DiskIo}});
    } else {
      PlatformBusRelease(D.Handle, nullptr);
      devices::Uninstall(D.Handle, {{&gEfiDevicePathProtocolGuid, D.DevicePath.data()},
                                    {&gEfiBlockIoProtocolGuid, &D.BlockIo},
                                    {&gEfiDiskIoProtocolGuid, &D.DiskIo}});
    }
  }
  // Runs only after the loop above has uninstalled the protocols, so that no call through them
  // meets a closed descriptor.
  for (auto &D : mDevices) {
    if (D->Image && D->Image->Fd >= 0) {
      close(D->Image->Fd);
      D->Image->Fd = -1;
    }
  }
  mDevices.clear();
  // Default places start over, so the next disk added is the primary master again.
  mDiskCount = 0;
  PartitionDriverShutdown();
}

// Disks go before the bus devices because a placed disk sits on one of their handles; the platform
// bus goes last.
void StorageShutdown() {
  DiskImagesShutdown();
  FolderVolumesShutdown();
  BusDevicesShutdown();
  PlatformBusShutdown();
}

}  // namespace kapuhost
