// The Shell's volume and the boot option that starts it when the variables name no boot order.
#include "platform/host/bootmanager/BootVariables.h"
#include "platform/host/bootmanager/HostBootManager.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/text/HostText.h"

namespace kapuhost {
namespace {

// Offers the Shell's folder as a volume and writes a boot option pointing at it. The two halves
// meet only through the GUID: this text places the volume and kShellVolumeGuid goes into the
// option's path, so both must change together.
constexpr char16_t kShellVolumeText[] = u"VenHw(57D2F4E8-8C03-476D-B302-B10C70830EFE)";
constexpr char16_t kShellFile[] = u"\\Shell.efi";
constexpr char16_t kShellDescription[] = u"Kapu Shell";

}  // namespace

EFI_HANDLE AddShellVolume(const std::string &Folder) {
  EFI_HANDLE Handle = AddFolderVolumeAt(Folder, kShellVolumeText, true);
  if (Handle == nullptr) {
    HostNote("kapu-host: cannot serve " + Folder + " as the Shell's volume");
  }
  return Handle;
}

EFI_STATUS AddDefaultBootOption() {
  // Any BootOrder that can be read counts, even one that holds no numbers.
  if (boot::ReadBootOrder()) {
    return EFI_SUCCESS;
  }
  boot::LOAD_OPTION Option;
  Option.Attributes = LOAD_OPTION_ACTIVE;
  Option.Description = kShellDescription;
  Option.FilePathList = dp::Path({dp::VendorHardware(kShellVolumeGuid), dp::FilePath(kShellFile)});
  // The option goes first, so BootOrder is not written to name an option whose write failed, and a
  // later call can try again.
  EFI_STATUS Status =
      boot::WriteGlobalVariable(boot::BootOptionName(0), boot::kBootVariableAttributes, SerializeLoadOption(Option));
  if (!EFI_ERROR(Status)) {
    Status = boot::WriteGlobalVariable(u"BootOrder", boot::kBootVariableAttributes, boot::BootOrderBytes({0}));
  }
  if (EFI_ERROR(Status)) {
    HostNote("kapu-host: cannot write the Shell's boot option: " + HexText(Status));
  }
  return Status;
}

}  // namespace kapuhost
