// FormSampleBanner.efi: registers the banner fixture's front-page form set.
#include "library/hii/HiiLib.h"
#include "library/runtime/ModuleEntry.h"
#include "ui/form-renderer/sample/FormSampleDriver.h"

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  UefiLibConstructor();
  return FormSampleBannerStart(ImageHandle);
}
