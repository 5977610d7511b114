// The FormSample driver's work, apart from its image entry (so the browser's host tests run the
// same code in-process): the driver handle with its vendor device path and configuration access
// over "FormSampleData", the forms and strings, the password and popup callbacks and the uptime
// text. The banner fixture registers only its front-page form set.
//
//   FormSampleStart(ImageHandle);     // after UefiLibConstructor()
//   ...
//   FormSampleStop();
#pragma once

#include "Protocol/Hii.h"
#include "Uefi/Uefi.h"

EFI_STATUS FormSampleStart(EFI_HANDLE ImageHandle);
VOID FormSampleStop();
// The sample's HII handle while it runs.
EFI_HII_HANDLE FormSampleHiiHandle();

EFI_STATUS FormSampleBannerStart(EFI_HANDLE ImageHandle);
VOID FormSampleBannerStop();
