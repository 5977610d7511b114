// The start-up code of the host build: a placeholder of the firmware code's size, so the wake-up
// buffer, its backup and the exchange record are laid out as on a machine. Host tests play the
// APs themselves (ApRunOnce).
#include "MpInternal.h"

namespace {
UINT8 mStartupCode[0x180] = {0xFA, 0x66, 0x89, 0xC5};
}

extern "C" {

VOID GetStartupCodeMap(MP_STARTUP_CODE_MAP *Map) {
  Map->Start = reinterpret_cast<UINTN>(mStartupCode);
  Map->Size = sizeof mStartupCode;
  Map->Entry32Offset = 0x40;
  Map->Entry64Offset = 0x80;
  Map->RelocateApLoopStart = 0;
  Map->RelocateApLoopSize = 0;
}

VOID EFIAPI InitializeFloatingPointUnits() {}

}  // extern "C"
