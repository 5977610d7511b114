// AddFolderVolume and AddFolderVolumeAt: a simple file system over a host folder, on its own
// handle or on the handle placed at a chosen device path.
#include "platform/host/storage/FolderVolume.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/TextGrid.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/storage/Storage.h"
#include "platform/host/text/DevicePathText.h"

namespace kapuhost {

namespace {

// Vendor node of folder volumes; its data is the volume number, so each volume has its own path.
constexpr EFI_GUID kFolderVolumeGuid = {0x3C9A7F12, 0x8B45, 0x4D0E, {0xA6, 0x1F, 0x27, 0x90, 0xC4, 0x5B, 0x11, 0x03}};

std::vector<std::unique_ptr<FolderVolume>> mVolumes;
uint32_t mNextVolumeNumber = 0;

EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root) {
  if (!This || !Root) return EFI_INVALID_PARAMETER;
  for (auto &Volume : mVolumes) {
    if (&Volume->Protocol == This) return FolderOpenRoot(*Volume, Root);
  }
  return EFI_INVALID_PARAMETER;
}

// A volume record over HostFolder, or nullptr (with a note) when the folder does not exist.
std::unique_ptr<FolderVolume> NewVolume(const std::string &HostFolder) {
  char Resolved[PATH_MAX];
  if (!realpath(HostFolder.c_str(), Resolved)) {
    devices::Note("no such folder for a volume: " + HostFolder);
    return nullptr;
  }
  auto Volume = std::make_unique<FolderVolume>();
  Volume->Protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  Volume->Protocol.OpenVolume = OpenVolume;
  Volume->Root = Resolved;
  std::string Base = Volume->Root.substr(Volume->Root.find_last_of('/') + 1);
  Volume->Label = Utf8ToUtf16(Base.empty() ? "ROOT" : Base).substr(0, 11);
  return Volume;
}

}  // namespace

EFI_HANDLE AddFolderVolume(const std::string &HostFolder) {
  auto Volume = NewVolume(HostFolder);
  if (!Volume) return nullptr;
  struct {
    EFI_GUID Guid;
    uint32_t Number;
  } __attribute__((packed)) Vendor = {kFolderVolumeGuid, mNextVolumeNumber++};
  Volume->DevicePath = dp::Path({dp::Node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, &Vendor, sizeof(Vendor))});
  if (EFI_ERROR(devices::Install(&Volume->Handle, {{&gEfiDevicePathProtocolGuid, Volume->DevicePath.data()},
                                                   {&gEfiSimpleFileSystemProtocolGuid, &Volume->Protocol}}))) {
    return nullptr;
  }
  PlatformBusAdopt(Volume->Handle, nullptr);
  EFI_HANDLE Handle = Volume->Handle;
  mVolumes.push_back(std::move(Volume));
  return Handle;
}

EFI_HANDLE AddFolderVolumeAt(const std::string &HostFolder, std::u16string_view DevicePathText, bool ReadOnly) {
  auto Volume = NewVolume(HostFolder);
  if (!Volume) return nullptr;
  Volume->ReadOnly = ReadOnly;
  dp::Bytes Path = TextToDevicePath(DevicePathText);
  if (Path.empty()) {
    devices::Note("not a device path for the volume " + HostFolder + ": " + Utf16ToUtf8(DevicePathText));
    return nullptr;
  }
  std::string Error;
  // The handle and its device path belong to the bus devices; the volume adds its file system.
  Volume->Handle = PlaceDevice(Path, Error);
  if (!Volume->Handle) {
    devices::Note("cannot place the volume " + HostFolder + ": " + Error);
    return nullptr;
  }
  if (EFI_ERROR(devices::Install(&Volume->Handle, {{&gEfiSimpleFileSystemProtocolGuid, &Volume->Protocol}}))) {
    return nullptr;
  }
  EFI_HANDLE Handle = Volume->Handle;
  mVolumes.push_back(std::move(Volume));
  return Handle;
}

void FolderVolumesShutdown() {
  for (auto &Volume : mVolumes) {
    if (Volume->DevicePath.empty()) {
      devices::Uninstall(Volume->Handle, {{&gEfiSimpleFileSystemProtocolGuid, &Volume->Protocol}});
    } else {
      PlatformBusRelease(Volume->Handle, nullptr);
      devices::Uninstall(Volume->Handle, {{&gEfiDevicePathProtocolGuid, Volume->DevicePath.data()},
                                          {&gEfiSimpleFileSystemProtocolGuid, &Volume->Protocol}});
    }
    FolderCloseAll(*Volume);
  }
  mVolumes.clear();
  mNextVolumeNumber = 0;
}

}  // namespace kapuhost
