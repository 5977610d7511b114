// The PDB name a PE32, PE32+ or TE image's CodeView record gives, read with every offset checked
// against the image's size: the image may come from anywhere.
#include "IndustryStandard/PeImage.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/drivers-handles/handle-parsing/ProtocolDumpers.h"

namespace {

// A view of the image that answers only for ranges inside it.
struct IMAGE_VIEW {
  // The view borrows the caller's memory and must not outlive it.
  const UINT8 *Base;
  UINT64 Size;
  // The order of the two tests matters: once Offset <= Size holds, the subtraction cannot wrap,
  // whereas Offset + Length could. With Size 0x400, Offset 0x3F0 and Length 64, 16 bytes are left
  // and the range is refused.
  BOOLEAN Holds(UINT64 Offset, UINT64 Length) const { return Offset <= Size && Length <= Size - Offset; }
  template <typename T>
  BOOLEAN Read(UINT64 Offset, T *Value) const {
    if (!Holds(Offset, sizeof(T))) {
      return FALSE;
    }
    // Copied out instead of read through a cast pointer, because the offsets come from the image
    // and need not be aligned for T.
    MemCopy(Value, Base + Offset, sizeof(T));
    return TRUE;
  }
};

// The debug directory's place in the image (offset and size), or FALSE.
BOOLEAN FindDebugDirectory(const IMAGE_VIEW &Image, UINT64 *Offset, UINT64 *Size) {
  UINT16 Magic = 0;
  if (!Image.Read(0, &Magic)) {
    return FALSE;
  }
  if (Magic == EFI_TE_IMAGE_HEADER_SIGNATURE) {
    EFI_TE_IMAGE_HEADER Te;
    if (!Image.Read(0, &Te)) {
      return FALSE;
    }
    const EFI_IMAGE_DATA_DIRECTORY &Debug = Te.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG];
    // A TE image lies StrippedSize bytes lower than its addresses say, behind its own header.
    const UINT64 Adjusted = (UINT64)Debug.VirtualAddress + sizeof(EFI_TE_IMAGE_HEADER);
    // Address 0 means there is no debug directory, and the second test keeps the subtraction below
    // from wrapping. With a header of 40 bytes, an address of 0x2D8 and 0x100 stripped bytes, the
    // sum is 0x300 and the directory lies at 0x200.
    if (Debug.VirtualAddress == 0 || Adjusted < Te.StrippedSize) {
      return FALSE;
    }
    *Offset = Adjusted - Te.StrippedSize;
    *Size = Debug.Size;
    return TRUE;
  }
  // Without a DOS header the PE signature is expected at the very start.
  UINT64 PeOffset = 0;
  if (Magic == EFI_IMAGE_DOS_SIGNATURE) {
    EFI_IMAGE_DOS_HEADER Dos;
    if (!Image.Read(0, &Dos)) {
      return FALSE;
    }
    PeOffset = Dos.NewHeaderOffset;
  }
  UINT32 Signature = 0;
  EFI_IMAGE_FILE_HEADER File;
  // Evaluated left to right, so Signature is compared only after it was read. PeOffset comes from
  // a 32-bit field, so adding to it cannot wrap the 64-bit offset.
  if (!Image.Read(PeOffset, &Signature) || Signature != EFI_IMAGE_NT_SIGNATURE || !Image.Read(PeOffset + 4, &File)) {
    return FALSE;
  }
  const UINT64 Optional = PeOffset + 4 + sizeof(EFI_IMAGE_FILE_HEADER);
  UINT16 OptionalMagic = 0;
  if (!Image.Read(Optional, &OptionalMagic)) {
    return FALSE;
  }
  UINT32 Directories = 0;
  UINT64 DirectoryTable = 0;
  // The two optional headers differ in size, so this choice decides where the directory table
  // begins. The IA32 machine type selects the 32-bit layout whatever the magic says.
  if (File.Machine == EFI_IMAGE_MACHINE_IA32 || OptionalMagic == EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    EFI_IMAGE_OPTIONAL_HEADER32 Header;
    if (!Image.Read(Optional, &Header)) {
      return FALSE;
    }
    Directories = Header.NumberOfRvaAndSizes;
    DirectoryTable = Optional + sizeof(Header);
  } else if (OptionalMagic == EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    EFI_IMAGE_OPTIONAL_HEADER64 Header;
    if (!Image.Read(Optional, &Header)) {
      return FALSE;
    }
    Directories = Header.NumberOfRvaAndSizes;
    DirectoryTable = Optional + sizeof(Header);
  } else {
    return FALSE;
  }
  EFI_IMAGE_DATA_DIRECTORY Debug;
  // The count must exceed the debug index, which is 6: a table of 6 entries ends at index 5 and
  // has no debug slot.
  if (Directories <= EFI_IMAGE_DIRECTORY_ENTRY_DEBUG ||
      !Image.Read(DirectoryTable + EFI_IMAGE_DIRECTORY_ENTRY_DEBUG * sizeof(Debug), &Debug) ||
      Debug.VirtualAddress == 0) {
    return FALSE;
  }
  *Offset = Debug.VirtualAddress;
  *Size = Debug.Size;
  return TRUE;
}

}  // namespace

