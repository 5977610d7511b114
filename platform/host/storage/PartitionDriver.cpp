// "Kapu Partition Driver": binds to any disk (block I/O and disk I/O, not itself a partition)
// whose GPT or MBR table lists partitions (never to a FAT superfloppy, which the table reader
// leaves alone), holds its disk I/O BY_DRIVER and makes a child handle per partition.
#include <vector>

#include "Protocol/BlockIo.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/storage/Storage.h"

namespace kapuhost {

namespace {

// Finds partitioned disks for the UEFI driver model and keeps their child handles in step with the
// binding. Supported opens the disk, reads its table and closes it again; Start repeats the
// reading but leaves disk I/O open, because the children use it. Stop first removes children and,
// in a later call without any, closes the disk. PartitionDriverStart runs the same Supported and
// Start pair directly for a single disk.
EFI_STATUS OpenDisk(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DISK_IO_PROTOCOL *&DiskIo) {
  VOID *Interface = nullptr;
  // BY_DRIVER is exclusive among drivers, so this fails while another driver manages the disk, and
  // also when this one already does.
  EFI_STATUS Status = devices::Boot()->OpenProtocol(Controller, &gEfiDiskIoProtocolGuid, &Interface,
                                                    This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  DiskIo = static_cast<EFI_DISK_IO_PROTOCOL *>(Interface);
  return Status;
}

// The agent and controller must be the same pair as in OpenDisk, since the close is matched by
// them.
void CloseDisk(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller) {
  devices::Boot()->CloseProtocol(Controller, &gEfiDiskIoProtocolGuid, This->DriverBindingHandle, Controller);
}

// The disk's partitions, read through its disk I/O.
std::vector<PartitionFound> TableOf(EFI_HANDLE Controller, EFI_DISK_IO_PROTOCOL *DiskIo) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(devices::Boot()->HandleProtocol(Controller, &gEfiBlockIoProtocolGuid, &Interface)) || !Interface) {
    return {};
  }
  const EFI_BLOCK_IO_MEDIA &Media = *static_cast<EFI_BLOCK_IO_PROTOCOL *>(Interface)->Media;
  // PartitionChildAdd sets LogicalPartition on its children, so this test keeps the driver from
  // looking for tables inside its own partitions.
  if (!Media.MediaPresent || Media.LogicalPartition) return {};
  UINT32 MediaId = Media.MediaId, BlockSize = Media.BlockSize;
  // Adapts block reads to byte offsets. Count is widened before the multiplication so that the
  // product is not cut to 32 bits where UINTN is 64 bits wide.
  auto Read = [&](uint64_t Lba, uint32_t Count, uint8_t *Buffer) {
    return !EFI_ERROR(DiskIo->ReadDisk(DiskIo, MediaId, Lba * BlockSize, UINTN(Count) * BlockSize, Buffer));
  };
  return FindPartitions(Read, BlockSize, Media.LastBlock + 1);
}

EFI_STATUS EFIAPI PartitionSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                     EFI_DEVICE_PATH_PROTOCOL *) {
  EFI_DISK_IO_PROTOCOL *DiskIo = nullptr;
  EFI_STATUS Status = OpenDisk(This, Controller, DiskIo);
  if (EFI_ERROR(Status)) return Status;
  bool Partitioned = !TableOf(Controller, DiskIo).empty();
  // The probe gives the disk back whatever it found; a disk left open here would make the
  // following Start fail.
  CloseDisk(This, Controller);
  return Partitioned ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// A partition that cannot be added is passed over and the rest still start; one child is enough
// for success.
EFI_STATUS EFIAPI PartitionStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  EFI_DISK_IO_PROTOCOL *DiskIo = nullptr;
  EFI_STATUS Status = OpenDisk(This, Controller, DiskIo);
  if (EFI_ERROR(Status)) return Status;
  size_t Children = 0;
  for (const PartitionFound &Part : TableOf(Controller, DiskIo)) {
    Children += PartitionChildAdd(Controller, DiskIo, Part, This->DriverBindingHandle) != nullptr;
  }
  // Without children nothing uses the disk, so it is released for other drivers.
  if (Children == 0) {
    CloseDisk(This, Controller);
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PartitionStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                                EFI_HANDLE *ChildHandleBuffer) {
  // The driver model stops children first and then calls once more with a count of zero to release
  // the disk itself.
  if (NumberOfChildren == 0) {
    CloseDisk(This, Controller);
    return EFI_SUCCESS;
  }
  bool AllGone = true;
  for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
    // The compound assignment does not short-circuit, so the remaining children are still removed
    // after one fails.
    AllGone &= !EFI_ERROR(PartitionChildRemove(Controller, ChildHandleBuffer[Index], This->DriverBindingHandle));
  }
  return AllGone ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

HostDriver mPartitions = {{PartitionSupported, PartitionStart, PartitionStop, 0x10, nullptr, nullptr},
                          u"Kapu Partition Driver"};

}  // namespace

void PartitionDriverInstall() { HostDriverInstall(mPartitions); }

void PartitionDriverStart(EFI_HANDLE Disk) {
  if (!HostDriverInstall(mPartitions)) return;
  // As ConnectController would, for this one driver: the disk is otherwise left unconnected.
  EFI_DRIVER_BINDING_PROTOCOL *Binding = &mPartitions.Binding;
  // Neither status is passed on; afterwards a disk that gained children shows up in
  // PartitionedDisks.
  if (Binding->Supported(Binding, Disk, nullptr) == EFI_SUCCESS) Binding->Start(Binding, Disk, nullptr);
}

EFI_HANDLE PartitionDriverHandle() { return mPartitions.Handle; }

void PartitionDriverShutdown() { HostDriverUninstall(mPartitions); }

}  // namespace kapuhost
