// Enumeration over both databases, token information and the SKU.
#include "config-store/late/LateInternal.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"

namespace {

// Answers token walks, token information queries and SKU calls from the two databases in mPcdLate.
// An ex-token question goes to the PEI map first and, when that gives an error, to the DXE map; an
// empty map is skipped. Plain token numbers form two ranges, PEI before DXE. The token-space walk
// uses a merged list that is built once and kept, while a SKU change patches both databases under
// the lock.
BOOLEAN PeiMapEmpty() { return mPcdLate.PeiCount == 0 || PcdHeader(&mPcdLate.Pei)->ExTokenCount == 0; }
BOOLEAN DxeMapEmpty() { return PcdHeader(&mPcdLate.Dxe)->ExTokenCount == 0; }

// Both passes share one array and one count. SpacesBuilt is set last, so after a failed allocation
// the next call tries again.
VOID BuildTokenSpaces() {
  if (mPcdLate.SpacesBuilt) {
    return;
  }
  // An ex token brings in one space at most, so 3 PEI and 2 DXE ex tokens need 5 slots. The PEI
  // header is read even when PeiCount is 0, so Pei must point at a header then too.
  UINTN Capacity = UINTN(PcdHeader(&mPcdLate.Pei)->ExTokenCount) + PcdHeader(&mPcdLate.Dxe)->ExTokenCount;
  mPcdLate.Spaces = static_cast<const EFI_GUID **>(PoolAllocateZeroed((Capacity + 1) * sizeof(EFI_GUID *)));
  ASSERT_NOT_NULL(mPcdLate.Spaces);
  if (mPcdLate.Spaces == nullptr) {
    return;
  }
  mPcdLate.SpaceCount = 0;
  if (!PeiMapEmpty()) {
    PcdDistinctTokenSpaces(&mPcdLate.Pei, mPcdLate.Spaces, Capacity, &mPcdLate.SpaceCount);
  }
  if (!DxeMapEmpty()) {
    PcdDistinctTokenSpaces(&mPcdLate.Dxe, mPcdLate.Spaces, Capacity, &mPcdLate.SpaceCount);
  }
  mPcdLate.SpacesBuilt = TRUE;
}

}  // namespace