// Uses the first CodeView entry that has data and skips entries of other kinds. A damaged record
// or an unknown signature there ends the search with NULL instead of moving on to the next entry.
// The caller frees the returned string.
extern "C" CHAR8 *ImagePdbFileName(const VOID *ImageBase, UINT64 ImageSize) {
  if (ImageBase == nullptr) {
    return nullptr;
  }
  const IMAGE_VIEW Image = {(const UINT8 *)ImageBase, ImageSize};
  UINT64 Directory = 0, DirectorySize = 0;
  if (!FindDebugDirectory(Image, &Directory, &DirectorySize) || !Image.Holds(Directory, DirectorySize)) {
    return nullptr;
  }
  for (UINT64 Entry = 0; Entry + sizeof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY) <= DirectorySize;
       Entry += sizeof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY)) {
    EFI_IMAGE_DEBUG_DIRECTORY_ENTRY Debug;
    // The result needs no check: the whole directory was found to lie inside the image, and the
    // loop condition keeps this entry inside the directory.
    Image.Read(Directory + Entry, &Debug);
    if (Debug.Type != EFI_IMAGE_DEBUG_TYPE_CODEVIEW || Debug.SizeOfData == 0) {
      continue;
    }
    UINT32 Signature = 0;
    // Both tests are needed, since SizeOfData may be smaller than the four bytes of the signature.
    if (!Image.Holds(Debug.RVA, Debug.SizeOfData) || !Image.Read(Debug.RVA, &Signature)) {
      return nullptr;
    }
    // The name follows the fixed part of the record, whose size depends on the signature.
    UINT64 NameOffset;
    switch (Signature) {
      case CODEVIEW_SIGNATURE_NB10:
        NameOffset = sizeof(EFI_IMAGE_DEBUG_CODEVIEW_NB10_ENTRY);
        break;
      case CODEVIEW_SIGNATURE_RSDS:
        NameOffset = sizeof(EFI_IMAGE_DEBUG_CODEVIEW_RSDS_ENTRY);
        break;
      case CODEVIEW_SIGNATURE_MTOC:
        NameOffset = sizeof(EFI_IMAGE_DEBUG_CODEVIEW_MTOC_ENTRY);
        break;
      default:
        return nullptr;
    }
    // A record with nothing after its fixed part has no name. This also keeps the subtraction for
    // Room from wrapping.
    if (NameOffset >= Debug.SizeOfData) {
      return nullptr;
    }
    // The name ends at its NUL, at the record's end or at the image's, whichever comes first.
    const UINT8 *Name = Image.Base + Debug.RVA + NameOffset;
    // A record of 42 bytes with a fixed part of 24 leaves 18: a name of 17 characters and its NUL.
    // The scan then stops at Length 17.
    const UINT64 Room = Debug.SizeOfData - NameOffset;
    UINT64 Length = 0;
    while (Length < Room && Name[Length] != 0) {
      Length++;
    }
    // The extra byte is for the terminator, which the record itself may lack. A name of length 0
    // gives an empty string, not NULL.
    CHAR8 *Copy = (CHAR8 *)PoolAllocate((UINTN)Length + 1);
    if (Copy != nullptr) {
      MemCopy(Copy, Name, (UINTN)Length);
      Copy[Length] = '\0';
    }
    return Copy;
  }
  return nullptr;
}
