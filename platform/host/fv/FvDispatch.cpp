// Starting the volumes' DXE drivers: LoadImage of Fv(<volume>)/FvFile(<file>) (the loader reads
// the PE32 section through the volume's protocol), then StartImage.
#include "platform/host/fv/FvDispatch.h"

#include "Pi/PiFirmwareFile.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/fv/DriverQueue.h"
#include "platform/host/fv/HostFv.h"
#include "platform/host/loader/HostLoader.h"
#include "platform/host/services/HostServices.h"
#include "tools/common/ToolSupport.h"

namespace kapuhost {
namespace fv {
namespace {

// One instance is shared by queueing, dispatching, scheduling and reporting. The queued drivers
// point at their volumes, so the queue has to be cleared before those volumes are destroyed.
struct DISPATCH_STATE {
  DriverQueue Queue;
  // Set while the queue runs, so that a driver calling Dispatch from its own entry point is turned
  // away instead of entering the queue a second time.
  bool Running = false;
};

DISPATCH_STATE &State() {
  static DISPATCH_STATE S;
  return S;
}

std::string FileLabel(const SERVED_VOLUME &Volume, const kapu::tools::FvFile &File) {
  std::string Label = "FvFile(" + kapu::tools::FormatGuid(File.Name) + ")";
  std::vector<uint8_t> Ui;
  if (ReadFileSection(Volume, File, EFI_SECTION_USER_INTERFACE, 0, Ui) == EFI_SUCCESS) {
    std::string Name;
    // Stops at the terminator or before an odd last byte. Characters outside printable ASCII
    // become '?', so a name cannot break the one-line message: U+00E9 is logged as '?'.
    for (size_t At = 0; At + 1 < Ui.size() && (Ui[At] | Ui[At + 1]) != 0; At += 2) {
      const unsigned Character = Ui[At] | (Ui[At + 1] << 8);
      Name.push_back(Character >= 0x20 && Character < 0x7F ? static_cast<char>(Character) : '?');
    }
    Label += " " + Name;
  }
  return Label;
}

bool ProtocolInstalled(const EFI_GUID &Protocol) {
  VOID *Interface = nullptr;
  return BootServices()->LocateProtocol(&Protocol, nullptr, &Interface) == EFI_SUCCESS;
}

void StartDriver(const QUEUED_DRIVER &Driver) {
  // QueueVolumeDrivers stored this pointer. It stays valid while the volume is served, because
  // each volume is held by its own unique_ptr and does not move when the list grows.
  const auto *Volume = static_cast<const SERVED_VOLUME *>(Driver.Context);
  std::vector<uint8_t> Path = FilePathOfVolumeFile(*Volume, Driver.File);
  EFI_HANDLE Image = nullptr;
  // No source buffer is passed, so the image has to be found through the device path; Path must
  // outlive the call.
  EFI_STATUS Status = BootServices()->LoadImage(
      FALSE, PlatformImageHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), nullptr, 0, &Image);
  if (EFI_ERROR(Status)) {
    HostNote("kapu-host: cannot load " + Driver.Label + ": " + HexText(Status));
    return;
  }
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = nullptr;
  Status = BootServices()->StartImage(Image, &ExitDataSize, &ExitData);
  // Exit data is a pool buffer that belongs to the caller of StartImage, whatever status came
  // back.
  if (ExitData != nullptr) {
    BootServices()->FreePool(ExitData);
  }
  if (EFI_ERROR(Status)) {
    HostNote("kapu-host: " + Driver.Label + " returned " + HexText(Status));
  }
}

}  // namespace

void QueueVolumeDrivers(const SERVED_VOLUME &Volume) {
  for (const kapu::tools::FvFile &File : Volume.Tree.Files) {
    if (!IsListedFile(File) || File.Type != EFI_FV_FILETYPE_DRIVER) {
      continue;
    }
    QUEUED_DRIVER Driver;
    Driver.File = File.Name;
    Driver.Label = FileLabel(Volume, File);
    Driver.Context = &Volume;
    // A file without the section leaves both flags false, which the queue can tell apart from an
    // expression that was read and from one that could not be.
    const EFI_STATUS Depex = ReadFileSection(Volume, File, EFI_SECTION_DXE_DEPEX, 0, Driver.Depex);
    if (Depex == EFI_SUCCESS) {
      Driver.HasDepex = true;
    } else if (Depex != EFI_NOT_FOUND) {
      // The expression may sit in a section kapu-host cannot open: the driver waits rather than
      // start unchecked.
      Driver.DepexUnreadable = true;
    }
    State().Queue.Add(std::move(Driver));
  }
  SetDxeDispatchHandler(DispatchFirmwareVolumes);
  SetDxeScheduleHandler(ScheduleFirmwareVolumeDriver);
}

void ForgetQueuedDrivers() {
  State().Queue.Clear();
  State().Running = false;
}

}  // namespace fv

EFI_STATUS DispatchFirmwareVolumes() {
  fv::DISPATCH_STATE &S = fv::State();
  if (S.Running) {
    return EFI_ALREADY_STARTED;
  }
  S.Running = true;
  const size_t Started = S.Queue.Run(fv::ProtocolInstalled, fv::StartDriver);
  S.Running = false;
  return Started != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS ScheduleFirmwareVolumeDriver(EFI_HANDLE Volume, const EFI_GUID *File) {
  if (File == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The handle is turned into the volume's address, since that is what the queue's entries carry
  // as their context. An unknown or null handle matches no volume.
  for (const auto &Served : fv::ServedVolumes()) {
    if (Served->Handle == Volume) {
      return fv::State().Queue.Schedule(Served.get(), *File) ? EFI_SUCCESS : EFI_NOT_FOUND;
    }
  }
  return EFI_NOT_FOUND;
}

void ReportWaitingDrivers() {
  for (const std::string &Line : fv::State().Queue.Waiting()) {
    HostNote("kapu-host: not started: " + Line);
  }
}

}  // namespace kapuhost
