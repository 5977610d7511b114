// Files of a firmware volume (part of FormatsLib.h): a file's header and size, its state, its
// header and data checksums, and the alignment its data asks for.
#pragma once

#include "Pi/PiFirmwareFile.h"
#include "library/formats/ByteReader.h"

struct FFS_FILE_ENTRY {
  EFI_FFS_FILE_HEADER Header;  // the part every file header has
  UINT64 Offset;               // of the header in the volume
  UINT32 HeaderSize;           // of EFI_FFS_FILE_HEADER, or of EFI_FFS_FILE_HEADER2 for a large file
  BOOLEAN Large;
  UINT64 Size;      // of the whole file, header included, as the header says
  BYTE_RANGE Data;  // behind the header (with EFI_SUCCESS)
};

// The file at Offset of a volume of Length bytes. The fields are filled as far as the bytes go, so
// a caller can still look at the state of a file whose size is wrong.
//   EFI_NOT_FOUND         no file header fits at Offset: the walk is at its end
//   EFI_BUFFER_TOO_SMALL  a large file's header runs past the volume (Header, HeaderSize are read)
//   EFI_VOLUME_CORRUPTED  a size that misses the header or runs past the volume (Size is read)
inline EFI_STATUS FfsReadFile(const UINT8 *Volume, UINT64 Length, UINT64 Offset, FFS_FILE_ENTRY *File) {
  *File = FFS_FILE_ENTRY{};
  File->Offset = Offset;
  if (ReadRecordAt(Volume, Length, Offset, &File->Header) != EFI_SUCCESS) {
    return EFI_NOT_FOUND;
  }
  File->Large = (File->Header.Attributes & FFS_ATTRIB_LARGE_FILE) != 0;
  File->HeaderSize = File->Large ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER);
  if (File->Large) {
    EFI_FFS_FILE_HEADER2 Large;
    if (ReadRecordAt(Volume, Length, Offset, &Large) != EFI_SUCCESS) {
      return EFI_BUFFER_TOO_SMALL;
    }
    File->Size = Large.ExtendedSize;
  } else {
    File->Size = ReadLe24(File->Header.Size);
  }
  if (File->Size < File->HeaderSize || File->Size > Length - Offset) {
    return EFI_VOLUME_CORRUPTED;
  }
  File->Data = {Offset + File->HeaderSize, File->Size - File->HeaderSize};
  return EFI_SUCCESS;
}

// The state of a file from its State byte: the highest state bit set, with erase polarity 1
// undone; 0 for an erased byte (free space).
inline UINT8 FfsFileState(UINT8 State, BOOLEAN ErasePolarity) {
  if (ErasePolarity) {
    State = (UINT8)~State;
  }
  UINT8 Highest = 0x80;
  while (Highest != 0 && (State & Highest) == 0) {
    Highest >>= 1;
  }
  return Highest;
}

// Whether the header sums to 0 without its state and file-checksum bytes, which change after the
// header checksum is made. File is one FfsReadFile gave EFI_SUCCESS or EFI_VOLUME_CORRUPTED.
inline BOOLEAN FfsHeaderChecksumValid(const UINT8 *Volume, const FFS_FILE_ENTRY *File) {
  UINT8 Sum = 0;
  for (UINT32 Index = 0; Index < File->HeaderSize; Index++) {
    Sum = (UINT8)(Sum + Volume[File->Offset + Index]);
  }
  return (UINT8)(Sum - File->Header.State - File->Header.IntegrityCheck.Checksum.File) == 0;
}

// The file checksum a file must carry: the negated sum of its data when its attributes ask for a
// data checksum, else FFS_FIXED_CHECKSUM. File is one FfsReadFile gave EFI_SUCCESS.
inline UINT8 FfsExpectedFileChecksum(const UINT8 *Volume, const FFS_FILE_ENTRY *File) {
  if ((File->Header.Attributes & FFS_ATTRIB_CHECKSUM) == 0) {
    return FFS_FIXED_CHECKSUM;
  }
  UINT8 Sum = 0;
  for (UINT64 Index = 0; Index < File->Data.Size; Index++) {
    Sum = (UINT8)(Sum + Volume[File->Data.Offset + Index]);
  }
  return (UINT8)-Sum;
}

// The alignment a file's data needs, as a power of two, from its attributes.
inline UINT32 FfsDataAlignmentShift(UINT8 Attributes) {
  constexpr UINT8 kShift[8] = {0, 4, 7, 9, 10, 12, 15, 16};
  UINT32 Index = (Attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> FFS_ATTRIB_DATA_ALIGNMENT_SHIFT;
  return (Attributes & FFS_ATTRIB_DATA_ALIGNMENT_2) != 0 ? 17 + Index : kShift[Index];
}
