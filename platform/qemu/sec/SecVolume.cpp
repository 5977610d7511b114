// Volume-header check and PEI-core search of the SEC stand-in, through the format walkers.
#include "platform/qemu/sec/SecVolume.h"

#include "library/formats/FormatsLib.h"

namespace qemu {
namespace {

// A file counts when "data valid" is the highest state bit it has.
bool FileIsValid(UINT8 State, UINT8 Erase) { return FfsFileState(State, Erase != 0) == EFI_FILE_DATA_VALID; }

// A file header that is still erased: the rest of the volume is free space.
bool HeaderIsErased(const EFI_FFS_FILE_HEADER &Header, UINT8 Erase) {
  // The whole header has to hold the erase value; a damaged header with just some erased bytes is
  // not taken for free space.
  const auto *Bytes = reinterpret_cast<const UINT8 *>(&Header);
  for (UINTN Index = 0; Index < sizeof(Header); Index++) {
    if (Bytes[Index] != Erase) {
      return false;
    }
  }
  return true;
}

// Entry of a PE32+ x64 image (behind a DOS header) or of a TE image of Size bytes at Image.
EFI_STATUS ImageEntry(const UINT8 *Image, UINT64 Size, EFI_PHYSICAL_ADDRESS *Entry) {
  IMAGE_HEADERS Headers;
  if (PeReadImageHeaders(Image, Size, &Headers) != EFI_SUCCESS) {
    return EFI_LOAD_ERROR;
  }
  UINT64 InFile;
  if (Headers.Location.IsTe) {
    // Addresses count the stripped headers; the TE header stands in their place.
    InFile = UINT64(Headers.Te.AddressOfEntryPoint) + sizeof(EFI_TE_IMAGE_HEADER);
    // The first test keeps the subtraction below from wrapping. For example, entry 0x1010 with
    // 0x200 bytes stripped gives 0x1010 + 0x28 - 0x200 = 0xE38, which must lie below Size.
    if (InFile < Headers.Te.StrippedSize || InFile - Headers.Te.StrippedSize >= Size) {
      return EFI_LOAD_ERROR;
    }
    InFile -= Headers.Te.StrippedSize;
  } else {
    const PE_HEADERS &Pe = Headers.Pe;
    if (!Headers.Location.HasDosHeader || Pe.Magic != EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC ||
        Pe.File.Machine != EFI_IMAGE_MACHINE_X64 || Pe.AddressOfEntryPoint == 0 || Pe.AddressOfEntryPoint >= Size) {
      return EFI_LOAD_ERROR;
    }
    // The entry address is used as an offset into the file without translation through the section
    // table. That fits an image whose sections lie at the same offsets in the file as in memory,
    // as one that runs in place must have.
    InFile = Pe.AddressOfEntryPoint;
  }
  *Entry = EFI_PHYSICAL_ADDRESS(UINTN(Image)) + InFile;
  return EFI_SUCCESS;
}

// The first PE32 or TE section decides the result, even when its image is refused. Other sections
// are stepped over and not opened, so an image nested inside one is not found.
EFI_STATUS FindImageSection(const UINT8 *Sections, UINT64 Size, EFI_PHYSICAL_ADDRESS *Entry) {
  FFS_SECTION_ENTRY Section;
  EFI_STATUS Status;
  // EFI_NOT_FOUND is the regular end of the sections; another error means a malformed section and
  // stops the walk before an offset is derived from it.
  for (UINT64 Offset = 0; (Status = FfsReadSection(Sections, Size, Offset, &Section)) != EFI_NOT_FOUND;
       Offset = FfsNextSectionOffset(&Section)) {
    if (Status != EFI_SUCCESS) {
      return EFI_VOLUME_CORRUPTED;
    }
    if (Section.Type == EFI_SECTION_PE32 || Section.Type == EFI_SECTION_TE) {
      return ImageEntry(Sections + Section.Data.Offset, Section.Data.Size, Entry);
    }
  }
  return EFI_NOT_FOUND;
}

}  // namespace

EFI_STATUS CheckVolumeHeader(const VOID *Volume, UINT64 Space, UINT64 *Stored) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Volume);
  EFI_FIRMWARE_VOLUME_HEADER Header;
  // Space is tested first, so a header is read only when it and a block map entry fit.
  if (Space < sizeof(EFI_FIRMWARE_VOLUME_HEADER) + sizeof(EFI_FV_BLOCK_MAP_ENTRY) ||
      FvReadVolumeHeader(Bytes, Space, &Header) != EFI_SUCCESS) {
    return EFI_NOT_FOUND;
  }
  const UINT64 Length = Header.FvLength;
  const UINT16 HeaderLength = Header.HeaderLength;
  // These limits must hold before the checksum is taken, as it reads HeaderLength bytes in 16-bit
  // words. Length may still be larger than Space here, because the tail of a volume can be free
  // space that flash does not hold.
  if (HeaderLength < sizeof(EFI_FIRMWARE_VOLUME_HEADER) + sizeof(EFI_FV_BLOCK_MAP_ENTRY) || HeaderLength % 2 != 0 ||
      HeaderLength > Space || Length < HeaderLength || Length % 8 != 0) {
    return EFI_VOLUME_CORRUPTED;
  }
  if (FvHeaderSum(Bytes, HeaderLength) != 0) {
    return EFI_VOLUME_CORRUPTED;
  }
  // Without a recorded used size, all of the volume has to come from flash.
  UINT64 Used = Length;
  if (Header.ExtHeaderOffset != 0) {
    // The extension header and its entries must lie in the flash and in the volume alike.
    EFI_FIRMWARE_VOLUME_EXT_HEADER Ext;
    BYTE_RANGE Range;
    UINT32 UsedSize = 0;
    BYTE_RANGE Bad;
    if (FvReadExtHeader(Bytes, Space < Length ? Space : Length, Header.ExtHeaderOffset, &Ext, &Range) != EFI_SUCCESS) {
      return EFI_VOLUME_CORRUPTED;
    }
    EFI_STATUS Status = FvReadUsedSize(Bytes, Range, &UsedSize, &Bad);
    // A used size that ends before the extension header does, or past the volume, contradicts the
    // header. A status other than success or corrupted leaves Used at the full length.
    if (Status == EFI_VOLUME_CORRUPTED ||
        (Status == EFI_SUCCESS && (UsedSize < Range.Offset + Range.Size || UsedSize > Length))) {
      return EFI_VOLUME_CORRUPTED;
    }
    if (Status == EFI_SUCCESS) {
      Used = UsedSize;
    }
  }
  // For example, a volume of 0x10000 bytes in a space of 0x8000 passes with a used size of 0x3000
  // and fails without one.
  if (Used > Space) {
    return EFI_BAD_BUFFER_SIZE;
  }
  *Stored = Used;
  return EFI_SUCCESS;
}

