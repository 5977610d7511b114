// BoardEarly's image entry.
#include "pei/platform/Board.h"

// Passes the PEI entry call on to BoardEarlyMain, whose status becomes the image's own result.
extern const EFI_GUID gPeiModuleCallerId = {
    0x5C4F2B17, 0x8E3A, 0x4D61, {0xA9, 0x0C, 0x3B, 0x72, 0xE1, 0x5D, 0x84, 0x26}};

extern "C" EFI_STATUS EFIAPI PlatformInitEntry(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **PeiServices) {
  return BoardEarlyMain(PeiServices);
}
