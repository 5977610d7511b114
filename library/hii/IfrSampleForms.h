// A sample form set written with IfrBuilder.h: compiled in both builds (so the firmware build
// proves the header freestanding) and decoded op-code by op-code by IfrBuilderTest.
#pragma once

#include "Uefi/UefiBaseType.h"

struct IFR_SAMPLE_CONFIG {
  UINT8 Enabled;
  UINT16 Timeout;
  UINT8 Mode;
  CHAR16 Name[16];
};

extern const UINT8 *const gIfrSampleFormPackage;  // HiiPackagesAdd argument
extern const UINTN gIfrSampleFormPackageSize;
