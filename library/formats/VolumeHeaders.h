// Firmware-volume headers (part of FormatsLib.h): the volume header, its checksum, the extension
// header and the used size its entries record, and where the first file lies.
#pragma once

#include "Pi/PiFirmwareVolume.h"
#include "library/formats/ByteReader.h"

// The volume header at the start of Data (Size bytes).
//   EFI_BUFFER_TOO_SMALL  fewer bytes than a header with one block-map entry
//   EFI_NOT_FOUND         no "_FVH" signature
inline EFI_STATUS FvReadVolumeHeader(const UINT8 *Data, UINT64 Size, EFI_FIRMWARE_VOLUME_HEADER *Header) {
  if (ReadRecordAt(Data, Size, 0, Header) != EFI_SUCCESS) {
    return EFI_BUFFER_TOO_SMALL;
  }
  return Header->Signature == EFI_FVH_SIGNATURE ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// The 16-bit sum of the first Length bytes of a volume (Length even, inside the data): 0 for a
// header whose checksum is right.
inline UINT16 FvHeaderSum(const UINT8 *Data, UINT64 Length) {
  UINT16 Sum = 0;
  for (UINT64 Offset = 0; Offset + sizeof(UINT16) <= Length; Offset += sizeof(UINT16)) {
    Sum = (UINT16)(Sum + ReadLe16(Data + Offset));
  }
  return Sum;
}

// Whether the volume's files are FFS3 (large files and sections allowed) rather than FFS2.
inline BOOLEAN FvIsFfs3(const EFI_FIRMWARE_VOLUME_HEADER *Header) {
  return SameGuidFields(Header->FileSystemGuid, gEfiFirmwareFileSystem3Guid);
}

// The value of erased bytes in the volume: 0xFF under erase polarity 1, else 0.
inline UINT8 FvEraseByte(const EFI_FIRMWARE_VOLUME_HEADER *Header) {
  return (Header->Attributes & EFI_FVB2_ERASE_POLARITY) != 0 ? 0xFF : 0x00;
}

// The extension header at Offset of a volume of Length bytes; *Range spans it with its entries.
//   EFI_BUFFER_TOO_SMALL  its fixed part runs past Length
//   EFI_VOLUME_CORRUPTED  its size misses the fixed part or runs past Length (*Ext is read)
inline EFI_STATUS FvReadExtHeader(const UINT8 *Volume, UINT64 Length, UINT64 Offset,
                                  EFI_FIRMWARE_VOLUME_EXT_HEADER *Ext, BYTE_RANGE *Range) {
  if (ReadRecordAt(Volume, Length, Offset, Ext) != EFI_SUCCESS) {
    return EFI_BUFFER_TOO_SMALL;
  }
  *Range = {Offset, Ext->ExtHeaderSize};
  if (Ext->ExtHeaderSize < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) || !BytesFit(Length, Offset, Ext->ExtHeaderSize)) {
    return EFI_VOLUME_CORRUPTED;
  }
  return EFI_SUCCESS;
}

// The used size the extension header in Range records (Range from FvReadExtHeader); when it
// records more than one, the last counts. Every entry is checked.
//   EFI_NOT_FOUND         no used-size entry
//   EFI_VOLUME_CORRUPTED  an entry whose size misses its own header or runs past the extension
//                         header; *Bad is that entry (its offset, and the size it declares)
inline EFI_STATUS FvReadUsedSize(const UINT8 *Volume, BYTE_RANGE Range, UINT32 *UsedSize, BYTE_RANGE *Bad) {
  EFI_STATUS Status = EFI_NOT_FOUND;
  const UINT64 End = Range.Offset + Range.Size;
  UINT64 Offset = Range.Offset + sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER);
  EFI_FIRMWARE_VOLUME_EXT_ENTRY Entry;
  while (ReadRecordAt(Volume, End, Offset, &Entry) == EFI_SUCCESS) {
    if (Entry.ExtEntrySize < sizeof(Entry) || !BytesFit(End, Offset, Entry.ExtEntrySize)) {
      *Bad = {Offset, Entry.ExtEntrySize};
      return EFI_VOLUME_CORRUPTED;
    }
    EFI_FIRMWARE_VOLUME_EXT_ENTRY_USED_SIZE_TYPE Used;
    if (Entry.ExtEntryType == EFI_FV_EXT_TYPE_USED_SIZE_TYPE && Entry.ExtEntrySize >= sizeof(Used)) {
      ReadRecordAt(Volume, End, Offset, &Used);
      *UsedSize = Used.UsedSize;
      Status = EFI_SUCCESS;
    }
    Offset += Entry.ExtEntrySize;
  }
  return Status;
}

// Where the first file of a volume lies: 8-byte aligned behind the extension header (Ext, from
// FvReadExtHeader; NULL when there is none), else behind the volume header.
inline UINT64 FvFirstFileOffset(const EFI_FIRMWARE_VOLUME_HEADER *Header, const BYTE_RANGE *Ext) {
  return Ext != nullptr ? AlignUp64(Ext->Offset + Ext->Size, 8) : Header->HeaderLength;
}
