// kapu-host storage: simple file systems over host folders, block and disk I/O over disk images with
// their partitions, placed on device paths as bus drivers would leave them.
//
//   EFI_HANDLE Fs0 = kapuhost::AddFolderVolume("/tmp/volume");
//   EFI_HANDLE Hd = kapuhost::AddFolderVolumeAt("/tmp/other",
//       u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x4B415055,0x800,0x8000)");
//   EFI_HANDLE Disk = kapuhost::AddDiskImage("disk.img");   // plus one child per partition
//   kapuhost::AddDiskImage("ro.img", {u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)", true, false});
//   kapuhost::StorageShutdown();
#pragma once

#include <string>
#include <string_view>

#include "Uefi/Uefi.h"
#include "platform/host/storage/Storage.h"

namespace kapuhost {

// A simple file system over a host folder, on a new handle with a vendor device path. nullptr on failure.
EFI_HANDLE AddFolderVolume(const std::string &HostFolder);
// The same at a chosen place in the machine: DevicePathText (the UEFI text form of one instance)
// is the volume's device path. Every node above its last one is a handle of its own, as bus
// drivers would make them (shared by volumes on the same controller or disk; a USB node's handle
// answers USB I/O as a mass-storage device). nullptr, with a note, when the text is not a device
// path, holds more than one instance or a file-path node, or another device has that path.
// A ReadOnly volume refuses every change with EFI_WRITE_PROTECTED and says ReadOnly in its information.
EFI_HANDLE AddFolderVolumeAt(const std::string &HostFolder, std::u16string_view DevicePathText, bool ReadOnly = false);
struct DiskOptions {
  // Empty: the next place on the machine's IDE controller (then a PCI slot of its own); else the
  // disk's device path, placed in the bus tree as AddFolderVolumeAt places a volume.
  std::u16string DevicePathText;
  bool ReadOnly = false;   // writes refused whatever the file's mode (a file without a write bit always is)
  bool Removable = false;  // the media reports RemovableMedia
};
// Block I/O and disk I/O over a disk image file, with one child handle per GPT or MBR partition
// made by the partition driver (gone when the disk is disconnected, back when it is connected).
// nullptr on failure.
EFI_HANDLE AddDiskImage(const std::string &ImagePath, const DiskOptions &Options = {});
// Installs the partition driver's binding, so a connect partitions any disk (a driver's too).
void PartitionDriverInstall();
// Uninstalls every volume and disk and frees their records (tests).
void StorageShutdown();

}  // namespace kapuhost
