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

struct DISPATCH_STATE {
  DriverQueue Queue;
  bool Running = false;
};

DISPATCH_STATE &State() {
  static DISPATCH_STATE S;
  return S;
}

std::string FileLabel(const kapu::tools::FvFile &File) {
  std::string Label = "FvFile(" + kapu::tools::FormatGuid(File.Name) + ")";
  if (const kapu::tools::FvSection *Ui = FindFileSection(File, EFI_SECTION_USER_INTERFACE, 0)) {
    Label += " " + Ui->Text;
  }
  return Label;
}

bool ProtocolInstalled(const EFI_GUID &Protocol) {
  VOID *Interface = nullptr;
  return BootServices()->LocateProtocol(&Protocol, nullptr, &Interface) == EFI_SUCCESS;
}

void StartDriver(const QUEUED_DRIVER &Driver) {
  const auto *Volume = static_cast<const SERVED_VOLUME *>(Driver.Context);
  std::vector<uint8_t> Path = FilePathOfVolumeFile(*Volume, Driver.File);
  EFI_HANDLE Image = nullptr;
  EFI_STATUS Status = BootServices()->LoadImage(
      FALSE, PlatformImageHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), nullptr, 0, &Image);
  if (EFI_ERROR(Status)) {
    HostNote("kapu-host: cannot load " + Driver.Label + ": " + HexText(Status));
    return;
  }
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = nullptr;
  Status = BootServices()->StartImage(Image, &ExitDataSize, &ExitData);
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
    Driver.Label = FileLabel(File);
    Driver.Context = &Volume;
    if (const kapu::tools::FvSection *Depex = FindFileSection(File, EFI_SECTION_DXE_DEPEX, 0)) {
      Driver.HasDepex = true;
      Driver.Depex.assign(Volume.Bytes.begin() + Depex->DataOffset(),
                          Volume.Bytes.begin() + Depex->DataOffset() + Depex->DataSize());
    }
    State().Queue.Add(std::move(Driver));
  }
  SetDxeDispatchHandler(DispatchFirmwareVolumes);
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

void ReportWaitingDrivers() {
  for (const std::string &Line : fv::State().Queue.Waiting()) {
    HostNote("kapu-host: not started: " + Line);
  }
}

}  // namespace kapuhost
