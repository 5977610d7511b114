// The partition driver's children: a partition of any disk (a disk image, a RAM disk, a driver's
// disk) as a block device of its own, its block I/O and disk I/O translated to the disk's disk
// I/O at the partition's first byte, with partition information and the disk's path plus a
// hard-drive node.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Protocol/BlockIo.h"
#include "Protocol/DevicePath.h"
#include "Protocol/PartitionInfo.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/storage/Storage.h"
#include "platform/host/text/DevicePathBytes.h"

namespace kapuhost {

namespace {

// Publishes a slice of a disk as a handle of its own and turns requests on that handle into disk
// I/O on the disk. PartitionChildAdd fills one record per partition, installs pointers into it as
// the handle's protocols and keeps it in mChildren. Each callback gets back from the protocol
// pointer to its record through Find, checks media and bounds, then adds FirstByte and forwards to
// the disk. PartitionChildRemove undoes this in reverse: unlink, uninstall, then free. The records
// must stay at a fixed address from install to uninstall, because the handle database holds
// pointers into them.
struct PartitionChild {
  EFI_BLOCK_IO_PROTOCOL BlockIo;
  EFI_BLOCK_IO_MEDIA Media;
  EFI_DISK_IO_PROTOCOL DiskIo;
  EFI_PARTITION_INFO_PROTOCOL Info;
  dp::Bytes DevicePath;
  EFI_HANDLE Handle = nullptr;
  EFI_HANDLE Disk = nullptr;
  EFI_BLOCK_IO_PROTOCOL *DiskBlockIo = nullptr;
  EFI_DISK_IO_PROTOCOL *DiskDiskIo = nullptr;
  uint64_t FirstByte = 0;
};

// Holding the records through unique_ptr keeps their addresses fixed when the vector grows or
// erases; storing them by value would leave the installed interfaces dangling.
std::vector<std::unique_ptr<PartitionChild>> mChildren;

// Searches for the record whose own BlockIo or DiskIo member lies at This, so a pointer that
// belongs to no live child yields null instead of being cast blindly. The member pointer lets one
// search serve both protocols.
template <typename Member, typename Interface>
PartitionChild *Find(Member PartitionChild::*Field, Interface *This) {
  for (auto &Child : mChildren) {
    if (&(Child.get()->*Field) == This) return Child.get();
  }
  return nullptr;
}

// LastBlock is the index of the last block, hence the plus one: LastBlock 32767 with 512-byte
// blocks gives 32768 * 512 = 16777216 bytes.
uint64_t Bytes(const PartitionChild &C) { return (C.Media.LastBlock + 1) * C.Media.BlockSize; }

// The disk's media as it is now: a changed medium invalidates the partition's MediaId.
EFI_STATUS CheckMedia(const PartitionChild &C, UINT32 MediaId) {
  // C.Media is a copy taken when the child was made, so two comparisons are needed: one catches a
  // caller with a stale id, the other a disk whose medium has changed since then. A changed id is
  // reported before an absent medium.
  if (MediaId != C.Media.MediaId || C.DiskBlockIo->Media->MediaId != C.Media.MediaId) return EFI_MEDIA_CHANGED;
  if (!C.DiskBlockIo->Media->MediaPresent) return EFI_NO_MEDIA;
  return EFI_SUCCESS;
}

// Block requests must be whole blocks inside the partition. The buffer is tested before the size,
// so a null buffer is refused even for zero bytes, while zero bytes with a buffer pass if Lba is
// in range.
EFI_STATUS CheckBlocks(const PartitionChild &C, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer) {
  if (EFI_STATUS Status = CheckMedia(C, MediaId); EFI_ERROR(Status)) return Status;
  if (!Buffer) return EFI_INVALID_PARAMETER;
  if (BufferSize % C.Media.BlockSize) return EFI_BAD_BUFFER_SIZE;
  const UINT64 Count = BufferSize / C.Media.BlockSize;
  // Compares against the blocks left rather than adding Lba and Count, which could wrap. With
  // LastBlock 99 and Lba 98 two blocks are left: Count 2 passes, 3 is refused. The first test
  // keeps the subtraction from going below zero.
  if (Lba > C.Media.LastBlock || Count > C.Media.LastBlock + 1 - Lba) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

// Byte requests need no alignment, and unlike CheckBlocks this accepts a null buffer when the size
// is zero.
EFI_STATUS CheckBytes(const PartitionChild &C, UINT32 MediaId, UINT64 Offset, UINTN BufferSize, VOID *Buffer) {
  if (EFI_STATUS Status = CheckMedia(C, MediaId); EFI_ERROR(Status)) return Status;
  if (BufferSize && !Buffer) return EFI_INVALID_PARAMETER;
  // An Offset equal to the partition's size passes only with a zero BufferSize, since nothing is
  // left to transfer there.
  if (Offset > Bytes(C) || BufferSize > Bytes(C) - Offset) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

// Forwards to the disk's own reset, so it affects the whole disk and not just this partition.
EFI_STATUS EFIAPI ChildReset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  PartitionChild *C = Find(&PartitionChild::BlockIo, This);
  return C ? C->DiskBlockIo->Reset(C->DiskBlockIo, ExtendedVerification) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI ChildReadBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                  VOID *Buffer) {
  PartitionChild *C = Find(&PartitionChild::BlockIo, This);
  if (!C) return EFI_INVALID_PARAMETER;
  if (EFI_STATUS Status = CheckBlocks(*C, MediaId, Lba, BufferSize, Buffer); EFI_ERROR(Status)) return Status;
  // Goes through the disk's byte-addressed I/O, so a single addition moves the request into place.
  // For a partition at block 2048 with 512-byte blocks, FirstByte is 1048576 and Lba 3 reads from
  // 1050112.
  return C->DiskDiskIo->ReadDisk(C->DiskDiskIo, MediaId, C->FirstByte + Lba * C->Media.BlockSize, BufferSize, Buffer);
}

EFI_STATUS EFIAPI ChildWriteBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                   VOID *Buffer) {
  PartitionChild *C = Find(&PartitionChild::BlockIo, This);
  if (!C) return EFI_INVALID_PARAMETER;
  // Tested ahead of the other arguments, so a read-only partition answers write-protected even
  // when the media id or range is wrong too.
  if (C->Media.ReadOnly) return EFI_WRITE_PROTECTED;
  if (EFI_STATUS Status = CheckBlocks(*C, MediaId, Lba, BufferSize, Buffer); EFI_ERROR(Status)) return Status;
  return C->DiskDiskIo->WriteDisk(C->DiskDiskIo, MediaId, C->FirstByte + Lba * C->Media.BlockSize, BufferSize, Buffer);
}

EFI_STATUS EFIAPI ChildFlush(EFI_BLOCK_IO_PROTOCOL *This) {
  PartitionChild *C = Find(&PartitionChild::BlockIo, This);
  return C ? C->DiskBlockIo->FlushBlocks(C->DiskBlockIo) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI ChildReadDisk(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN BufferSize,
                                VOID *Buffer) {
  PartitionChild *C = Find(&PartitionChild::DiskIo, This);
  if (!C) return EFI_INVALID_PARAMETER;
  if (EFI_STATUS Status = CheckBytes(*C, MediaId, Offset, BufferSize, Buffer); EFI_ERROR(Status)) return Status;
  // CheckBytes has bounded Offset by the partition's size, which keeps this sum from reaching into
  // a neighbouring partition.
  return C->DiskDiskIo->ReadDisk(C->DiskDiskIo, MediaId, C->FirstByte + Offset, BufferSize, Buffer);
}

EFI_STATUS EFIAPI ChildWriteDisk(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN BufferSize,
                                 VOID *Buffer) {
  PartitionChild *C = Find(&PartitionChild::DiskIo, This);
  if (!C) return EFI_INVALID_PARAMETER;
  if (C->Media.ReadOnly) return EFI_WRITE_PROTECTED;
  if (EFI_STATUS Status = CheckBytes(*C, MediaId, Offset, BufferSize, Buffer); EFI_ERROR(Status)) return Status;
  return C->DiskDiskIo->WriteDisk(C->DiskDiskIo, MediaId, C->FirstByte + Offset, BufferSize, Buffer);
}

}  // namespace

// Lists each disk once, in the order its first child was added, however many partitions it has.
std::vector<EFI_HANDLE> PartitionedDisks() {
  std::vector<EFI_HANDLE> Disks;
  for (auto &Child : mChildren) {
    if (std::find(Disks.begin(), Disks.end(), Child->Disk) == Disks.end()) Disks.push_back(Child->Disk);
  }
  return Disks;
}

// Returns the new handle, or null with no record kept. DiskIo is borrowed: the caller must keep it
// open for as long as the child exists, because the child's reads and writes go through it.
EFI_HANDLE PartitionChildAdd(EFI_HANDLE Disk, EFI_DISK_IO_PROTOCOL *DiskIo, const PartitionFound &Part,
                             EFI_HANDLE Agent) {
  EFI_BOOT_SERVICES *Bs = devices::Boot();
  VOID *Interface = nullptr, *PathInterface = nullptr;
  if (!Bs || EFI_ERROR(Bs->HandleProtocol(Disk, &gEfiBlockIoProtocolGuid, &Interface)) || !Interface ||
      EFI_ERROR(Bs->HandleProtocol(Disk, &gEfiDevicePathProtocolGuid, &PathInterface)) || !PathInterface) {
    return nullptr;
  }
  auto C = std::make_unique<PartitionChild>();
  C->Disk = Disk;
  C->DiskBlockIo = static_cast<EFI_BLOCK_IO_PROTOCOL *>(Interface);
  C->DiskDiskIo = DiskIo;
  const EFI_BLOCK_IO_MEDIA &DiskMedia = *C->DiskBlockIo->Media;
  // Starts from the disk's media so that the block size, media id and read-only flag carry over;
  // the fields that differ for a partition are replaced below.
  C->Media = DiskMedia;
  C->Media.LogicalPartition = TRUE;
  // Needs Blocks to be at least 1, or this wraps. FindPartitions ensures it by dropping empty MBR
  // entries and GPT entries that end before they start.
  C->Media.LastBlock = Part.Blocks - 1;
  C->Media.LowestAlignedLba = 0;
  C->Media.LogicalBlocksPerPhysicalBlock = 1;
  C->FirstByte = Part.StartLba * DiskMedia.BlockSize;
  C->BlockIo = {C->DiskBlockIo->Revision, &C->Media, ChildReset, ChildReadBlocks, ChildWriteBlocks, ChildFlush};
  C->DiskIo = {EFI_DISK_IO_PROTOCOL_REVISION, ChildReadDisk, ChildWriteDisk};
  C->Info = {};
  C->Info.Revision = EFI_PARTITION_INFO_PROTOCOL_REVISION;
  C->Info.Type = Part.MbrType == 2 ? PARTITION_TYPE_GPT : PARTITION_TYPE_MBR;
  C->Info.System = Part.System ? 1 : 0;
  // The table format decides how much of the raw entry is meaningful: 128 bytes for GPT, 16 for
  // MBR.
  std::memcpy(&C->Info.Info, Part.Entry,
              Part.MbrType == 2 ? sizeof(EFI_PARTITION_ENTRY) : sizeof(MBR_PARTITION_RECORD));
  const auto *DiskPath = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(PathInterface);
  const size_t DiskPathBytes = dp::PathSize(DiskPath);
  // Guards the subtraction below, which would wrap for a path shorter than its end node.
  if (DiskPathBytes < END_DEVICE_PATH_LENGTH) return nullptr;
  const auto *DiskBytes = reinterpret_cast<const uint8_t *>(DiskPath);
  // Leaves out the disk path's end node, so that the hard-drive node continues the path instead of
  // following its terminator.
  dp::Bytes DiskNodes(DiskBytes, DiskBytes + DiskPathBytes - END_DEVICE_PATH_LENGTH);
  C->DevicePath = dp::Path({DiskNodes, dp::HardDrive(Part.Number, Part.StartLba, Part.Blocks, Part.Signature,
                                                     Part.MbrType, Part.SignatureType)});
  // C->Handle is still null here, which asks for a new handle. On failure the record is freed as C
  // goes out of scope.
  if (EFI_ERROR(devices::Install(&C->Handle, {{&gEfiDevicePathProtocolGuid, C->DevicePath.data()},
                                              {&gEfiBlockIoProtocolGuid, &C->BlockIo},
                                              {&gEfiDiskIoProtocolGuid, &C->DiskIo},
                                              {&gEfiPartitionInfoProtocolGuid, &C->Info}}))) {
    return nullptr;
  }
  // Records the child as a user of the disk's block I/O, which is how the handle database knows
  // the parent and child. It has to follow the install, since the child's handle does not exist
  // before it.
  Bs->OpenProtocol(Disk, &gEfiBlockIoProtocolGuid, &Interface, Agent, C->Handle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  mChildren.push_back(std::move(C));
  // C is empty after the move, so the handle is read from the stored record.
  return mChildren.back()->Handle;
}

// Both handles must match one record, so a partition cannot be removed through a disk it does not
// belong to.
EFI_STATUS PartitionChildRemove(EFI_HANDLE Disk, EFI_HANDLE Partition, EFI_HANDLE Agent) {
  EFI_BOOT_SERVICES *Bs = devices::Boot();
  PartitionChild *C = nullptr;
  for (auto &Each : mChildren) {
    if (Each->Handle == Partition && Each->Disk == Disk) C = Each.get();
  }
  if (!C || !Bs) return EFI_INVALID_PARAMETER;
  Bs->CloseProtocol(Disk, &gEfiBlockIoProtocolGuid, Agent, Partition);
  // Drivers on the partition (the FAT driver) are stopped by the uninstall; one that refuses
  // keeps the partition, linked to its disk again.
  EFI_STATUS Status = Bs->UninstallMultipleProtocolInterfaces(
      Partition, &gEfiDevicePathProtocolGuid, C->DevicePath.data(), &gEfiBlockIoProtocolGuid, &C->BlockIo,
      &gEfiDiskIoProtocolGuid, &C->DiskIo, &gEfiPartitionInfoProtocolGuid, &C->Info, nullptr);
  if (EFI_ERROR(Status)) {
    VOID *Interface = nullptr;
    Bs->OpenProtocol(Disk, &gEfiBlockIoProtocolGuid, &Interface, Agent, Partition,
                     EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    return Status;
  }
  // The record is freed only after the uninstall has succeeded; until then the handle still points
  // at its path, media and interfaces.
  std::erase_if(mChildren, [C](const std::unique_ptr<PartitionChild> &Each) { return Each.get() == C; });
  return EFI_SUCCESS;
}

}  // namespace kapuhost
