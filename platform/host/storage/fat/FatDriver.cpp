// The driver binding: Supported reads block 0 through disk I/O, Start mounts the volume and
// installs the simple file system, Stop takes it away (open files then answer EFI_MEDIA_CHANGED).
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Protocol/ComponentName.h"
#include "Protocol/DriverBinding.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/storage/fat/FatFiles.h"
#include "platform/host/storage/fat/HostFat.h"

namespace kapuhost {

namespace {

using fat::FatVolume;

// Makes FAT volumes available as UEFI file systems. One FatDriver record, held by mDriver, carries
// the binding and name protocols and the list of mounted volumes. A connect goes through
// Supported, which leaves the controller as it was, and then Start, which mounts the volume and
// lists it; OpenVolume later finds it by its protocol's address. Stop or FatDriverShutdown takes
// it off the list. FatDriverInstall has to succeed before Start or Stop run, as both use mDriver
// directly.
constexpr CHAR16 kDriverName[] = u"FAT File System";
constexpr UINT32 kDriverVersion = 0x10;

// Kept behind a unique_ptr, so the address of Protocol that boot services hold stays the same
// while Volumes grows or shrinks.
struct MountedVolume {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL Protocol;  // first: OpenVolume finds its record by it
  EFI_HANDLE Controller = nullptr;
  std::shared_ptr<FatVolume> Volume;
};

// The addresses of Binding, Name2 and Name are handed to Install and again to Uninstall, so the
// record must not move or go away in between.
struct FatDriver {
  EFI_DRIVER_BINDING_PROTOCOL Binding;
  EFI_COMPONENT_NAME2_PROTOCOL Name2;
  EFI_COMPONENT_NAME_PROTOCOL Name;
  EFI_HANDLE Handle = nullptr;
  std::vector<std::unique_ptr<MountedVolume>> Volumes;
};

// Null until FatDriverInstall succeeds and again after FatDriverShutdown; being set is what marks
// the driver as installed.
std::unique_ptr<FatDriver> mDriver;

EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root) {
  if (!This || !Root || !mDriver) return EFI_INVALID_PARAMETER;
  for (auto &Mounted : mDriver->Volumes) {
    if (&Mounted->Protocol == This) return fat::FatOpenRoot(Mounted->Volume, Root);
  }
  return EFI_INVALID_PARAMETER;
}

// Opens the controller's disk I/O BY_DRIVER and its block I/O; the caller closes the disk I/O.
EFI_STATUS OpenDevice(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DISK_IO_PROTOCOL *&DiskIo,
                      EFI_BLOCK_IO_PROTOCOL *&BlockIo) {
  EFI_BOOT_SERVICES *Bs = devices::Boot();
  VOID *Interface = nullptr;
  // BY_DRIVER claims the disk I/O for this driver. On a controller already started the open fails,
  // and that status goes back to the caller as it is.
  EFI_STATUS Status = Bs->OpenProtocol(Controller, &gEfiDiskIoProtocolGuid, &Interface, This->DriverBindingHandle,
                                       Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) return Status;
  DiskIo = static_cast<EFI_DISK_IO_PROTOCOL *>(Interface);
  Status = Bs->OpenProtocol(Controller, &gEfiBlockIoProtocolGuid, &Interface, This->DriverBindingHandle, Controller,
                            EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  BlockIo = static_cast<EFI_BLOCK_IO_PROTOCOL *>(Interface);
  if (EFI_ERROR(Status) || !BlockIo || !BlockIo->Media) {
    // On an error the callers return without CloseDevice, so the claim on the disk I/O has to be
    // given up here.
    Bs->CloseProtocol(Controller, &gEfiDiskIoProtocolGuid, This->DriverBindingHandle, Controller);
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

// The block I/O was opened with GET_PROTOCOL, which needs no matching close.
void CloseDevice(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller) {
  devices::Boot()->CloseProtocol(Controller, &gEfiDiskIoProtocolGuid, This->DriverBindingHandle, Controller);
}

EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  EFI_DISK_IO_PROTOCOL *DiskIo = nullptr;
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  EFI_STATUS Status = OpenDevice(This, Controller, DiskIo, BlockIo);
  if (EFI_ERROR(Status)) return Status;
  const EFI_BLOCK_IO_MEDIA &Media = *BlockIo->Media;
  uint8_t Sector[512];
  fat::FatGeometry Geometry;
  // The order matters: Sector is parsed after a successful read, and the read is tried with media
  // present. LastBlock is the number of the last block, hence the + 1: 2879 with 512-byte blocks
  // gives 2880 * 512 = 1474560 bytes.
  bool Fat = Media.MediaPresent && !EFI_ERROR(DiskIo->ReadDisk(DiskIo, Media.MediaId, 0, sizeof(Sector), Sector)) &&
             fat::ParseBootSector(Sector, sizeof(Sector), (Media.LastBlock + 1) * uint64_t(Media.BlockSize), Geometry);
  // Without this close, Start's own BY_DRIVER open of the same controller would be refused.
  CloseDevice(This, Controller);
  return Fat ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  EFI_DISK_IO_PROTOCOL *DiskIo = nullptr;
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  EFI_STATUS Status = OpenDevice(This, Controller, DiskIo, BlockIo);
  if (EFI_ERROR(Status)) return Status;
  auto Mounted = std::make_unique<MountedVolume>();
  Mounted->Protocol = {EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION, OpenVolume};
  Mounted->Controller = Controller;
  Mounted->Volume = std::make_shared<FatVolume>();
  Status = Mounted->Volume->Mount(DiskIo, BlockIo);
  if (!EFI_ERROR(Status))
    Status = devices::Install(&Controller, {{&gEfiSimpleFileSystemProtocolGuid, &Mounted->Protocol}});
  // Reached by a failed mount and a failed install alike: the disk I/O is released, and the record
  // goes with Mounted since it has not joined Volumes yet.
  if (EFI_ERROR(Status)) {
    CloseDevice(This, Controller);
    return Status;
  }
  mDriver->Volumes.push_back(std::move(Mounted));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *) {
  auto &Volumes = mDriver->Volumes;
  auto It =
      std::find_if(Volumes.begin(), Volumes.end(), [Controller](const auto &M) { return M->Controller == Controller; });
  if (It == Volumes.end()) return EFI_DEVICE_ERROR;
  EFI_STATUS Status =
      devices::Boot()->UninstallProtocolInterface(Controller, &gEfiSimpleFileSystemProtocolGuid, &(*It)->Protocol);
  // A refused uninstall changes nothing: the volume stays mounted and listed, and Stop can be
  // called again.
  if (EFI_ERROR(Status)) return Status;
  (*It)->Volume->Unmount();  // handles still open keep the record and answer EFI_MEDIA_CHANGED
  CloseDevice(This, Controller);
  Volumes.erase(It);
  return EFI_SUCCESS;
}

// Serves both name protocols. The language must equal the one string of the protocol it is called
// through: "en" through Name2, "eng" through Name.
EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName) {
  if (!This || !Language || !DriverName) return EFI_INVALID_PARAMETER;
  if (std::strcmp(Language, This->SupportedLanguages) != 0) return EFI_UNSUPPORTED;
  *DriverName = const_cast<CHAR16 *>(kDriverName);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE, EFI_HANDLE, CHAR8 *, CHAR16 **) {
  return EFI_UNSUPPORTED;
}

}  // namespace

EFI_HANDLE FatDriverInstall() {
  // A repeated call returns the handle of the first one; without boot services the result is null.
  if (mDriver || !devices::Boot()) return mDriver ? mDriver->Handle : nullptr;
  auto Driver = std::make_unique<FatDriver>();
  Driver->Binding = {Supported, Start, Stop, kDriverVersion, nullptr, nullptr};
  Driver->Name2 = {GetDriverName, GetControllerName, const_cast<CHAR8 *>("en")};
  Driver->Name = {GetDriverName, GetControllerName, const_cast<CHAR8 *>("eng")};
  EFI_HANDLE Handle = nullptr;
  if (EFI_ERROR(devices::Install(&Handle, {{&gEfiDriverBindingProtocolGuid, &Driver->Binding},
                                           {&gEfiComponentName2ProtocolGuid, &Driver->Name2},
                                           {&gEfiComponentNameProtocolGuid, &Driver->Name}}))) {
    return nullptr;
  }
  // The handle is known only after Install, so these fields start as null and are filled here.
  // mDriver is set last, which leaves no driver behind when Install fails.
  Driver->Binding.ImageHandle = Handle;
  Driver->Binding.DriverBindingHandle = Handle;
  Driver->Handle = Handle;
  mDriver = std::move(Driver);
  return Handle;
}

void FatDriverShutdown() {
  if (!mDriver) return;
  while (!mDriver->Volumes.empty()) {
    EFI_HANDLE Controller = mDriver->Volumes.back()->Controller;
    // A successful disconnect runs Stop, which erases the record from Volumes. When it fails the
    // record is dropped by hand, so the list still shrinks and the loop ends.
    if (EFI_ERROR(devices::Boot()->DisconnectController(Controller, mDriver->Handle, nullptr))) {
      mDriver->Volumes.back()->Volume->Unmount();
      mDriver->Volumes.pop_back();
    }
  }
  fat::FatCloseAllFiles();
  devices::Uninstall(mDriver->Handle, {{&gEfiDriverBindingProtocolGuid, &mDriver->Binding},
                                       {&gEfiComponentName2ProtocolGuid, &mDriver->Name2},
                                       {&gEfiComponentNameProtocolGuid, &mDriver->Name}});
  // Comes last, because the protocols uninstalled above lie inside this record.
  mDriver.reset();
}

}  // namespace kapuhost