UINT8 VolumeEraseByte(const VOID *Volume) {
  EFI_FIRMWARE_VOLUME_HEADER Header;
  // The fixed header is enough for the erase polarity. The status is not looked at, so the volume
  // must have passed CheckVolumeHeader before.
  FvReadVolumeHeader(static_cast<const UINT8 *>(Volume), sizeof(Header), &Header);
  return FvEraseByte(&Header);
}

EFI_STATUS FindPeiCoreEntry(const VOID *Volume, UINT64 Length, EFI_PHYSICAL_ADDRESS *Entry) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Volume);
  UINT64 Stored = 0;
  EFI_STATUS Status = CheckVolumeHeader(Volume, Length, &Stored);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FIRMWARE_VOLUME_HEADER Header;
  FvReadVolumeHeader(Bytes, Length, &Header);
  // The walk stays within the smaller of the volume and the bytes given.
  Length = Header.FvLength < Length ? Header.FvLength : Length;
  const UINT8 Erase = FvEraseByte(&Header);
  FFS_FILE_ENTRY File;
  // Files start behind the header and its block map; offsets are aligned relative to the start of
  // the volume, not to its address.
  UINT64 Offset = AlignUp64(Header.HeaderLength, 8);
  while ((Status = FfsReadFile(Bytes, Length, Offset, &File)) != EFI_NOT_FOUND) {
    // Tested before Status, because an erased header has no valid size and could be reported as an
    // error although it only marks the end of the files.
    if (HeaderIsErased(File.Header, Erase)) {
      break;
    }
    if (Status != EFI_SUCCESS) {
      return EFI_VOLUME_CORRUPTED;
    }
    if (File.Header.Type == EFI_FV_FILETYPE_PEI_CORE && FileIsValid(File.Header.State, Erase)) {
      // The first valid core file is final: an error in its sections is returned, and no later
      // core is tried.
      return FindImageSection(Bytes + File.Data.Offset, File.Data.Size, Entry);
    }
    // A file at 0x48 of 0x1D bytes ends at 0x65, so the next header is looked for at 0x68.
    Offset = AlignUp64(Offset + File.Size, 8);
  }
  return EFI_NOT_FOUND;
}

}  // namespace qemu
