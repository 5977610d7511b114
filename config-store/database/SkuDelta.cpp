// SKU delta records: walked with every record bounded by the image, applied only whole.
#include "config-store/database/DatabaseInternal.h"

using pcddb::Read32;
using pcddb::Read64;

extern "C" {

BOOLEAN PcdSkuIdKnown(const PCD_DATABASE *Db, UINT64 SkuId) {
  const UINT8 *Table = Db->Base + PcdHeader(Db)->SkuIdTableOffset;
  UINT64 Count = Read64(Table);
  for (UINT64 Index = 0; Index < Count; Index++) {
    if (Read64(Table + 8 + 8 * Index) == SkuId) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS PcdApplySkuDelta(PCD_DATABASE *Db, const UINT8 *Image, UINTN Start, UINTN End, UINT64 SkuId) {
  UINTN Working = PcdWorkingSize(Db->Base);
  UINTN Record = (Start + 7) & ~UINTN(7);
  // A record shorter than its header (Length 0 would never advance) ends the walk, as does one
  // that runs past the end.
  while (Record < End && End - Record >= sizeof(PCD_SKU_DELTA_HEADER)) {
    UINT32 Length = Read32(Image + Record + 16);
    if (Length < sizeof(PCD_SKU_DELTA_HEADER) || Length > End - Record) {
      break;
    }
    if (Read64(Image + Record) == SkuId && Read64(Image + Record + 8) == 0) {
      UINTN Patches = (Length - sizeof(PCD_SKU_DELTA_HEADER)) / 4;
      const UINT8 *Patch = Image + Record + sizeof(PCD_SKU_DELTA_HEADER);
      for (UINTN Index = 0; Index < Patches; Index++) {
        if ((Read32(Patch + 4 * Index) & PCD_PATCH_OFFSET_MASK) >= Working) {
          return EFI_VOLUME_CORRUPTED;
        }
      }
      // Patched in a copy first: a result that breaks the tables is refused whole.
      auto *Copy = static_cast<UINT8 *>(PoolAllocateCopy(Working, Db->Base));
      if (Copy == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      for (UINTN Index = 0; Index < Patches; Index++) {
        UINT32 Value = Read32(Patch + 4 * Index);
        Copy[Value & PCD_PATCH_OFFSET_MASK] = UINT8(Value >> PCD_PATCH_VALUE_SHIFT);
      }
      PCD_DATABASE Patched = {Copy, Working, Db->TokenBase, Db->MapBase};
      EFI_STATUS Status = PcdCheckDatabase(&Patched, FALSE);
      if (!EFI_ERROR(Status)) {
        MemCopy(Db->Base, Copy, Working);
      }
      PoolFree(Copy);
      return EFI_ERROR(Status) ? EFI_VOLUME_CORRUPTED : EFI_SUCCESS;
    }
    Record = (Record + Length + 7) & ~UINTN(7);
  }
  return EFI_NOT_FOUND;
}

}  // extern "C"
