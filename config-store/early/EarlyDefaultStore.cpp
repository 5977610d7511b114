// The default-store callback: the first time PcdDefaultStoreId is set, the variable-store defaults
// of PcdDefaultStoreBuffer become a GUID HOB, patched for the chosen (SKU, default store). Every
// section, entry and patch is bounded by the buffer's stated total, the token's size and the
// image's size: a malformed buffer ends the walk instead of looping or writing outside.
#include "Guid/KapuTokenSpace.h"
#include "config-store/early/EarlyInternal.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace early {

namespace {

constexpr UINTN kDefaultStoreIdEx = 0x30004;
constexpr UINTN kDefaultStoreBufferEx = 0x30005;
constexpr UINT32 kFirstSection = 16;
constexpr UINT32 kEndOfSections = 0xFFFFFFFF;

struct Section {
  UINT32 Offset;      // in the buffer
  UINT32 Size;        // from the section start
  UINT32 HeaderSize;  // from offset 4: the size field itself and the entries
};

// The section at Offset, when its fields fit the buffer's total.
BOOLEAN ReadSection(const UINT8 *Buffer, UINT32 Total, UINT32 Offset, Section *Out) {
  if (Offset > Total || Total - Offset < 8) {
    return FALSE;
  }
  Out->Offset = Offset;
  Out->Size = UnalignedRead32(Buffer + Offset);
  Out->HeaderSize = UnalignedRead32(Buffer + Offset + 4);
  return Out->Size != kEndOfSections && Out->Size >= 8 && Out->Size <= Total - Offset && Out->HeaderSize >= 4 &&
         Out->HeaderSize <= Out->Size - 4;
}

BOOLEAN SectionHasEntry(const UINT8 *Buffer, const Section &Where, UINT64 SkuId, UINT16 StoreId) {
  UINTN Entries = (Where.HeaderSize - 4) / 16;
  const UINT8 *Entry = Buffer + Where.Offset + 8;
  for (UINTN Index = 0; Index < Entries; Index++, Entry += 16) {
    if (UnalignedRead64(Entry) == SkuId && UnalignedRead16(Entry + 8) == StoreId) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

VOID EFIAPI DefaultStoreNotify(const EFI_GUID *, UINTN, VOID *Data, UINTN Size) {
  UINTN BufferSize = PeiPcdGetSizeEx(&gKapuTokenSpaceGuid, kDefaultStoreBufferEx);
  if (BufferSize > 16 && Data != nullptr && Size == sizeof(UINT16)) {
    const auto *Buffer = static_cast<const UINT8 *>(PeiPcdGetPtrEx(&gKapuTokenSpaceGuid, kDefaultStoreBufferEx));
    UINT16 StoreId = UnalignedRead16(Data);
    UINT32 Total = UnalignedRead32(Buffer + 4);
    if (Total > BufferSize) {
      Total = UINT32(BufferSize);
    }
    Section First;
    UINT32 ImageOffset = 0, ImageSize = 0;
    BOOLEAN Valid = ReadSection(Buffer, Total, kFirstSection, &First);
    if (Valid) {
      ImageOffset = First.Offset + 4 + First.HeaderSize;
      Valid = First.Size - 4 - First.HeaderSize >= 20;
      ImageSize = Valid ? UnalignedRead32(Buffer + ImageOffset + 16) : 0;
      Valid = Valid && ImageSize >= 20 && ImageSize <= First.Size - 4 - First.HeaderSize;
    }
    if (!Valid) {
      DEBUG((DEBUG_ERROR, "ConfigStoreEarly - the default-store buffer is malformed; no defaults HOB\n"));
    } else {
      auto *Copy =
          static_cast<UINT8 *>(AddGuidHob(reinterpret_cast<const EFI_GUID *>(Buffer + ImageOffset), ImageSize));
      ASSERT_NOT_NULL(Copy);
      if (Copy != nullptr) {
        MemCopy(Copy, Buffer + ImageOffset, ImageSize);
        UINT64 SkuId = PeiPcdGetSku();
        if (!SectionHasEntry(Buffer, First, SkuId, StoreId)) {
          Section Later;
          UINT32 Offset = kFirstSection + ((First.Size + 7) & ~7U);
          while (ReadSection(Buffer, Total, Offset, &Later)) {
            if (SectionHasEntry(Buffer, Later, SkuId, StoreId)) {
              UINT32 PatchStart = Later.Offset + 4 + Later.HeaderSize;
              UINT32 Patches = (Later.Offset + Later.Size - PatchStart) / 4;
              BOOLEAN Inside = TRUE;
              for (UINT32 Index = 0; Index < Patches && Inside; Index++) {
                Inside = (UnalignedRead32(Buffer + PatchStart + 4 * Index) & 0xFFFFFF) < ImageSize;
              }
              if (!Inside) {
                DEBUG((DEBUG_ERROR, "ConfigStoreEarly - a default-store patch lies outside the image; not applied\n"));
                break;
              }
              for (UINT32 Index = 0; Index < Patches; Index++) {
                UINT32 Patch = UnalignedRead32(Buffer + PatchStart + 4 * Index);
                Copy[Patch & 0xFFFFFF] = UINT8(Patch >> 24);
              }
              break;
            }
            UINT64 Next = (UINT64(Offset) + Later.Size + 7) & ~UINT64(7);
            if (Next <= Offset || Next > Total) {
              break;
            }
            Offset = UINT32(Next);
          }
        }
      }
    }
  }
  EFI_STATUS Status = PeiPcdCancelCallback(&gKapuTokenSpaceGuid, kDefaultStoreIdEx, DefaultStoreNotify);
  ASSERT_TEXT(!EFI_ERROR(Status), "!EFI_ERROR (Status)");
}

}  // namespace early
