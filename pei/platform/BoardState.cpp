// BoardEarly's module state.
#include "library/memory/MemoryLib.h"
#include "pei/platform/Board.h"

// Holds the values that BoardEarly's steps pass to one another. BoardResetState repeats these
// initial values, so a variable added here needs a line there too; the SEV answer has its own
// reset, BoardForgetSevState.
BOOLEAN mS3Capable = FALSE;
UINT32 mPlatformBootMode = 0;
UINT32 mXenCpuidBase = 0;
BOOLEAN mXenPresent = FALSE;
UINT8 mPhysMemAddressWidth = 0;
UINT16 mHostBridgeId = 0;
UINT32 mProcessorLimit = 0;
UINT32 mS3ReservedBase = 0;
UINT32 mS3ReservedSize = 0;
XEN_INFO_RECORD mXenInfo = {};
UINT64 mFeatureControlSetting = 0;

extern "C" VOID BoardResetState() {
  mS3Capable = FALSE;
  mPlatformBootMode = 0;
  mXenCpuidBase = 0;
  mXenPresent = FALSE;
  mPhysMemAddressWidth = 0;
  mHostBridgeId = 0;
  mProcessorLimit = 0;
  mS3ReservedBase = 0;
  mS3ReservedSize = 0;
  MemZero(&mXenInfo, sizeof mXenInfo);
  mFeatureControlSetting = 0;
}
