// kapu-host's boot with no image: the Shell's folder as a read-only volume with a boot option of
// its own, BootFront from the firmware volumes, then BootNext or the BootOrder options.
//
//   kapuhost::AddShellVolume("build/images");    // its \Shell.efi, read-only at VenHw(57D2F4E8-...)
//   kapuhost::AddDefaultBootOption();             // Boot0000 "Kapu Shell" when there is no BootOrder
//   kapuhost::StartBootFront();                   // when a volume holds it; runs until it returns
//   kapuhost::BOOT_OUTCOME Outcome = kapuhost::BootTheBootOptions();
//   if (!Outcome.Started) { ... "kapu-host: no boot option could be started" ... }
//
// Every step logs what it does ("kapu-host: booting Boot0000 (Kapu Shell)") and why an option
// was passed over.
#pragma once

#include <string>

#include "Uefi/Uefi.h"

namespace kapuhost {

// The vendor node of the Shell's volume, and the firmware file BootFront is packed as.
inline constexpr EFI_GUID kShellVolumeGuid = {
    0x57D2F4E8, 0x8C03, 0x476D, {0xB3, 0x02, 0xB1, 0x0C, 0x70, 0x83, 0x0E, 0xFE}};
inline constexpr EFI_GUID kBootFrontFileGuid = {
    0x462CAA21, 0x7614, 0x4503, {0x83, 0x6E, 0x8A, 0xB6, 0xF4, 0x66, 0x23, 0x31}};

// Serves Folder, read-only, at VenHw(kShellVolumeGuid); nullptr (with a note) when it cannot.
EFI_HANDLE AddShellVolume(const std::string &Folder);

// When BootOrder does not exist: Boot0000 "Kapu Shell" (active, VenHw(kShellVolumeGuid)/\Shell.efi)
// and BootOrder 0000, both non-volatile with boot-service and runtime access. EFI_SUCCESS when
// BootOrder exists already, else what SetVariable answered.
EFI_STATUS AddDefaultBootOption();

// Loads BootFront (kBootFrontFileGuid) from the first firmware volume that holds it and starts it;
// returns once it returns. False, after "kapu-host: no BootFront in the firmware volumes", when
// no volume holds it.
bool StartBootFront();

struct BOOT_OUTCOME {
  bool Started = false;  // an option's image was started; the rest says how it ended
  EFI_STATUS Status = EFI_NOT_FOUND;
  std::string ImageName;  // as messages name the image
  std::string ExitText;   // the exit data, when the image gave text
};

// BootNext (deleted before it is tried) when it names an option that loads, else the first
// BootOrder option that is active, of the boot category and loads: BootCurrent set, its optional data as the image's
// load options, "kapu-host: booting Boot#### (DESCRIPTION)" logged, then started.
BOOT_OUTCOME BootTheBootOptions();

}  // namespace kapuhost
