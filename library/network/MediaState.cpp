// Media state from the adapter information protocol, falling back to the SNP.
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/network/NetMediaInternal.h"

namespace {

// One reading of the media-state block; the block is freed whatever the answer.
EFI_STATUS ReadMediaStateBlock(EFI_ADAPTER_INFORMATION_PROTOCOL *Aip, EFI_STATUS *MediaState) {
  VOID *Block = nullptr;
  UINTN BlockSize = 0;
  EFI_STATUS Status = Aip->GetInformation(Aip, &gEfiAdapterInfoMediaStateGuid, &Block, &BlockSize);
  if (!EFI_ERROR(Status)) {
    if (Block == nullptr || BlockSize < sizeof(EFI_ADAPTER_INFO_MEDIA_STATE)) {
      Status = EFI_DEVICE_ERROR;  // a block too small to hold the state
    } else {
      *MediaState = ((const EFI_ADAPTER_INFO_MEDIA_STATE *)Block)->MediaState;
    }
  }
  if (Block != nullptr) {
    PoolFree(Block);
  }
  return Status;
}

EFI_STATUS DetectThroughSnp(EFI_HANDLE ServiceHandle, EFI_STATUS *MediaState) {
  BOOLEAN MediaPresent = FALSE;
  EFI_STATUS Status = NetMediaDetect(ServiceHandle, &MediaPresent);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *MediaState = MediaPresent ? EFI_SUCCESS : EFI_NO_MEDIA;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS NetMediaStateRead(EFI_HANDLE ServiceHandle, UINT64 Timeout, BOOLEAN WaitWhileNotReady,
                             EFI_STATUS *MediaState) {
  if (MediaState == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *MediaState = EFI_SUCCESS;
  EFI_HANDLE SnpHandle = NetSnpHandleOf(ServiceHandle, nullptr);
  if (SnpHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(SnpHandle, &gEfiAdapterInformationProtocolGuid, &Interface)) ||
      Interface == nullptr) {
    return DetectThroughSnp(ServiceHandle, MediaState);
  }
  EFI_ADAPTER_INFORMATION_PROTOCOL *Aip = (EFI_ADAPTER_INFORMATION_PROTOCOL *)Interface;
  EFI_STATUS Status = ReadMediaStateBlock(Aip, MediaState);
  if (Status == EFI_UNSUPPORTED) {
    return DetectThroughSnp(ServiceHandle, MediaState);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!WaitWhileNotReady || Timeout < NET_MEDIA_POLL_MINIMUM_TIMEOUT) {
    return EFI_SUCCESS;
  }
  for (UINT64 Waited = 0; *MediaState == EFI_NOT_READY;) {
    if (Waited >= Timeout) {
      return EFI_TIMEOUT;
    }
    // The last wait is cut to what is left of the timeout.
    UINT64 Step = Timeout - Waited < NET_MEDIA_POLL_INTERVAL ? Timeout - Waited : NET_MEDIA_POLL_INTERVAL;
    gBS->Stall((UINTN)((Step + 9) / 10));  // 100 ns units to microseconds
    Waited += Step;
    Status = ReadMediaStateBlock(Aip, MediaState);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}
