// Enumeration, token information and the SKU of the PEI database.
#include "config-store/early/EarlyInternal.h"
#include "library/debug/DebugLib.h"

extern "C" {

// Start with 0 and pass the number back in. With 3 tokens outside the GUID spaces the calls give
// 1, 2, 3, then EFI_NOT_FOUND with the number back at 0. A number above the last is refused and
// left as it was.
EFI_STATUS EFIAPI PeiPcdGetNextToken(const EFI_GUID *Guid, UINTN *TokenNumber) {
  PCD_DATABASE Db;
  if (TokenNumber == nullptr || !early::FindDatabase(&Db)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Guid != nullptr) {
    return PcdNextExToken(&Db, Guid, TokenNumber);
  }
  UINTN Last = PcdNonExCount(&Db);
  if (*TokenNumber > Last) {
    return EFI_NOT_FOUND;
  }
  if (*TokenNumber == Last) {
    *TokenNumber = 0;
    return EFI_NOT_FOUND;
  }
  (*TokenNumber)++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiPcdGetNextTokenSpace(const EFI_GUID **Guid) {
  PCD_DATABASE Db;
  if (Guid == nullptr || !early::FindDatabase(&Db)) {
    return EFI_INVALID_PARAMETER;
  }
  return PcdNextTokenSpace(&Db, Guid);
}

EFI_STATUS EFIAPI PeiPcdGetInfo(UINTN TokenNumber, EFI_PCD_INFO *Info) {
  PCD_DATABASE Db;
  if (Info == nullptr || !early::FindDatabase(&Db)) {
    return EFI_INVALID_PARAMETER;
  }
  // Numbers above this count belong to tokens in GUID spaces and are reached through
  // PeiPcdGetInfoEx.
  if (TokenNumber > PcdNonExCount(&Db)) {
    return EFI_NOT_FOUND;
  }
  // Token 0 names no token, yet it succeeds with an empty description.
  if (TokenNumber == 0) {
    *Info = {EFI_PCD_TYPE_8, 0, nullptr};
    return EFI_SUCCESS;
  }
  PcdFillTokenInfo(&Db, TokenNumber - 1, Info);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiPcdGetInfoEx(const EFI_GUID *Guid, UINTN TokenNumber, EFI_PCD_INFO *Info) {
  if (Guid == nullptr) {
    return PeiPcdGetInfo(TokenNumber, Info);
  }
  PCD_DATABASE Db;
  if (Info == nullptr || !early::FindDatabase(&Db)) {
    return EFI_INVALID_PARAMETER;
  }
  return PcdExTokenInfo(&Db, Guid, TokenNumber, Info);
}

UINTN EFIAPI PeiPcdGetSku() {
  PCD_DATABASE Db;
  // 0 stands both for the default SKU and for a missing database.
  return early::FindDatabase(&Db) ? UINTN(PcdHeader(&Db)->CurrentSkuId) : 0;
}

// The SKU can leave 0 once. A failed attempt leaves it at 0, so a later call may still succeed.
VOID EFIAPI PeiPcdSetSku(UINTN SkuId) {
  PCD_DATABASE Db;
  if (!early::FindDatabase(&Db)) {
    return;
  }
  auto *Header = reinterpret_cast<PCD_DATABASE_HEADER *>(Db.Base);
  DEBUG((DEBUG_INFO, "ConfigStoreEarly - SkuId 0x%lx is to be set.\n", UINT64(SkuId)));
  // Tested before the change-once rule, so repeating the current SKU is quiet and raises no
  // assertion.
  if (SkuId == Header->CurrentSkuId) {
    DEBUG((DEBUG_INFO, "ConfigStoreEarly - SkuId is same to current system Sku.\n"));
    return;
  }
  if (Header->CurrentSkuId != 0) {
    DEBUG((DEBUG_ERROR, "ConfigStoreEarly - The SKU Id could be changed only once."));
    DEBUG((DEBUG_ERROR,
           "ConfigStoreEarly - The SKU Id was set to 0x%lx already, it could not be set to 0x%lx any more.",
           Header->CurrentSkuId, UINT64(SkuId)));
    ASSERT(FALSE);
    return;
  }
  if (PcdSkuIdKnown(&Db, SkuId)) {
    DEBUG((DEBUG_INFO, "ConfigStoreEarly - SkuId is found in SkuId table.\n"));
    UINTN ImageSize = 0;
    // The SKU's differences are not in the working copy, so they are fetched from the image in the
    // module's file.
    const UINT8 *Image = early::FindOwnImage(&ImageSize);
    if (Image != nullptr) {
      const auto *ImageHeader = reinterpret_cast<const PCD_DATABASE_HEADER *>(Image);
      if (!EFI_ERROR(PcdApplySkuDelta(&Db, Image, ImageHeader->Length, ImageHeader->FullLength, SkuId))) {
        // Stored after the delta has been applied, so a nonzero SKU means that its values are in
        // the database.
        Header->CurrentSkuId = SkuId;
        DEBUG((DEBUG_INFO, "ConfigStoreEarly - Set current SKU Id to 0x%lx.\n", UINT64(SkuId)));
        return;
      }
    }
  }
  DEBUG((DEBUG_ERROR, "ConfigStoreEarly - Invalid input SkuId, the default SKU Id will be still used.\n"));
}

}  // extern "C"
