// Volume-header check and PEI-core search of the SEC stand-in.
#include "platform/qemu/sec/SecVolume.h"

#include "Pi/PiFirmwareFile.h"
#include "Pi/PiFirmwareVolume.h"

namespace qemu {
namespace {

UINT16 Read16(const UINT8 *Bytes) { return UINT16(Bytes[0] | (Bytes[1] << 8)); }
UINT32 Read24(const UINT8 *Bytes) { return UINT32(Bytes[0]) | (UINT32(Bytes[1]) << 8) | (UINT32(Bytes[2]) << 16); }
UINT32 Read32(const UINT8 *Bytes) { return UINT32(Read16(Bytes)) | (UINT32(Read16(Bytes + 2)) << 16); }
UINT64 Read64(const UINT8 *Bytes) { return UINT64(Read32(Bytes)) | (UINT64(Read32(Bytes + 4)) << 32); }
UINT64 Align8(UINT64 Value) { return (Value + 7) & ~UINT64(7); }

// A file is valid when "data valid" is the highest state bit set (states are stored inverted
// under erase polarity 1).
bool FileIsValid(UINT8 State, UINT8 Erase) {
  if (Erase != 0) {
    State = UINT8(~State);
  }
  for (UINT8 Bit = EFI_FILE_HEADER_INVALID; Bit > EFI_FILE_DATA_VALID; Bit >>= 1) {
    if ((State & Bit) != 0) {
      return false;
    }
  }
  return (State & EFI_FILE_DATA_VALID) != 0;
}

// Entry of a PE32+ image or a TE image of Size bytes at Image.
EFI_STATUS ImageEntry(const UINT8 *Image, UINT64 Size, EFI_PHYSICAL_ADDRESS *Entry) {
  if (Size >= sizeof(UINT32) * 10 && Read16(Image) == 0x5A56) {  // "VZ": TE
    UINT32 EntryOffset = Read32(Image + 8);
    UINT16 Stripped = Read16(Image + 6);
    UINT64 InFile = UINT64(EntryOffset) + 40;
    if (InFile < Stripped || InFile - Stripped >= Size) {
      return EFI_LOAD_ERROR;
    }
    *Entry = EFI_PHYSICAL_ADDRESS(UINTN(Image)) + InFile - Stripped;
    return EFI_SUCCESS;
  }
  if (Size < 0x40 || Read16(Image) != 0x5A4D) {  // "MZ"
    return EFI_LOAD_ERROR;
  }
  UINT32 PeOffset = Read32(Image + 0x3C);
  if (UINT64(PeOffset) + 24 + 20 > Size || Read32(Image + PeOffset) != 0x00004550 ||
      Read16(Image + PeOffset + 24) != 0x20B || Read16(Image + PeOffset + 4) != 0x8664) {
    return EFI_LOAD_ERROR;
  }
  UINT32 EntryOffset = Read32(Image + PeOffset + 24 + 16);
  if (EntryOffset == 0 || EntryOffset >= Size) {
    return EFI_LOAD_ERROR;
  }
  *Entry = EFI_PHYSICAL_ADDRESS(UINTN(Image)) + EntryOffset;
  return EFI_SUCCESS;
}

EFI_STATUS FindImageSection(const UINT8 *Sections, UINT64 Size, EFI_PHYSICAL_ADDRESS *Entry) {
  UINT64 Offset = 0;
  while (Offset + sizeof(EFI_COMMON_SECTION_HEADER) <= Size) {
    const UINT8 *Section = Sections + Offset;
    UINT64 HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER);
    UINT64 SectionSize = Read24(Section);
    if (SectionSize == 0xFFFFFF) {
      if (Offset + sizeof(EFI_COMMON_SECTION_HEADER2) > Size) {
        return EFI_VOLUME_CORRUPTED;
      }
      HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER2);
      SectionSize = Read32(Section + 4);
    }
    if (SectionSize < HeaderSize || SectionSize > Size - Offset) {
      return EFI_VOLUME_CORRUPTED;
    }
    UINT8 Type = Section[3];
    if (Type == EFI_SECTION_PE32 || Type == EFI_SECTION_TE) {
      return ImageEntry(Section + HeaderSize, SectionSize - HeaderSize, Entry);
    }
    Offset = (Offset + SectionSize + 3) & ~UINT64(3);
  }
  return EFI_NOT_FOUND;
}

}  // namespace

