// The image's entry: the HII and device-path lookups, then the driver's own set-up.
#include "FormPainterInternal.h"
#include "library/hii/HiiLib.h"
#include "library/runtime/ModuleEntry.h"

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  UefiLibConstructor();
  return FormPainterStart(ImageHandle);
}
