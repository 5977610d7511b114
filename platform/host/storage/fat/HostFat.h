// kapu-host FAT driver: the "FAT File System" driver binding. It binds to a block device whose
// block 0 is a FAT12, FAT16 or FAT32 boot sector (a whole disk such as a superfloppy, or a
// partition), opens its disk I/O BY_DRIVER and installs a simple file system whose files are
// EFI_FILE_PROTOCOL revision 1. Every write reaches the device at once.
//
//   EFI_HANDLE Driver = kapuhost::FatDriverInstall();         // the binding and its component names
//   BootServices()->ConnectController(Disk, nullptr, nullptr, TRUE);  // a volume on each FAT device
//   ...
//   kapuhost::FatDriverShutdown();  // disconnects every volume (open files then answer
//                                   // EFI_MEDIA_CHANGED), frees them, removes the binding
#pragma once

#include "Uefi/Uefi.h"

namespace kapuhost {

// Installs the binding on a new handle (also its image handle); returns it, or nullptr.
EFI_HANDLE FatDriverInstall();
void FatDriverShutdown();

}  // namespace kapuhost
