// BootFront from the firmware volumes: the first volume (in handle order) whose firmware volume 2
// protocol has the file is where it is loaded from, as Fv(<volume>)/FvFile(<file>).
#include <cstring>

#include "Protocol/FirmwareVolume2.h"
#include "platform/host/bootmanager/HostBootManager.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/loader/HostLoader.h"
#include "platform/host/main/StatusText.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/text/HostText.h"

namespace kapuhost {
namespace {

// Finds the BootFront file in the installed firmware volumes, loads it by device path and runs it
// until it returns. Each volume handle is asked for the file by GUID, and the first one that
// yields a path is used. The result tells whether the file was found, not whether it ran well:
// load failures and the image's own status go to the log.
bool VolumeHoldsFile(EFI_HANDLE Handle, const EFI_GUID &File) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  if (EFI_ERROR(BootServices()->HandleProtocol(Handle, &gEfiFirmwareVolume2ProtocolGuid,
                                               reinterpret_cast<VOID **>(&Volume)))) {
    return false;
  }
  UINTN Size = 0;
  EFI_FV_FILETYPE Type = 0;
  EFI_FV_FILE_ATTRIBUTES Attributes = 0;
  UINT32 Authentication = 0;
  // With a null buffer ReadFile returns only the size, type and attributes, so the file is probed
  // without being copied.
  return Volume->ReadFile(Volume, &File, nullptr, &Size, &Type, &Attributes, &Authentication) == EFI_SUCCESS;
}

// The volume's path with FvFile(File) in place of its end node.
dp::Bytes FilePathIn(EFI_HANDLE Handle, const EFI_GUID &File) {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  if (EFI_ERROR(
          BootServices()->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path)))) {
    return {};
  }
  const size_t Size = dp::PathSize(Path);
  // A size below one end node would make the subtraction below wrap around.
  if (Size < END_DEVICE_PATH_LENGTH) {
    return {};
  }
  const auto *Bytes = reinterpret_cast<const uint8_t *>(Path);
  // Copies all but the 4-byte end node: a 24-byte volume path keeps its first 20 bytes.
  dp::Bytes Result(Bytes, Bytes + Size - END_DEVICE_PATH_LENGTH);
  const dp::Bytes Tail = dp::Path({dp::Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, &File, sizeof File)});
  Result.insert(Result.end(), Tail.begin(), Tail.end());
  return Result;
}

}  // namespace

bool StartBootFront() {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  dp::Bytes Path;
  if (!EFI_ERROR(BootServices()->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count,
                                                    &Handles))) {
    // An empty path keeps the search going, so a volume that has the file but no device path is
    // passed over.
    for (UINTN Index = 0; Index < Count && Path.empty(); Index++) {
      if (VolumeHoldsFile(Handles[Index], kBootFrontFileGuid)) {
        Path = FilePathIn(Handles[Index], kBootFrontFileGuid);
      }
    }
    BootServices()->FreePool(Handles);
  }
  if (Path.empty()) {
    HostNote("kapu-host: no BootFront in the firmware volumes");
    return false;
  }
  EFI_HANDLE Image = nullptr;
  // No source buffer is given, so LoadImage reads the file through the path, whose bytes must stay
  // alive during the call.
  EFI_STATUS Status = BootServices()->LoadImage(
      TRUE, PlatformImageHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), nullptr, 0, &Image);
  if (EFI_ERROR(Status)) {
    HostNote("kapu-host: cannot load BootFront: " + StatusText(Status));
    // Still true, because the file exists; false is kept for volumes without it.
    return true;
  }
  HostNote("kapu-host: starting BootFront");
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = nullptr;
  Status = BootServices()->StartImage(Image, &ExitDataSize, &ExitData);
  // Exit data is allocated by the started image and is the caller's to free.
  if (ExitData != nullptr) {
    BootServices()->FreePool(ExitData);
  }
  HostNote("kapu-host: BootFront returned " + StatusText(Status));
  return true;
}

}  // namespace kapuhost
