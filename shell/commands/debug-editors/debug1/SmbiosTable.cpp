// Reading SMBIOS structures in place: bounded field and string reads, and the walk by handle.
#include "library/tables/TablesLib.h"
#include "shell/commands/debug-editors/debug1/SmbiosView.h"

extern "C" {

// Offsets at or past Length read as 0, so a field that a shorter structure lacks comes back as
// zero, not as bytes of the strings behind it.
UINT8 SmbiosRead8(const SMBIOS_VIEW_STRUCTURE *Structure, UINTN Offset) {
  return Offset < Structure->Length ? Structure->Data[Offset] : 0;
}

// A little-endian field cut by Length keeps its low part: with Length 5, offset 4 gives Data[4]
// and a zero high byte.
UINT16 SmbiosRead16(const SMBIOS_VIEW_STRUCTURE *Structure, UINTN Offset) {
  return (UINT16)(SmbiosRead8(Structure, Offset) | SmbiosRead8(Structure, Offset + 1) << 8);
}

UINT32 SmbiosRead32(const SMBIOS_VIEW_STRUCTURE *Structure, UINTN Offset) {
  return (UINT32)SmbiosRead16(Structure, Offset) | (UINT32)SmbiosRead16(Structure, Offset + 2) << 16;
}

UINT64 SmbiosRead64(const SMBIOS_VIEW_STRUCTURE *Structure, UINTN Offset) {
  return (UINT64)SmbiosRead32(Structure, Offset) | (UINT64)SmbiosRead32(Structure, Offset + 4) << 32;
}

// The structure's whole size ends with two zero bytes, so every string of the set ends inside it.
const CHAR8 *SmbiosStringByNumber(const SMBIOS_VIEW_STRUCTURE *Structure, UINTN Number) {
  if (Number == 0) {
    return nullptr;
  }
  UINT32 Offset = Structure->Length;
  const UINT32 End = Structure->Size - 1;  // the set's closing zero
  // An empty set still answers number 1 with an empty string, though SmbiosStringCount gives 0 for
  // it.
  if (Structure->Data[Offset] == 0) {
    return Number == 1 ? (const CHAR8 *)&Structure->Data[Offset] : nullptr;
  }
  // With Length 4 and the strings "ab" and "cd", Size is 11 and End is 10: number 2 starts at 7,
  // number 3 runs out at 10 and gives nullptr.
  for (UINTN Count = 1; Offset < End; Count++) {
    if (Count == Number) {
      return (const CHAR8 *)&Structure->Data[Offset];
    }
    while (Offset < End && Structure->Data[Offset] != 0) Offset++;
    Offset++;
  }
  return nullptr;
}

UINTN SmbiosStringCount(const SMBIOS_VIEW_STRUCTURE *Structure) {
  UINTN Count = 0;
  if (Structure->Data[Structure->Length] == 0) {
    return 0;
  }
  for (UINT32 Offset = Structure->Length; Offset < Structure->Size - 1; Offset++) {
    if (Structure->Data[Offset] == 0) Count++;
  }
  return Count;
}

BOOLEAN SmbiosStructureAt(const SMBIOS_VIEW_TABLE *Table, UINT32 Offset, SMBIOS_VIEW_STRUCTURE *Structure) {
  // Checked first, since Size - Offset below would wrap around.
  if (Offset >= Table->Size) {
    return FALSE;
  }
  const UINTN Size = SmbiosStructureSize(Table->Start + Offset, Table->Size - Offset);
  if (Size == 0) {
    return FALSE;
  }
  *Structure = {Table->Start + Offset, (UINT32)Size, Table->Start[Offset + 1], Table->Major, Table->Minor};
  return TRUE;
}

UINT16 SmbiosFirstHandle(const SMBIOS_VIEW_TABLE *Table) {
  if (Table->Size < sizeof(SMBIOS_STRUCTURE)) {
    return SMBIOS_HANDLE_RESERVED;
  }
  return (UINT16)(Table->Start[2] | Table->Start[3] << 8);
}

// A walk starts with the reserved handle: that call just stores the first handle and returns 0x83.
// A match returns 0 and leaves the next handle in *Handle, or the reserved one when no further
// header fits.
UINT8 SmbiosFindStructure(const SMBIOS_VIEW_TABLE *Table, UINT16 *Handle, SMBIOS_VIEW_STRUCTURE *Structure) {
  if (*Handle == SMBIOS_HANDLE_RESERVED) {
    *Handle = SmbiosFirstHandle(Table);
    return 0x83;
  }
  SMBIOS_VIEW_STRUCTURE Each;
  // SmbiosStructureAt refuses a size of 0, so the offset moves forward on each step; the first
  // structure with the handle wins.
  for (UINT32 Offset = 0; SmbiosStructureAt(Table, Offset, &Each); Offset += Each.Size) {
    if ((UINT16)(Each.Data[2] | Each.Data[3] << 8) != *Handle) {
      continue;
    }
    *Structure = Each;
    const UINT32 Next = Offset + Each.Size;
    *Handle = Next + sizeof(SMBIOS_STRUCTURE) <= Table->Size
                  ? (UINT16)(Table->Start[Next + 2] | Table->Start[Next + 3] << 8)
                  : SMBIOS_HANDLE_RESERVED;
    return 0;
  }
  *Handle = SMBIOS_HANDLE_RESERVED;
  return 0x83;
}

}  // extern "C"
