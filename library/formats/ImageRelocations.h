// Base relocations of PE32/PE32+ and TE images (part of FormatsLib.h): the blocks of a relocation
// table and their entries, the fix-up of one entry, and a whole table applied to a laid-out image.
#pragma once

#include "IndustryStandard/PeImage.h"
#include "library/formats/ByteReader.h"

struct RELOCATION_BLOCK {
  EFI_IMAGE_BASE_RELOCATION Header;  // the page the block fixes up and the block's size
  UINT64 Offset;                     // of the block in the table
  UINT32 EntryCount;                 // 16-bit entries behind the header
};

// What stopped PeApplyBaseRelocations, for the caller's message.
struct RELOCATION_FAULT {
  UINT32 BlockSize;  // of the block being applied
  UINT16 Type;       // of the entry being applied
};

// The block at Offset of a relocation table of TableSize bytes.
//   EFI_NOT_FOUND         Offset is at or past the end of the table: the walk is over
//   EFI_BUFFER_TOO_SMALL  fewer bytes than a block header remain
//   EFI_VOLUME_CORRUPTED  a block size that misses its header or runs past the table (Header is read)
inline EFI_STATUS PeReadRelocationBlock(const UINT8 *Table, UINT64 TableSize, UINT64 Offset, RELOCATION_BLOCK *Block) {
  *Block = RELOCATION_BLOCK{};
  Block->Offset = Offset;
  if (Offset >= TableSize) {
    return EFI_NOT_FOUND;
  }
  if (ReadRecordAt(Table, TableSize, Offset, &Block->Header) != EFI_SUCCESS) {
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Block->Header.SizeOfBlock < sizeof(EFI_IMAGE_BASE_RELOCATION) || Block->Header.SizeOfBlock > TableSize - Offset) {
    return EFI_VOLUME_CORRUPTED;
  }
  Block->EntryCount = (Block->Header.SizeOfBlock - (UINT32)sizeof(EFI_IMAGE_BASE_RELOCATION)) / sizeof(UINT16);
  return EFI_SUCCESS;
}

// Entry Index of a block PeReadRelocationBlock read: its type and the address it fixes up.
//   EFI_NOT_FOUND  the block has fewer entries
inline EFI_STATUS PeReadRelocationEntry(const UINT8 *Table, const RELOCATION_BLOCK *Block, UINT32 Index, UINT16 *Type,
                                        UINT64 *Rva) {
  if (Index >= Block->EntryCount) {
    return EFI_NOT_FOUND;
  }
  UINT16 Entry = ReadLe16(Table + Block->Offset + sizeof(EFI_IMAGE_BASE_RELOCATION) + (UINT64)Index * sizeof(UINT16));
  *Type = (UINT16)(Entry >> 12);
  *Rva = (UINT64)Block->Header.VirtualAddress + (Entry & 0xFFF);
  return EFI_SUCCESS;
}

// Bytes an entry of Type changes: 0 for EFI_IMAGE_REL_BASED_ABSOLUTE and for types not applied here.
inline UINT32 PeRelocationWidth(UINT16 Type) {
  switch (Type) {
    case EFI_IMAGE_REL_BASED_DIR64:
      return 8;
    case EFI_IMAGE_REL_BASED_HIGHLOW:
      return 4;
    case EFI_IMAGE_REL_BASED_HIGH:
    case EFI_IMAGE_REL_BASED_LOW:
      return 2;
    default:
      return 0;
  }
}

// Adds Delta (the distance from the preferred base) to the PeRelocationWidth(Type) bytes at Target.
inline VOID PeApplyRelocation(UINT8 *Target, UINT16 Type, UINT64 Delta) {
  UINT32 Width = PeRelocationWidth(Type);
  UINT64 Value = 0;
  for (UINT32 Index = 0; Index < Width; Index++) {
    Value |= (UINT64)Target[Index] << (8 * Index);
  }
  Value += Type == EFI_IMAGE_REL_BASED_HIGH ? Delta >> 16 : Delta;
  for (UINT32 Index = 0; Index < Width; Index++) {
    Target[Index] = (UINT8)(Value >> (8 * Index));
  }
}

// Applies the relocation table Table (an address range of the image) to an image laid out in
// memory, SizeOfImage bytes at Image, for a load Delta bytes away from its preferred base. Every
// block and target is checked against the table and the image.
//   EFI_INVALID_PARAMETER  the table lies outside the image
//   EFI_BUFFER_TOO_SMALL   the table ends inside a block header
//   EFI_VOLUME_CORRUPTED   a block size misses its header, runs past the table or is odd (Fault->BlockSize)
//   EFI_UNSUPPORTED        an entry type not applied here (Fault->Type)
//   EFI_LOAD_ERROR         an entry fixes up bytes outside the image
inline EFI_STATUS PeApplyBaseRelocations(UINT8 *Image, UINT64 SizeOfImage, BYTE_RANGE Table, UINT64 Delta,
                                         RELOCATION_FAULT *Fault) {
  *Fault = RELOCATION_FAULT{};
  if (!BytesFit(SizeOfImage, Table.Offset, Table.Size)) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Blocks = Image + Table.Offset;
  RELOCATION_BLOCK Block;
  EFI_STATUS Status;
  for (UINT64 Offset = 0; (Status = PeReadRelocationBlock(Blocks, Table.Size, Offset, &Block)) != EFI_NOT_FOUND;
       Offset += Block.Header.SizeOfBlock) {
    Fault->BlockSize = Block.Header.SizeOfBlock;
    if (Status == EFI_SUCCESS && Block.Header.SizeOfBlock % sizeof(UINT16) != 0) {
      Status = EFI_VOLUME_CORRUPTED;
    }
    if (Status != EFI_SUCCESS) {
      return Status;
    }
    UINT16 Type;
    UINT64 Rva;
    for (UINT32 Index = 0; PeReadRelocationEntry(Blocks, &Block, Index, &Type, &Rva) == EFI_SUCCESS; Index++) {
      Fault->Type = Type;
      if (Type == EFI_IMAGE_REL_BASED_ABSOLUTE) {
        continue;
      }
      if (PeRelocationWidth(Type) == 0) {
        return EFI_UNSUPPORTED;
      }
      if (!BytesFit(SizeOfImage, Rva, PeRelocationWidth(Type))) {
        return EFI_LOAD_ERROR;
      }
      PeApplyRelocation(Image + Rva, Type, Delta);
    }
  }
  return EFI_SUCCESS;
}
