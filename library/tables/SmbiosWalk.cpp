// Bounded walks over SMBIOS structures: nothing is read past the bytes the caller names.
#include "library/tables/TablesLib.h"

namespace {

constexpr UINT8 kEventLogType = 15;
constexpr UINT8 kMemoryMappedAccess = 3;

// Reads byte by byte, so the field may lie at any address: 0x00, 0x01 gives 0x0100.
UINT16 Le16(const UINT8 *Bytes) { return static_cast<UINT16>(Bytes[0] | Bytes[1] << 8); }
UINT32 Le32(const UINT8 *Bytes) {
  return static_cast<UINT32>(Le16(Bytes)) | static_cast<UINT32>(Le16(Bytes + 2)) << 16;
}

}  // namespace

extern "C" {

UINTN SmbiosStructureSize(const VOID *Structure, UINTN Remaining) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Structure);
  // The order matters: the Length byte is read only once four bytes are known to be there.
  if (Remaining < sizeof(SMBIOS_STRUCTURE) || Bytes[1] < sizeof(SMBIOS_STRUCTURE) || Bytes[1] > Remaining) {
    return 0;
  }
  // The string set ends at the first pair of NULs from the end of the formatted part.
  for (UINTN Index = Bytes[1]; Index + 1 < Remaining; Index++) {
    // With Length 4 and no strings the NULs lie at 4 and 5, and the size is 6.
    if (Bytes[Index] == 0 && Bytes[Index + 1] == 0) {
      return Index + 2;
    }
  }
  return 0;
}

VOID SmbiosMeasureTable(const VOID *Table, UINTN Length, SMBIOS_TABLE_MEASURE *Measure) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Table);
  *Measure = SMBIOS_TABLE_MEASURE{};
  UINTN Offset = 0;
  // Each whole structure takes at least 6 bytes, so Offset moves forward on every pass and the
  // loop ends.
  while (Offset < Length) {
    const UINTN Size = SmbiosStructureSize(Bytes + Offset, Length - Offset);
    // The rest counts as one structure, but Offset stays where it is, so WalkedLength leaves these
    // bytes out.
    if (Size == 0) {
      const UINTN Rest = Length - Offset;
      Measure->Damaged = TRUE;
      Measure->Structures++;
      if (Rest > Measure->MaxStructureSize) {
        Measure->MaxStructureSize = Rest > 0xFFFF ? 0xFFFF : static_cast<UINT16>(Rest);
      }
      break;
    }
    Measure->Structures++;
    if (Size > Measure->MaxStructureSize) {
      // The field has 16 bits: a larger size is stored as 0xFFFF rather than cut to its low half.
      Measure->MaxStructureSize = Size > 0xFFFF ? 0xFFFF : static_cast<UINT16>(Size);
    }
    Offset += Size;
    // Offset has already moved on, so the type byte of the structure just walked is Size bytes
    // back.
    if (Bytes[Offset - Size] == SMBIOS_TYPE_END_OF_TABLE) {
      Measure->EndOfTable = TRUE;
      break;
    }
  }
  Measure->WalkedLength = Offset;
}

BOOLEAN SmbiosMemoryMappedLog(const VOID *Structure, UINTN Size, UINT32 *Address, UINT16 *AreaLength) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Structure);
  // Both the bytes available and the structure's own Length must reach 0x14, or the address could
  // be read from the strings. The outputs are written only after all checks pass.
  if (Size < SMBIOS_LOG_ADDRESS_OFFSET + 4 || Bytes[0] != kEventLogType || Bytes[1] < SMBIOS_LOG_ADDRESS_OFFSET + 4 ||
      Bytes[0x0A] != kMemoryMappedAccess) {
    return FALSE;
  }
  *AreaLength = Le16(Bytes + 0x04);
  *Address = Le32(Bytes + SMBIOS_LOG_ADDRESS_OFFSET);
  return TRUE;
}

}  // extern "C"
