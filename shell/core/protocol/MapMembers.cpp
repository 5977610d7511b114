// The map and current-directory members: argument checks and string lifetimes around the maps.
#include "shell/core/maps/ShellMaps.h"
#include "shell/core/protocol/ProtocolInternal.h"

extern "C" {

// The map's own device path: it stays the shell's and must not be freed.
EFIAPI const EFI_DEVICE_PATH_PROTOCOL *EfiShellGetDevicePathFromMap(const CHAR16 *Mapping) {
  return Mapping != nullptr ? ShellMapsDevicePathFromMap(Mapping) : nullptr;
}

EFIAPI const CHAR16 *EfiShellGetMapFromDevicePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (DevicePath == nullptr || *DevicePath == nullptr) {
    return nullptr;
  }
  // The caller's pointer moves to the end node of the matched path; the path itself is left
  // untouched (it may be a driver's protocol instance).
  return (const CHAR16 *)KeepReturnedBuffer(ShellMapsMapFromDevicePath(DevicePath));
}

EFIAPI EFI_DEVICE_PATH_PROTOCOL *EfiShellGetDevicePathFromFilePath(const CHAR16 *Path) {
  return Path != nullptr ? ShellMapsDevicePathFromFilePath(Path) : nullptr;
}

EFIAPI CHAR16 *EfiShellGetFilePathFromDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return Path != nullptr ? ShellMapsFilePathFromDevicePath(Path) : nullptr;
}

EFIAPI EFI_STATUS EfiShellSetMap(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const CHAR16 *Mapping) {
  return ShellMapsSetMap(DevicePath, Mapping);
}

EFIAPI const CHAR16 *EfiShellGetCurDir(const CHAR16 *FileSystemMapping) {
  return (const CHAR16 *)KeepReturnedBuffer(ShellMapsGetCurDir(FileSystemMapping));
}

EFIAPI EFI_STATUS EfiShellSetCurDir(const CHAR16 *FileSystem, const CHAR16 *Dir) {
  return ShellMapsSetCurDir(FileSystem, Dir);
}

}  // extern "C"
