// Device-path walking and file reading for LoadImage (loader-private).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Protocol/DevicePath.h"
#include "Uefi/Uefi.h"

namespace kapuhost::loader {

// Size in bytes of a device path including its end node; 0 when it is malformed.
size_t DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path);
// A byte copy of a device path (empty when malformed).
std::vector<uint8_t> CopyDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path);
// The file-path nodes of Path, in order, as UTF-16 strings; false if another kind of node is met
// before the end or a node is malformed.
bool FilePathNodes(const EFI_DEVICE_PATH_PROTOCOL *Path, std::vector<std::u16string> &Nodes);
// The last file-path node's last path component, or FvFile(<GUID>) for a firmware file, in UTF-8
// (for messages); "" if none.
std::string FileNameOf(const EFI_DEVICE_PATH_PROTOCOL *Path);

// Resolves Path to a firmware volume and reads the PE32 section of the file its FvFile node
// names, or to a simple-file-system handle and reads the file its remaining nodes name.
EFI_STATUS ReadFileByDevicePath(EFI_BOOT_SERVICES *BootServices, const EFI_DEVICE_PATH_PROTOCOL *Path,
                                std::vector<uint8_t> &Contents);

}  // namespace kapuhost::loader
