// The handle-parsing string package: added to the HII database once, on first need.
#include "HandleParsingStrings.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "shell/core/handle-parsing/HandleParsing.h"

extern "C" {

// Adds the string package under its own GUID and keeps the handle in a global, which also serves
// as the flag that the work is done.
constinit const EFI_GUID gHandleParsingStringPackageListGuid = {
    0xB8969637, 0x81DE, 0x43AF, {0xBC, 0x9A, 0x24, 0xD9, 0x89, 0x13, 0xF2, 0xF6}};

constinit EFI_HII_HANDLE mHandleParsingHiiHandle = nullptr;

VOID InitHandleParsingStrings() {
  if (mHandleParsingHiiHandle != nullptr) {
    return;
  }
  mHandleParsingHiiHandle =
      HiiPackagesAdd(&gHandleParsingStringPackageListGuid, gImageHandle, HandleParsingStrings, nullptr);
  // After a failure the handle stays null, so the next call tries again and reports again.
  ASSERT_TEXT(mHandleParsingHiiHandle != nullptr, "the handle-parsing string package could not be added");
}

}  // extern "C"
