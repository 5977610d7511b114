// Internal: disk images, partition tables and the shutdown of every storage device.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Protocol/BlockIo.h"
#include "Protocol/ComponentName.h"
#include "Protocol/DriverBinding.h"
#include "Uefi/Uefi.h"
#include "platform/host/text/DevicePathBytes.h"

namespace kapuhost {

struct PartitionFound {
  uint32_t Number;    // 1-based; MBR logical partitions from 5
  uint64_t StartLba;  // in blocks of the disk
  uint64_t Blocks;
  uint8_t Signature[16];  // GPT unique partition GUID, or the MBR disk signature in the first 4 bytes
  uint8_t MbrType;        // 1 = MBR, 2 = GPT
  uint8_t SignatureType;  // 1 = MBR signature, 2 = GUID
  bool System;            // an EFI system partition (GPT type C12A7328-..., MBR type 0xEF)
  uint8_t Entry[128];     // the table entry as found: 16 bytes of an MBR or EBR, or a GPT entry
};

// Reads Count blocks at Lba into Buffer; false on failure.
using ReadBlocksFn = std::function<bool(uint64_t Lba, uint32_t Count, uint8_t *Buffer)>;
// Partitions of a disk with BlockSize-byte blocks and Blocks blocks: GPT (header and entry-array
// checksums checked, the backup header tried when the primary is damaged), else MBR with its extended
// chain. Entries that do not fit inside the disk are left out. Block 0 holding a FAT boot sector
// (a superfloppy: 55 AA and partition-like bytes at 0x1BE) has no partitions.
std::vector<PartitionFound> FindPartitions(const ReadBlocksFn &Read, uint32_t BlockSize, uint64_t Blocks);

uint32_t Crc32(const void *Data, size_t Size);

// A handle for a device at Path (one instance, with its end node; no file-path node): every node
// above the last one gets a bus handle of its own (a device path, and a USB I/O answering as USB
// mass storage when the node is a USB node) unless some handle has that path already, and each
// new handle is owned by the platform bus and linked to its parent made here (PlatformBusAdopt).
// A bare bus handle made earlier
// for Path itself is reused. nullptr, with the reason in Error, when another device has Path.
EFI_HANDLE PlaceDevice(const dp::Bytes &Path, std::string &Error);

// A driver binding of kapu-host's with its component names ("en" and "eng"), installed on a
// handle of its own (the binding's image and binding handle). Binding holds the three functions
// and the version; the install fills in the handles.
struct HostDriver {
  EFI_DRIVER_BINDING_PROTOCOL Binding;
  const CHAR16 *DriverName;
  EFI_COMPONENT_NAME2_PROTOCOL Name2 = {};
  EFI_COMPONENT_NAME_PROTOCOL Name = {};
  EFI_HANDLE Handle = nullptr;
};
bool HostDriverInstall(HostDriver &Driver);  // true when installed (now or before)
void HostDriverUninstall(HostDriver &Driver);

// "Kapu Platform Bus": the driver of the fixed devices (the root bridge, PCI functions, ports, USB
// devices, disks, folder volumes). Adopt opens Device's device path BY_DRIVER (unless OwnDevice is
// false: a device whose path changes, as a serial port's does with its settings) and, with a
// Parent, the parent's BY_CHILD_CONTROLLER for Device; its Stop refuses, so a disconnect leaves
// them. Release undoes Adopt before the device goes.
void PlatformBusAdopt(EFI_HANDLE Device, EFI_HANDLE Parent, bool OwnDevice = true);
void PlatformBusRelease(EFI_HANDLE Device, EFI_HANDLE Parent);
// The bus binding's handle (nullptr before the first device).
EFI_HANDLE PlatformBusHandle();

// "Kapu Partition Driver" on every disk (block I/O and disk I/O, not a partition): disk I/O
// BY_DRIVER, a child per partition. Started on each disk image as it is added and by any connect
// (a driver's disk); a disconnect removes the partitions, a connect brings them back (new handles).
void PartitionDriverStart(EFI_HANDLE Disk);
EFI_HANDLE PartitionDriverHandle();
// A partition of Disk as a child handle (its block I/O and disk I/O translated to DiskIo, the
// disk's, and opened BY_CHILD_CONTROLLER by Agent on the disk's block I/O), and its removal.
EFI_HANDLE PartitionChildAdd(EFI_HANDLE Disk, EFI_DISK_IO_PROTOCOL *DiskIo, const PartitionFound &Part,
                             EFI_HANDLE Agent);
EFI_STATUS PartitionChildRemove(EFI_HANDLE Disk, EFI_HANDLE Partition, EFI_HANDLE Agent);
// The disks that have partition children now.
std::vector<EFI_HANDLE> PartitionedDisks();
void PartitionDriverShutdown();
void PlatformBusShutdown();

void FolderVolumesShutdown();
void DiskImagesShutdown();
// After the devices placed on them are gone.
void BusDevicesShutdown();

}  // namespace kapuhost