extern "C" {

// Without a GUID, the end of the walk writes 0, while a number outside both ranges is left as it
// was; both return EFI_NOT_FOUND.
EFI_STATUS EFIAPI DxePcdGetNextToken(const EFI_GUID *Guid, UINTN *TokenNumber) {
  if (TokenNumber == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Guid != nullptr) {
    if (PeiMapEmpty() && DxeMapEmpty()) {
      return EFI_NOT_FOUND;
    }
    if (!PeiMapEmpty() && !EFI_ERROR(PcdNextExToken(&mPcdLate.Pei, Guid, TokenNumber))) {
      return EFI_SUCCESS;
    }
    // A walk that ended in the PEI map left 0: the DXE map goes on with its first token.
    return DxeMapEmpty() ? EFI_NOT_FOUND : PcdNextExToken(&mPcdLate.Dxe, Guid, TokenNumber);
  }
  UINTN Number = *TokenNumber;
  UINTN PeiLast = mPcdLate.PeiNonExCount;
  // With PeiCount 14, PeiNonExCount 9 and DxeNonExCount 5 the ranges are 1 to 9 and 15 to 19; 10
  // to 14 are ex tokens and are refused.
  UINTN DxeFirst = UINTN(mPcdLate.PeiCount) + 1;
  UINTN DxeLast = UINTN(mPcdLate.PeiCount) + mPcdLate.DxeNonExCount;
  // A count of 0 leaves its range empty: PeiLast is then 0, and DxeLast is DxeFirst - 1.
  BOOLEAN InPei = Number >= 1 && Number <= PeiLast;
  BOOLEAN InDxe = Number >= DxeFirst && Number <= DxeLast;
  if (Number != 0 && !InPei && !InDxe) {
    return EFI_NOT_FOUND;
  }
  if (Number == 0) {
    Number = PeiLast >= 1 ? 1 : (mPcdLate.DxeNonExCount != 0 ? DxeFirst : 0);
  } else if (InPei && Number == PeiLast) {
    Number = mPcdLate.DxeNonExCount != 0 ? DxeFirst : 0;
  } else if (InDxe && Number == DxeLast) {
    Number = 0;
  } else {
    Number++;
  }
  *TokenNumber = Number;
  return Number == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS EFIAPI DxePcdGetNextTokenSpace(const EFI_GUID **Guid) {
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (PeiMapEmpty() && DxeMapEmpty()) {
    return EFI_NOT_FOUND;
  }
  BuildTokenSpaces();
  if (mPcdLate.Spaces == nullptr || mPcdLate.SpaceCount == 0) {
    return EFI_NOT_FOUND;
  }
  if (*Guid == nullptr) {
    *Guid = mPcdLate.Spaces[0];
    return EFI_SUCCESS;
  }
  for (UINTN Index = 0; Index < mPcdLate.SpaceCount; Index++) {
    // Compared by value, so the caller may pass its own copy of a GUID; one that is not in the
    // list leaves *Guid unchanged.
    if (CompareGuid(mPcdLate.Spaces[Index], *Guid)) {
      if (Index + 1 == mPcdLate.SpaceCount) {
        *Guid = nullptr;
        return EFI_NOT_FOUND;
      }
      *Guid = mPcdLate.Spaces[Index + 1];
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI DxePcdGetInfo(UINTN TokenNumber, EFI_PCD_INFO *Info) {
  if (Info == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (TokenNumber == 0) {
    *Info = {EFI_PCD_TYPE_8, 0, nullptr};
    return EFI_SUCCESS;
  }
  // Ex tokens are turned away here even though they have a system number; they are asked for by
  // GUID through DxePcdGetInfoEx.
  if (!late::IsNonEx(TokenNumber)) {
    return EFI_NOT_FOUND;
  }
  UINTN Entry = 0;
  PCD_DATABASE *Db = late::Select(TokenNumber, &Entry);
  PcdFillTokenInfo(Db, Entry, Info);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DxePcdGetInfoEx(const EFI_GUID *Guid, UINTN TokenNumber, EFI_PCD_INFO *Info) {
  if (Guid == nullptr) {
    return DxePcdGetInfo(TokenNumber, Info);
  }
  if (Info == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!PeiMapEmpty() && !EFI_ERROR(PcdExTokenInfo(&mPcdLate.Pei, Guid, TokenNumber, Info))) {
    return EFI_SUCCESS;
  }
  return DxeMapEmpty() ? EFI_NOT_FOUND : PcdExTokenInfo(&mPcdLate.Dxe, Guid, TokenNumber, Info);
}

UINTN EFIAPI DxePcdGetSku() { return UINTN(PcdHeader(&mPcdLate.Dxe)->CurrentSkuId); }

VOID EFIAPI DxePcdSetSku(UINTN SkuId) {
  auto *Header = reinterpret_cast<PCD_DATABASE_HEADER *>(mPcdLate.Dxe.Base);
  DEBUG((DEBUG_INFO, "ConfigStoreLate - SkuId 0x%lx is to be set.\n", UINT64(SkuId)));
  if (SkuId == Header->CurrentSkuId) {
    DEBUG((DEBUG_INFO, "ConfigStoreLate - SkuId is same to current system Sku.\n"));
    return;
  }
  // 0 means that no SKU was chosen yet. After 5, another 5 has already returned quietly above,
  // while 3 or 0 ends here.
  if (Header->CurrentSkuId != 0) {
    DEBUG((DEBUG_ERROR, "ConfigStoreLate - The SKU Id could be changed only once."));
    DEBUG((DEBUG_ERROR, "ConfigStoreLate - The SKU Id was set to 0x%lx already, it could not be set to 0x%lx any more.",
           Header->CurrentSkuId, UINT64(SkuId)));
    ASSERT(FALSE);
    return;
  }
  if (PcdSkuIdKnown(&mPcdLate.Dxe, SkuId)) {
    DEBUG((DEBUG_INFO, "ConfigStoreLate - SkuId is found in SkuId table.\n"));
    EFI_STATUS Status = EFI_SUCCESS;
    // Without a full PEI image there is no delta to read, and Status stays EFI_SUCCESS so that the
    // DXE half still runs.
    if (mPcdLate.FullPeiImage != nullptr) {
      late::Lock();
      Status = PcdApplySkuDelta(&mPcdLate.Pei, mPcdLate.FullPeiImage, PcdHeader(&mPcdLate.Pei)->Length,
                                mPcdLate.FullPeiImageSize, SkuId);
      late::Unlock();
    }
    if (!EFI_ERROR(Status)) {
      late::Lock();
      Status = PcdApplySkuDelta(&mPcdLate.Dxe, mPcdLate.DxeImage, PcdHeader(&mPcdLate.Dxe)->Length,
                                mPcdLate.DxeImageSize, SkuId);
      late::Unlock();
    }
    if (!EFI_ERROR(Status)) {
      // Recorded only after both halves succeeded, so after a failure the SKU still reads 0 and a
      // later call may try again.
      Header->CurrentSkuId = SkuId;
      DEBUG((DEBUG_INFO, "ConfigStoreLate - Set current SKU Id to 0x%lx.\n", UINT64(SkuId)));
      return;
    }
  }
  DEBUG((DEBUG_ERROR, "ConfigStoreLate - Invalid input SkuId, the default SKU Id will be still used.\n"));
}

}  // extern "C"
