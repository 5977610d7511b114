// Media presence through the Simple Network Protocol.
//
// An adapter that does not report media at once is brought to the initialised state for a
// fresh reading (an initialised one is restarted) and then put back as it was found.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/network/NetMediaInternal.h"

namespace {

struct RECEIVE_FILTERS {
  UINT32 Setting;
  UINT32 Mask;
  UINTN Count;
  EFI_MAC_ADDRESS *List;  // pool copy, NULL when Count is 0
};

EFI_STATUS ApplyFilters(EFI_SIMPLE_NETWORK_PROTOCOL *Snp, const RECEIVE_FILTERS &Filters) {
  return Snp->ReceiveFilters(Snp, Filters.Setting, Filters.Setting ^ Filters.Mask, Filters.Count == 0, Filters.Count,
                             Filters.List);
}

// Best effort after a failed restart: back to initialised, with the filters it had.
VOID RestoreInitialised(EFI_SIMPLE_NETWORK_PROTOCOL *Snp, const RECEIVE_FILTERS &Filters) {
  if (Snp->Mode->State == EfiSimpleNetworkStopped) {
    Snp->Start(Snp);
  }
  if (Snp->Mode->State == EfiSimpleNetworkStarted) {
    Snp->Initialize(Snp, 0, 0);
  }
  if (Snp->Mode->State == EfiSimpleNetworkInitialized) {
    ApplyFilters(Snp, Filters);
  }
}

EFI_STATUS DetectOnInitialised(EFI_SIMPLE_NETWORK_PROTOCOL *Snp, BOOLEAN *MediaPresent) {
  EFI_SIMPLE_NETWORK_MODE *Mode = Snp->Mode;
  RECEIVE_FILTERS Filters = {Mode->ReceiveFilterSetting, Mode->ReceiveFilterMask, Mode->MCastFilterCount, nullptr};
  // The mode holds at most MAX_MCAST_FILTER_CNT addresses; a larger count is not read past it.
  if (Filters.Count > MAX_MCAST_FILTER_CNT) {
    Filters.Count = MAX_MCAST_FILTER_CNT;
  }
  if (Filters.Count != 0) {
    Filters.List = (EFI_MAC_ADDRESS *)PoolAllocateCopy(Filters.Count * sizeof(EFI_MAC_ADDRESS), Mode->MCastFilter);
    ASSERT_TEXT(Filters.List != nullptr, "MCastFilter != ((void *) 0)");
    if (Filters.List == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }

  EFI_STATUS Status = Snp->Shutdown(Snp);
  if (!EFI_ERROR(Status)) {
    Status = Snp->Stop(Snp);
  }
  if (!EFI_ERROR(Status)) {
    Status = Snp->Start(Snp);
  }
  if (!EFI_ERROR(Status)) {
    Status = Snp->Initialize(Snp, 0, 0);
  }
  if (!EFI_ERROR(Status)) {
    *MediaPresent = Snp->Mode->MediaPresent;
    Status = ApplyFilters(Snp, Filters);
  } else {
    RestoreInitialised(Snp, Filters);
  }

  if (Filters.List != nullptr) {
    PoolFree(Filters.List);
  }
  return Status;
}

EFI_STATUS DetectOnStoppedOrStarted(EFI_SIMPLE_NETWORK_PROTOCOL *Snp, BOOLEAN *MediaPresent) {
  BOOLEAN WasStopped = Snp->Mode->State == EfiSimpleNetworkStopped;
  EFI_STATUS Status;
  if (WasStopped) {
    Status = Snp->Start(Snp);
    if (EFI_ERROR(Status)) {
      Snp->Stop(Snp);
      return Status;
    }
  }
  Status = Snp->Initialize(Snp, 0, 0);
  if (EFI_ERROR(Status)) {
    Status = EFI_DEVICE_ERROR;
  } else {
    *MediaPresent = Snp->Mode->MediaPresent;
    Snp->Shutdown(Snp);
  }
  if (WasStopped) {
    Snp->Stop(Snp);
  }
  return Status;
}

}  // namespace

extern "C" EFI_STATUS NetMediaDetect(EFI_HANDLE ServiceHandle, BOOLEAN *MediaPresent) {
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = nullptr;
  if (MediaPresent == nullptr || NetSnpHandleOf(ServiceHandle, &Snp) == nullptr || Snp->Mode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Snp->Mode->MediaPresentSupported) {
    return EFI_UNSUPPORTED;
  }
  UINT32 InterruptStatus = 0;
  EFI_STATUS Status = Snp->GetStatus(Snp, &InterruptStatus, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Snp->Mode->MediaPresent) {
    *MediaPresent = TRUE;
    return EFI_SUCCESS;
  }
  switch (Snp->Mode->State) {
    case EfiSimpleNetworkInitialized:
      return DetectOnInitialised(Snp, MediaPresent);
    case EfiSimpleNetworkStopped:
    case EfiSimpleNetworkStarted:
      return DetectOnStoppedOrStarted(Snp, MediaPresent);
    default:
      return EFI_DEVICE_ERROR;
  }
}
