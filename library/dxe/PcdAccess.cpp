// The configuration-token protocol, located on first use, and its 32-bit members.
#include "library/debug/DebugLib.h"
#include "library/dxe/DxeLib.h"
#include "library/globals/UefiGlobals.h"

namespace {
PCD_PROTOCOL *mPcd = nullptr;
}

extern "C" {

// A failed lookup asserts, but mPcd stays null, so the next call asks the boot services again; a
// pointer once found is reused without a new lookup.
PCD_PROTOCOL *PcdProtocolLocate() {
  if (mPcd == nullptr) {
    VOID *Interface = nullptr;
    EFI_STATUS Status = gBS->LocateProtocol(&gPcdProtocolGuid, nullptr, &Interface);
    ASSERT_EFI_ERROR(Status);
    ASSERT(Interface != nullptr);
    mPcd = EFI_ERROR(Status) ? nullptr : (PCD_PROTOCOL *)Interface;
  }
  return mPcd;
}

UINT32 PcdProtocolGet32(UINTN TokenNumber) {
  PCD_PROTOCOL *Pcd = PcdProtocolLocate();
  // Without the protocol the caller gets 0, which it cannot tell from a token whose value is 0.
  return Pcd == nullptr ? 0 : Pcd->Get32(TokenNumber);
}

EFI_STATUS PcdProtocolSet32(UINTN TokenNumber, UINT32 Value) {
  PCD_PROTOCOL *Pcd = PcdProtocolLocate();
  return Pcd == nullptr ? EFI_NOT_FOUND : Pcd->Set32(TokenNumber, Value);
}

VOID DxeLibForgetPcd() { mPcd = nullptr; }

}  // extern "C"
