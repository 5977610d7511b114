// Start-up lookup of the HII protocols, then of the HOB list and DXE services tables.
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/uefi/UefiLib.h"

extern "C" {

// All five are null until UefiLibConstructor has run.
EFI_HII_STRING_PROTOCOL *gHiiString = nullptr;
EFI_HII_DATABASE_PROTOCOL *gHiiDatabase = nullptr;
EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting = nullptr;
EFI_HII_FONT_PROTOCOL *gHiiFont = nullptr;
EFI_HII_IMAGE_PROTOCOL *gHiiImage = nullptr;

EFI_STATUS UefiLibConstructor() {
  ASSERT(gBS != ((void *)0) && gST != ((void *)0));
  // Repeats the assert as a real check, so that an assert that returns doesn't lead on to the
  // lookups.
  if (gBS == nullptr || gST == nullptr) {
    return EFI_NOT_READY;
  }
  DevicePathUtilities();  // asserts when the platform has none

  // A missing string, database or routing protocol is asserted, but the remaining lookups still
  // run and the result is still EFI_SUCCESS.
  gHiiString = (EFI_HII_STRING_PROTOCOL *)LocateProtocolOrNull(&gEfiHiiStringProtocolGuid);
  ASSERT_NOT_NULL(gHiiString);
  gHiiDatabase = (EFI_HII_DATABASE_PROTOCOL *)LocateProtocolOrNull(&gEfiHiiDatabaseProtocolGuid);
  ASSERT_NOT_NULL(gHiiDatabase);
  gHiiConfigRouting = (EFI_HII_CONFIG_ROUTING_PROTOCOL *)LocateProtocolOrNull(&gEfiHiiConfigRoutingProtocolGuid);
  ASSERT_NOT_NULL(gHiiConfigRouting);
  // Font and image are looked up without an assert, so users must expect null in these two.
  gHiiFont = (EFI_HII_FONT_PROTOCOL *)LocateProtocolOrNull(&gEfiHiiFontProtocolGuid);
  gHiiImage = (EFI_HII_IMAGE_PROTOCOL *)LocateProtocolOrNull(&gEfiHiiImageProtocolGuid);

  DxeTablesLookup();
  return EFI_SUCCESS;
}

}  // extern "C"
