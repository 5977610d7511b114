// Booting the boot options: BootNext once (deleted before it is tried), then BootOrder in order.
// An option is passed over, with a note, when its variable is missing or no load option, when it
// is not active or an application's (category app: for a boot menu, not the boot itself; both in
// BootOrder only) or when its image does not load; the first that loads is started and its end is
// the outcome.
#include "Protocol/LoadedImage.h"
#include "platform/host/bootmanager/BootVariables.h"
#include "platform/host/bootmanager/HostBootManager.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/loader/HostLoader.h"
#include "platform/host/main/StatusText.h"
#include "platform/host/services/HostServices.h"

namespace kapuhost {
namespace {

std::string ExitText(const CHAR16 *Data, UINTN Size) {
  std::u16string Text;
  for (UINTN Index = 0; Index * 2 + 1 < Size && Data[Index] != 0; Index++) {
    Text.push_back(Data[Index]);
  }
  return Utf16ToUtf8(Text);
}

// Loads and starts option Number; false (with a note) when it cannot be started.
bool TryOption(UINT16 Number, bool FromBootOrder, BOOT_OUTCOME &Outcome) {
  const std::u16string Name = boot::BootOptionName(Number);
  const std::string Label = Utf16ToUtf8(Name);
  std::optional<std::vector<uint8_t>> Bytes = boot::ReadGlobalVariable(Name);
  if (!Bytes) {
    HostNote("kapu-host: " + Label + " does not exist");
    return false;
  }
  boot::LOAD_OPTION Option;
  std::string Why;
  if (!boot::ParseLoadOption(Bytes->data(), Bytes->size(), Option, Why)) {
    HostNote("kapu-host: " + Label + " is not a load option: " + Why);
    return false;
  }
  const std::string Title = Label + " (" + Utf16ToUtf8(Option.Description) + ")";
  if (FromBootOrder && (Option.Attributes & LOAD_OPTION_ACTIVE) == 0) {
    HostNote("kapu-host: " + Title + " is not active");
    return false;
  }
  if (FromBootOrder && (Option.Attributes & LOAD_OPTION_CATEGORY) != LOAD_OPTION_CATEGORY_BOOT) {
    HostNote("kapu-host: " + Title + " is not a boot option (its category is " +
             HexText((Option.Attributes & LOAD_OPTION_CATEGORY) >> 8) + ")");
    return false;
  }
  EFI_HANDLE Image = nullptr;
  EFI_STATUS Status = BootServices()->LoadImage(
      TRUE, PlatformImageHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Option.FilePathList.data()), nullptr, 0,
      &Image);
  if (EFI_ERROR(Status)) {
    HostNote("kapu-host: cannot load " + Title + ": " + StatusText(Status));
    return false;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (!EFI_ERROR(
          BootServices()->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)))) {
    Loaded->LoadOptions = Option.OptionalData.empty() ? nullptr : Option.OptionalData.data();
    Loaded->LoadOptionsSize = static_cast<UINT32>(Option.OptionalData.size());
  }
  boot::WriteGlobalVariable(u"BootCurrent", EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                            boot::BootOrderBytes({Number}));
  HostNote("kapu-host: booting " + Title);
  Outcome.Started = true;
  Outcome.ImageName = ImageName(Image);
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = nullptr;
  // Option (and with it the load options) lives until the image has returned.
  Outcome.Status = BootServices()->StartImage(Image, &ExitDataSize, &ExitData);
  if (ExitData != nullptr) {
    Outcome.ExitText = ExitText(ExitData, ExitDataSize);
    BootServices()->FreePool(ExitData);
  }
  return true;
}

}  // namespace

BOOT_OUTCOME BootTheBootOptions() {
  BOOT_OUTCOME Outcome;
  if (std::optional<std::vector<uint8_t>> Next = boot::ReadGlobalVariable(u"BootNext")) {
    // Deleted first: a BootNext is tried once, whatever becomes of it.
    boot::WriteGlobalVariable(u"BootNext", 0, {});
    if (Next->size() != sizeof(UINT16)) {
      HostNote("kapu-host: BootNext is not an option number (" + std::to_string(Next->size()) + " bytes)");
    } else if (TryOption(static_cast<UINT16>((*Next)[0] | ((*Next)[1] << 8)), false, Outcome)) {
      return Outcome;
    }
  }
  if (std::optional<std::vector<UINT16>> Order = boot::ReadBootOrder()) {
    for (UINT16 Number : *Order) {
      if (TryOption(Number, true, Outcome)) {
        return Outcome;
      }
    }
  }
  return Outcome;
}

}  // namespace kapuhost
