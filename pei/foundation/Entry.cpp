// The image entry SEC calls: entry(hand-off data, PPI list). Never returns.
#include "Foundation.h"
#include "library/pei/PeiLib.h"

// Caller id of the foundation's own status codes: its file name.
extern const EFI_GUID gPeiModuleCallerId = {
    0x52C05B14, 0x0B98, 0x496C, {0xBC, 0x3B, 0x04, 0xB5, 0x02, 0x11, 0xD6, 0x80}};

extern "C" VOID EFIAPI EarlyFoundationEntry(const EFI_SEC_PEI_HAND_OFF *SecCoreData,
                                            const EFI_PEI_PPI_DESCRIPTOR *PpiList) {
  FoundationMain(SecCoreData, PpiList, nullptr);
  DeadLoop();
}
