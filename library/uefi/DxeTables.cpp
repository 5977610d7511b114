// Start-up lookup of the HOB list and DXE services configuration tables.
#include "Pi/PiDxeServices.h"
#include "Pi/PiHob.h"
#include "library/debug/DebugLib.h"
#include "library/uefi/UefiLib.h"

extern "C" {

VOID *gHobList = nullptr;
EFI_DXE_SERVICES *gDS = nullptr;

VOID DxeTablesLookup() {
  EFI_STATUS Status = FindConfigurationTable(&gEfiHobListGuid, &gHobList);
  ASSERT_EFI_ERROR(Status);
  Status = FindConfigurationTable(&gEfiDxeServicesTableGuid, (VOID **)&gDS);
  ASSERT_EFI_ERROR(Status);
}

}  // extern "C"
