// Serving volume files: each is read whole (the reader of tools/fv checks everything it holds),
// then put on a handle of its own with its Fv(<name>) path and the protocol.
#include <cstring>
#include <fstream>
#include <iterator>

#include "Protocol/DevicePath.h"
#include "platform/host/fv/FvDispatch.h"
#include "platform/host/fv/FvVolumes.h"
#include "platform/host/fv/HostFv.h"
#include "platform/host/services/HostServices.h"

namespace kapuhost {
namespace fv {
namespace {

// Turns the bytes of a volume into a handle that carries a device path and the firmware volume
// protocol. AddFirmwareVolumeFile loads a file and passes it to AddFirmwareVolume, which parses
// and checks the bytes, installs the protocols, queues the drivers and only then adds the volume
// to ServedVolumes. That list owns the volumes, and the installed interfaces point into them, so a
// volume must stay at its address until FirmwareVolumesShutdown has uninstalled it.
bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) { return std::memcmp(&Left, &Right, sizeof Left) == 0; }

template <typename NODE>
void AppendNode(std::vector<uint8_t> &Path, const NODE &Node) {
  const auto *Bytes = reinterpret_cast<const uint8_t *>(&Node);
  Path.insert(Path.end(), Bytes, Bytes + sizeof Node);
}

void AppendEnd(std::vector<uint8_t> &Path) {
  AppendNode(Path, EFI_DEVICE_PATH_PROTOCOL{
                       END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {END_DEVICE_PATH_LENGTH, 0}});
}

// Leaves out the end node so that a file node can follow. The length is stored low byte first: a
// 4-byte header and a 16-byte GUID give {20, 0}.
std::vector<uint8_t> VolumeNodes(const EFI_GUID &Name) {
  MEDIA_FW_VOL_DEVICE_PATH Node{{MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, {sizeof(MEDIA_FW_VOL_DEVICE_PATH), 0}}, Name};
  std::vector<uint8_t> Path;
  AppendNode(Path, Node);
  return Path;
}

}  // namespace

std::vector<std::unique_ptr<SERVED_VOLUME>> &ServedVolumes() {
  static std::vector<std::unique_ptr<SERVED_VOLUME>> Volumes;
  return Volumes;
}

// A file marked for update still counts, because its data stays valid until its replacement is
// complete.
bool IsListedFile(const kapu::tools::FvFile &File) {
  return File.Type != EFI_FV_FILETYPE_FFS_PAD &&
         (File.State == EFI_FILE_DATA_VALID || File.State == EFI_FILE_MARKED_FOR_UPDATE);
}

// The result points into Volume.Tree and is good only as long as that tree is unchanged.
const kapu::tools::FvFile *FindListedFile(const SERVED_VOLUME &Volume, const EFI_GUID &Name) {
  for (const kapu::tools::FvFile &File : Volume.Tree.Files) {
    if (IsListedFile(File) && SameGuid(File.Name, Name)) {
      return &File;
    }
  }
  return nullptr;
}

// Joins volume node, file node and end node: 20 + 20 + 4 = 44 bytes.
std::vector<uint8_t> FilePathOfVolumeFile(const SERVED_VOLUME &Volume, const EFI_GUID &File) {
  std::vector<uint8_t> Path = VolumeNodes(Volume.Tree.Name);
  AppendNode(Path,
             MEDIA_FW_VOL_FILEPATH_DEVICE_PATH{
                 {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, {sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH), 0}}, File});
  AppendEnd(Path);
  return Path;
}

}  // namespace fv

EFI_HANDLE AddFirmwareVolume(std::vector<uint8_t> Bytes, const std::string &Source, std::string &Error) {
  auto Volume = std::make_unique<fv::SERVED_VOLUME>();
  Volume->Source = Source;
  Volume->Bytes = std::move(Bytes);
  std::string Reason;
  if (!kapu::tools::ReadFvVolume(Volume->Bytes.data(), Volume->Bytes.size(), Volume->Tree, Reason)) {
    Error = Source + ": not a firmware volume kapu-host can serve: " + Reason;
    return nullptr;
  }
  if (Volume->Tree.Length != Volume->Bytes.size()) {
    Error = Source + ": the volume is " + std::to_string(Volume->Tree.Length) + " bytes long, the file " +
            std::to_string(Volume->Bytes.size());
    return nullptr;
  }
  // The name is needed for both the device path and the duplicate check below.
  if (!Volume->Tree.HasName) {
    Error = Source + ": the volume has no name (extension header)";
    return nullptr;
  }
  for (const auto &Other : fv::ServedVolumes()) {
    if (fv::SameGuid(Other->Tree.Name, Volume->Tree.Name)) {
      Error = Source + ": a volume of the same name is served already (" + Other->Source + ")";
      return nullptr;
    }
  }
  // The path must be complete before the install, which hands out the address of its data; growing
  // the vector later could move it.
  Volume->DevicePath = fv::VolumeNodes(Volume->Tree.Name);
  fv::AppendEnd(Volume->DevicePath);
  fv::InitVolumeProtocol(*Volume);
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status =
      BootServices()->InstallMultipleProtocolInterfaces(&Handle, &gEfiDevicePathProtocolGuid, Volume->DevicePath.data(),
                                                        &gEfiFirmwareVolume2ProtocolGuid, &Volume->Protocol, nullptr);
  // Returning here frees the volume, which has not been queued or listed yet.
  if (EFI_ERROR(Status)) {
    Error = Source + ": cannot install the volume's protocols";
    return nullptr;
  }
  Volume->Handle = Handle;
  fv::QueueVolumeDrivers(*Volume);
  // Moving the unique_ptr leaves the volume itself in place, so the interface addresses installed
  // above stay good.
  fv::ServedVolumes().push_back(std::move(Volume));
  return Handle;
}

EFI_HANDLE AddFirmwareVolumeFile(const std::string &Path, std::string &Error) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    Error = "cannot read firmware volume " + Path;
    return nullptr;
  }
  std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  if (File.bad()) {
    Error = "cannot read firmware volume " + Path;
    return nullptr;
  }
  return AddFirmwareVolume(std::move(Bytes), Path, Error);
}

// Queued drivers are dropped first and the volumes freed last, after their interfaces are
// uninstalled. The pointers passed must be those given at the install.
void FirmwareVolumesShutdown() {
  fv::ForgetQueuedDrivers();
  for (auto &Volume : fv::ServedVolumes()) {
    if (Volume->Handle != nullptr && BootServices() != nullptr) {
      BootServices()->UninstallMultipleProtocolInterfaces(Volume->Handle, &gEfiDevicePathProtocolGuid,
                                                          Volume->DevicePath.data(), &gEfiFirmwareVolume2ProtocolGuid,
                                                          &Volume->Protocol, nullptr);
    }
  }
  fv::ServedVolumes().clear();
}

}  // namespace kapuhost