EFI_STATUS CheckVolumeHeader(const VOID *Volume, UINT64 Space, UINT64 *Stored) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Volume);
  if (Space < sizeof(EFI_FIRMWARE_VOLUME_HEADER) + sizeof(EFI_FV_BLOCK_MAP_ENTRY) ||
      Read32(Bytes + 0x28) != EFI_FVH_SIGNATURE) {
    return EFI_NOT_FOUND;
  }
  UINT64 Length = Read64(Bytes + 0x20);
  UINT16 HeaderLength = Read16(Bytes + 0x30);
  if (HeaderLength < sizeof(EFI_FIRMWARE_VOLUME_HEADER) + sizeof(EFI_FV_BLOCK_MAP_ENTRY) || HeaderLength % 2 != 0 ||
      HeaderLength > Space || Length < HeaderLength || Length % 8 != 0) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINT16 Sum = 0;
  for (UINT16 Offset = 0; Offset < HeaderLength; Offset += 2) {
    Sum = UINT16(Sum + Read16(Bytes + Offset));
  }
  if (Sum != 0) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINT64 Used = Length;
  UINT16 ExtOffset = Read16(Bytes + 0x34);
  if (ExtOffset != 0) {
    // Extension header: name (16), size (4), then entries {size, type}.
    if (UINT64(ExtOffset) + 20 > Space || UINT64(ExtOffset) + 20 > Length) {
      return EFI_VOLUME_CORRUPTED;
    }
    UINT64 ExtEnd = UINT64(ExtOffset) + Read32(Bytes + ExtOffset + 16);
    if (ExtEnd > Space || ExtEnd > Length) {
      return EFI_VOLUME_CORRUPTED;
    }
    UINT64 Entry = UINT64(ExtOffset) + 20;
    while (Entry + 4 <= ExtEnd) {
      UINT16 EntrySize = Read16(Bytes + Entry);
      if (EntrySize < 4 || Entry + EntrySize > ExtEnd) {
        return EFI_VOLUME_CORRUPTED;
      }
      if (Read16(Bytes + Entry + 2) == EFI_FV_EXT_TYPE_USED_SIZE_TYPE && EntrySize >= 8) {
        UINT32 UsedSize = Read32(Bytes + Entry + 4);
        if (UsedSize < ExtEnd || UsedSize > Length) {
          return EFI_VOLUME_CORRUPTED;
        }
        Used = UsedSize;
      }
      Entry += EntrySize;
    }
  }
  if (Used > Space) {
    return EFI_BAD_BUFFER_SIZE;
  }
  *Stored = Used;
  return EFI_SUCCESS;
}

UINT8 VolumeEraseByte(const VOID *Volume) {
  return (Read32(static_cast<const UINT8 *>(Volume) + 0x2C) & EFI_FVB2_ERASE_POLARITY) != 0 ? 0xFF : 0x00;
}

EFI_STATUS FindPeiCoreEntry(const VOID *Volume, UINT64 Length, EFI_PHYSICAL_ADDRESS *Entry) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Volume);
  UINT64 Stored = 0;
  EFI_STATUS Status = CheckVolumeHeader(Volume, Length, &Stored);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Length = Read64(Bytes + 0x20) < Length ? Read64(Bytes + 0x20) : Length;
  UINT8 Erase = VolumeEraseByte(Volume);
  UINT64 Offset = Align8(Read16(Bytes + 0x30));
  while (Offset + sizeof(EFI_FFS_FILE_HEADER) <= Length) {
    const UINT8 *File = Bytes + Offset;
    bool Free = true;
    for (UINTN Index = 0; Index < sizeof(EFI_FFS_FILE_HEADER) && Free; Index++) {
      Free = File[Index] == Erase;
    }
    if (Free) {
      break;
    }
    UINT64 HeaderSize = sizeof(EFI_FFS_FILE_HEADER);
    UINT64 FileSize = Read24(File + 0x14);
    if ((File[0x13] & FFS_ATTRIB_LARGE_FILE) != 0) {
      if (Offset + sizeof(EFI_FFS_FILE_HEADER2) > Length) {
        return EFI_VOLUME_CORRUPTED;
      }
      HeaderSize = sizeof(EFI_FFS_FILE_HEADER2);
      FileSize = Read64(File + 0x18);
    }
    if (FileSize < HeaderSize || FileSize > Length - Offset) {
      return EFI_VOLUME_CORRUPTED;
    }
    if (File[0x12] == EFI_FV_FILETYPE_PEI_CORE && FileIsValid(File[0x17], Erase)) {
      return FindImageSection(File + HeaderSize, FileSize - HeaderSize, Entry);
    }
    Offset = Align8(Offset + FileSize);
  }
  return EFI_NOT_FOUND;
}

}  // namespace qemu
