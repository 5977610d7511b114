// PE32/PE32+ and TE headers, loading and base relocations.
#include "PeCoff.h"

#include "library/formats/FormatsLib.h"
#include "library/memory/MemoryLib.h"

namespace {

constexpr UINTN kTeHeaderSize = sizeof(EFI_TE_IMAGE_HEADER);
constexpr UINTN kSectionHeaderSize = sizeof(EFI_IMAGE_SECTION_HEADER);
// The headers are read in one window from the PE signature: the file header and a PE32+ optional
// header with all sixteen directories.
constexpr UINTN kHeaderWindow = sizeof(UINT32) + sizeof(EFI_IMAGE_FILE_HEADER) + sizeof(EFI_IMAGE_OPTIONAL_HEADER64) +
                                EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES * sizeof(EFI_IMAGE_DATA_DIRECTORY);
// The least a PE header brings: the signature, the file header and a PE32 optional header.
constexpr UINTN kLeastPeHeader = sizeof(UINT32) + sizeof(EFI_IMAGE_FILE_HEADER) + sizeof(EFI_IMAGE_OPTIONAL_HEADER32);

// Reads exactly Size bytes or fails: a callback that succeeds with fewer bytes is turned into
// EFI_LOAD_ERROR. Any failure also leaves IMAGE_ERROR_READ in LoadError, which callers may replace
// with a more precise code.
EFI_STATUS Read(IMAGE_LOAD_CONTEXT *Context, UINTN Offset, UINTN Size, VOID *Buffer) {
  UINTN Got = Size;
  EFI_STATUS Status = Context->ReadCallback(Context->ReadHandle, Offset, &Got, Buffer);
  if (EFI_ERROR(Status) || Got != Size) {
    Context->LoadError = IMAGE_ERROR_READ;
    return EFI_ERROR(Status) ? Status : EFI_LOAD_ERROR;
  }
  return EFI_SUCCESS;
}

EFI_STATUS Refuse(IMAGE_LOAD_CONTEXT *Context, UINT32 Error, EFI_STATUS Status) {
  Context->LoadError = Error;
  return Status;
}

// Probes only the last byte, which is enough for a source that is one contiguous range: for Offset
// 0x200 and Length 0x100 it reads the byte at 0x2FF. The sum test rejects a range that wraps
// around 64 bits. An empty range counts as readable wherever it starts.
BOOLEAN Readable(IMAGE_LOAD_CONTEXT *Context, UINT64 Offset, UINT64 Length) {
  if (Length == 0) {
    return TRUE;
  }
  UINT8 Byte;
  return Offset + Length > Offset && !EFI_ERROR(Read(Context, (UINTN)(Offset + Length - 1), 1, &Byte));
}

// Index must be below NumberOfSections; it is not checked here. For TE images the test below also
// guarantees that FileOffsetOf does not go below zero for a section with raw data.
EFI_STATUS ReadSection(IMAGE_LOAD_CONTEXT *Context, UINTN Index, EFI_IMAGE_SECTION_HEADER *Section) {
  EFI_STATUS Status =
      Read(Context, Context->SectionTableOffset + Index * kSectionHeaderSize, sizeof(*Section), Section);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Context->IsTe) {
    // TE section headers keep the PE offsets; the stripped part is gone from the file.
    if (Section->VirtualAddress < Context->TeStrippedOffset ||
        (Section->SizeOfRawData != 0 && Section->PointerToRawData < Context->TeStrippedOffset)) {
      return Refuse(Context, IMAGE_ERROR_FORMAT, EFI_UNSUPPORTED);
    }
  }
  return EFI_SUCCESS;
}

// With a StrippedSize of 0x1B8, TeStrippedOffset is 0x190, so PointerToRawData 0x400 lies at file
// offset 0x270. For PE images TeStrippedOffset is 0 and the offset is unchanged.
UINT64 FileOffsetOf(const IMAGE_LOAD_CONTEXT *Context, UINT32 PointerToRawData) {
  return (UINT64)PointerToRawData - Context->TeStrippedOffset;
}

EFI_STATUS ReadTeHeader(IMAGE_LOAD_CONTEXT *Context, const EFI_TE_IMAGE_HEADER *Te) {
  Context->IsTe = TRUE;
  Context->Machine = Te->Machine;
  Context->NumberOfSections = Te->NumberOfSections;
  Context->Subsystem = Te->Subsystem;
  UINT16 Stripped = Te->StrippedSize;
  Context->AddressOfEntryPoint = Te->AddressOfEntryPoint;
  UINT32 BaseOfCode = Te->BaseOfCode;
  UINT64 ImageBase = Te->ImageBase;
  Context->RelocationRva = Te->DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC].VirtualAddress;
  Context->RelocationSize = Te->DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC].Size;
  Context->DebugRva = Te->DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG].VirtualAddress;
  Context->DebugSize = Te->DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG].Size;
  // The subtractions below are unsigned, so these two tests keep them from wrapping.
  if (Stripped < kTeHeaderSize || BaseOfCode < Stripped) {
    return Refuse(Context, IMAGE_ERROR_FORMAT, EFI_UNSUPPORTED);
  }
  // For StrippedSize 0x1B8 and BaseOfCode 0x240, TeStrippedOffset becomes 0x190 and SizeOfHeaders
  // 0xB0. Their sum is BaseOfCode again, which is where the header area ends as an RVA.
  Context->TeStrippedOffset = Stripped - (UINT32)kTeHeaderSize;
  Context->SizeOfHeaders = BaseOfCode - Stripped + (UINT32)kTeHeaderSize;
  Context->SectionTableOffset = (UINT32)kTeHeaderSize;
  Context->ImageBaseFieldOffset = offsetof(EFI_TE_IMAGE_HEADER, ImageBase);
  // This is the address of the TE header itself, not of RVA 0, when the image lies at its linked
  // base. ImageAddress follows the same convention, and PeCoffRelocateImage subtracts
  // TeStrippedOffset again before it stores the base.
  Context->PreferredBase = ImageBase + Context->TeStrippedOffset;
  // A TE image is judged by its relocation directory: an RVA of zero means it can only run at
  // PreferredBase.
  Context->NotRelocatable = Context->RelocationRva == 0;
  // Only the TE header and the section table are in the file; the rest of the headers was stripped.
  Context->HeaderCopySize = (UINT32)(kTeHeaderSize + (UINTN)Context->NumberOfSections * kSectionHeaderSize);
  // Three sections need 40 + 3 * 40 = 160 bytes (0xA0), which fits a SizeOfHeaders of 0xB0. A
  // failed probe ends as a format error here, since Refuse overwrites the read error.
  if (Context->HeaderCopySize > Context->SizeOfHeaders || !Readable(Context, 0, Context->HeaderCopySize)) {
    return Refuse(Context, IMAGE_ERROR_FORMAT, EFI_UNSUPPORTED);
  }
  // The image spans from the TE header to the end of its last section.
  UINT64 End = (UINT64)Context->TeStrippedOffset + Context->SizeOfHeaders;
  for (UINTN Index = 0; Index < Context->NumberOfSections; Index++) {
    EFI_IMAGE_SECTION_HEADER Section;
    EFI_STATUS Status = ReadSection(Context, Index, &Section);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // The larger of the two sizes counts, rounded up to 0x20: a section at 0x240 with a span of
    // 0x101 ends at 0x360. The sum is done in 64 bits so that it cannot wrap before the limit
    // check after the loop.
    UINT32 Span = Section.VirtualSize > Section.SizeOfRawData ? Section.VirtualSize : Section.SizeOfRawData;
    UINT64 SectionEnd = (UINT64)Section.VirtualAddress + ALIGN_VALUE((UINT64)Span, (UINT64)0x20);
    if (SectionEnd > End) {
      End = SectionEnd;
    }
  }
  if (End > 0xFFFFFFFF) {
    return Refuse(Context, IMAGE_ERROR_FORMAT, EFI_UNSUPPORTED);
  }
  Context->SizeOfImage = (UINT32)End;
  // SizeOfImage counts from RVA 0, LoadedSize from the TE header: an End of 0x360 with 0x190
  // stripped leaves 0x1D0 bytes to load.
  Context->LoadedSize = End - Context->TeStrippedOffset;
  return EFI_SUCCESS;
}

// The PE headers in Window (the kHeaderWindow bytes from the signature, zero behind the
// Available bytes the image has there), with PeReadFileHeader already done.
EFI_STATUS ReadPeHeader(IMAGE_LOAD_CONTEXT *Context, PE_HEADERS *Pe, const UINT8 *Window, UINTN Available) {
  Context->Machine = Pe->File.Machine;
  Context->NumberOfSections = Pe->File.NumberOfSections;
  UINT16 OptionalSize = Pe->File.SizeOfOptionalHeader;
  if (PeReadOptionalHeader(Window, kHeaderWindow, Pe) != EFI_SUCCESS) {
    return Refuse(Context, IMAGE_ERROR_FORMAT, EFI_UNSUPPORTED);
  }
  Context->Pe32Plus = Pe->Magic == EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC;
  // FixedSize is the part of the optional header before the directories. The declared size must
  // match it and the directory count exactly: a PE32+ header with sixteen directories needs 112 +
  // 16 * 8 = 240 bytes.
  UINT64 FixedSize = Pe->DirectoryOffset - Pe->OptionalOffset;
  UINT32 Directories = Pe->NumberOfRvaAndSizes;
  if (Directories > EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES ||
      OptionalSize != FixedSize + sizeof(EFI_IMAGE_DATA_DIRECTORY) * Directories) {
    return Refuse(Context, IMAGE_ERROR_FORMAT, EFI_UNSUPPORTED);
  }
  // The window is filled with zeros past Available, so a cut-off header could still parse. This
  // makes sure that the whole optional header came from the image.
  if (Pe->OptionalOffset + OptionalSize > Available) {
    return Refuse(Context, IMAGE_ERROR_READ, EFI_UNSUPPORTED);
  }
  Context->AddressOfEntryPoint = Pe->AddressOfEntryPoint;
  Context->PreferredBase = Pe->ImageBase;
  // ImageBaseOffset is relative to the window, which begins at the PE signature. Adding
  // PeHeaderOffset makes it relative to the start of the file, and so to the loaded headers too.
  Context->ImageBaseFieldOffset = Context->PeHeaderOffset + (UINT32)Pe->ImageBaseOffset;
  Context->SectionAlignment = Pe->SectionAlignment;
  Context->SizeOfImage = Pe->SizeOfImage;
  Context->SizeOfHeaders = Pe->SizeOfHeaders;
  Context->Subsystem = Pe->Subsystem;
  auto DirectoryEntry = [&](UINT32 Index, UINT32 &Rva, UINT32 &Size) {
    EFI_IMAGE_DATA_DIRECTORY Directory;
    PeReadDirectory(Window, kHeaderWindow, Pe, Index, &Directory);
    Rva = Directory.VirtualAddress;
    Size = Directory.Size;
  };
  DirectoryEntry(EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC, Context->RelocationRva, Context->RelocationSize);
  DirectoryEntry(EFI_IMAGE_DIRECTORY_ENTRY_DEBUG, Context->DebugRva, Context->DebugSize);
  DirectoryEntry(EFI_IMAGE_DIRECTORY_ENTRY_RESOURCE, Context->ResourceRva, Context->ResourceSize);
  UINT32 SecurityOffset = 0;
  UINT32 SecuritySize = 0;
  // The security directory holds a file offset instead of an RVA, which is why it is checked with
  // Readable further down and not against the loaded image.
  DirectoryEntry(EFI_IMAGE_DIRECTORY_ENTRY_SECURITY, SecurityOffset, SecuritySize);
  Context->SectionTableOffset = Context->PeHeaderOffset + (UINT32)Pe->SectionTable.Offset;
  UINT64 TableEnd = (UINT64)Context->SectionTableOffset + (UINT64)Context->NumberOfSections * kSectionHeaderSize;
  // The section table must lie inside the headers, and the headers must be smaller than the image.
  // The alignment must be a power of two, because PeCoffLoadImage uses SectionAlignment - 1 as a
  // mask; zero also passes and means no alignment check there.
  if (Context->SectionTableOffset >= Context->SizeOfHeaders || Context->SizeOfHeaders >= Context->SizeOfImage ||
      TableEnd > Context->SizeOfHeaders ||
      (UINT64)Context->NumberOfSections * kSectionHeaderSize >= Context->SizeOfImage ||
      (Context->SectionAlignment & (Context->SectionAlignment - 1)) != 0) {
    return Refuse(Context, IMAGE_ERROR_FORMAT, EFI_UNSUPPORTED);
  }
  if (!Readable(Context, 0, Context->SizeOfHeaders) ||
      (SecuritySize != 0 && !Readable(Context, SecurityOffset, SecuritySize))) {
    return Refuse(Context, IMAGE_ERROR_READ, EFI_UNSUPPORTED);
  }
  if (Context->Machine != EFI_IMAGE_MACHINE_IA32 && Context->Machine != EFI_IMAGE_MACHINE_EBC &&
      Context->Machine != EFI_IMAGE_MACHINE_X64 && Context->Machine != EFI_IMAGE_MACHINE_AARCH64) {
    return Refuse(Context, IMAGE_ERROR_FORMAT, EFI_UNSUPPORTED);
  }
  // Unlike TE, a PE image is fixed to its base only when this flag says so; an empty relocation
  // directory alone does not set NotRelocatable.
  Context->NotRelocatable = (Pe->File.Characteristics & EFI_IMAGE_FILE_RELOCS_STRIPPED) != 0;
  Context->LoadedSize = Context->SizeOfImage;
  Context->HeaderCopySize = Context->SizeOfHeaders;
  return EFI_SUCCESS;
}

// Length is compared with the space left, so no sum can overflow. With a LoadedSize of 0x1000 and
// nothing stripped, Rva 0xFF0 and Length 0x20 fail because only 0x10 bytes remain. A zero Length
// is accepted even right at the end of the image.
BOOLEAN InsideImage(const IMAGE_LOAD_CONTEXT *Context, UINT64 Rva, UINT64 Length) {
  if (Rva < Context->TeStrippedOffset) {
    return FALSE;
  }
  UINT64 Offset = Rva - Context->TeStrippedOffset;
  return Offset <= Context->LoadedSize && Length <= Context->LoadedSize - Offset;
}

// The loaded image as bytes: an address Rva lies at offset Rva - TeStrippedOffset.
const UINT8 *LoadedImage(const IMAGE_LOAD_CONTEXT *Context) { return (const UINT8 *)(UINTN)Context->ImageAddress; }

// Debug data is optional, so nothing here fails the load: on a bad entry the name just stays null.
// The search stops at the first CodeView entry, whether or not a name is found in it. The image
// must already be in place at ImageAddress.
VOID FindDebugFileName(IMAGE_LOAD_CONTEXT *Context) {
  Context->DebugFileName = nullptr;
  EFI_IMAGE_DEBUG_DIRECTORY_ENTRY Entry;
  // Only whole entries are looked at; with 28-byte entries, a DebugSize of 60 gives two and the
  // last 4 bytes are ignored.
  for (UINT32 Offset = 0; Offset + sizeof(Entry) <= Context->DebugSize; Offset += sizeof(Entry)) {
    UINT64 EntryRva = (UINT64)Context->DebugRva + Offset;
    if (!InsideImage(Context, EntryRva, sizeof(Entry))) {
      return;
    }
    ReadRecordAt(LoadedImage(Context), Context->LoadedSize, EntryRva - Context->TeStrippedOffset, &Entry);
    if (Entry.Type != EFI_IMAGE_DEBUG_TYPE_CODEVIEW) {
      continue;
    }
    if (Entry.SizeOfData < sizeof(UINT32) || !InsideImage(Context, Entry.RVA, Entry.SizeOfData)) {
      return;
    }
    const auto *Record = (const UINT8 *)(UINTN)PeCoffRvaToAddress(Context, Entry.RVA);
    BYTE_RANGE Name;
    EFI_STATUS Status = PeReadCodeViewName(Record, Entry.SizeOfData, &Name);
    if (Status == EFI_UNSUPPORTED) {
      // LoadError is set although PeCoffLoadImage still returns success, so a nonzero LoadError
      // alone does not mean that the load failed.
      Context->LoadError = IMAGE_ERROR_DEBUG_OR_RESOURCE;
    } else if (Status == EFI_SUCCESS) {
      Context->DebugRecord = Record;
      Context->DebugEntryOffset = Offset;
      // The name points into the loaded image and is not copied, so it lasts only as long as the
      // image stays there.
      Context->DebugFileName = (const CHAR8 *)Record + Name.Offset;
    }
    return;
  }
}

}  // namespace

// A request past the end copies nothing, but returns the number of bytes that could be read in
// *Size along with the error. For a source of 0x100 bytes, asking for 0x20 at 0xF0 fails and sets
// *Size to 0x10, which a caller can use for a second try.
EFI_STATUS ReadImageFromSource(VOID *Handle, UINTN Offset, UINTN *Size, VOID *Buffer) {
  auto *Source = (IMAGE_SOURCE *)Handle;
  if (Offset > Source->Size || *Size > Source->Size - Offset) {
    *Size = Offset > Source->Size ? 0 : Source->Size - Offset;
    return EFI_LOAD_ERROR;
  }
  // If Buffer is already the source position, the bytes are in place and nothing is written.
  if ((const UINT8 *)Buffer != Source->Data + Offset) {
    MemCopy(Buffer, Source->Data + Offset, *Size);
  }
  return EFI_SUCCESS;
}

// Zero means outside the image. The second test is needed because InsideImage accepts a zero
// length at the very end, where no byte can be addressed.
UINT64 PeCoffRvaToAddress(const IMAGE_LOAD_CONTEXT *Context, UINT64 Rva) {
  if (!InsideImage(Context, Rva, 0) || Rva - Context->TeStrippedOffset >= Context->LoadedSize) {
    return 0;
  }
  return Context->ImageAddress + (Rva - Context->TeStrippedOffset);
}

// This comes first; the caller may then change ImageAddress before PeCoffLoadImage and
// PeCoffRelocateImage. Only the callback and its handle survive from the old context, so a context
// can be used again without stale results.
EFI_STATUS PeCoffReadImageInfo(IMAGE_LOAD_CONTEXT *Context) {
  IMAGE_LOAD_CONTEXT Saved = *Context;
  MemZero(Context, sizeof(*Context));
  Context->ReadCallback = Saved.ReadCallback;
  Context->ReadHandle = Saved.ReadHandle;
  UINT8 Dos[sizeof(EFI_IMAGE_DOS_HEADER)];
  UINT32 PeOffset = 0;
  EFI_STATUS Status = Read(Context, 0, sizeof(UINT16), Dos);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Without a DOS header PeHeaderOffset stays 0, the only position at which a TE header is
  // accepted below.
  if (PeReadDosHeader(Dos, sizeof(UINT16), &PeOffset) != EFI_NOT_FOUND) {
    // "MZ": the whole DOS header says where the PE header lies.
    Status = Read(Context, 0, sizeof(Dos), Dos);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    PeReadDosHeader(Dos, sizeof(Dos), &PeOffset);
    Context->PeHeaderOffset = PeOffset;
  }
  UINT8 Header[kHeaderWindow];
  MemZero(Header, sizeof(Header));
  UINTN Available = sizeof(Header);
  Status = Context->ReadCallback(Context->ReadHandle, Context->PeHeaderOffset, &Available, Header);
  // The failed first call has lowered Available to what is left. With 0x120 bytes of data and the
  // PE header at 0x80, the second call asks for 0xA0 bytes and the rest of the window stays zero.
  if (EFI_ERROR(Status) && Available >= kTeHeaderSize && Available < sizeof(Header)) {
    // Near the end of the data: read what there is; the header checks below find what is missing.
    Status = Context->ReadCallback(Context->ReadHandle, Context->PeHeaderOffset, &Available, Header);
  }
  if (EFI_ERROR(Status) || Available < kTeHeaderSize) {
    return Refuse(Context, IMAGE_ERROR_READ, EFI_ERROR(Status) ? Status : EFI_LOAD_ERROR);
  }
  EFI_TE_IMAGE_HEADER Te;
  PE_HEADERS Pe;
  if (Context->PeHeaderOffset == 0 && PeReadTeHeader(Header, sizeof(Header), &Te) == EFI_SUCCESS) {
    Status = ReadTeHeader(Context, &Te);
  } else if (PeReadFileHeader(Header, sizeof(Header), 0, &Pe) == EFI_SUCCESS && Available >= kLeastPeHeader) {
    Status = ReadPeHeader(Context, &Pe, Header, Available);
  } else {
    return Refuse(Context, IMAGE_ERROR_FORMAT, EFI_UNSUPPORTED);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Context->NumberOfSections; Index++) {
    EFI_IMAGE_SECTION_HEADER Section;
    Status = ReadSection(Context, Index, &Section);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Section.SizeOfRawData == 0) {
      continue;
    }
    UINT64 Start = FileOffsetOf(Context, Section.PointerToRawData);
    // Raw data must begin behind the copied headers and lie inside the source. TE offsets have
    // been corrected by FileOffsetOf, so both image kinds share this check.
    if (Start < Context->HeaderCopySize || !Readable(Context, Start, Section.SizeOfRawData)) {
      return Refuse(Context, IMAGE_ERROR_SECTION, EFI_UNSUPPORTED);
    }
  }
  // If the caller leaves this default alone, the relocation distance is zero and no fix-ups are
  // applied.
  Context->ImageAddress = Context->PreferredBase;
  return EFI_SUCCESS;
}

// ReadHandle must point to an IMAGE_SOURCE, since its Size is read directly. The context is not
// quite constant: a failed section read records its LoadError, hence the cast.
BOOLEAN PeCoffRunsInPlace(const IMAGE_LOAD_CONTEXT *Context) {
  auto *Mutable = const_cast<IMAGE_LOAD_CONTEXT *>(Context);
  auto *Source = (IMAGE_SOURCE *)Context->ReadHandle;
  if (Context->LoadedSize > Source->Size) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < Context->NumberOfSections; Index++) {
    EFI_IMAGE_SECTION_HEADER Section;
    if (EFI_ERROR(ReadSection(Mutable, Index, &Section))) {
      return FALSE;
    }
    if (Section.VirtualSize == 0 && Section.SizeOfRawData == 0) {
      continue;
    }
    // A section has to lie in the file at its RVA, with all its virtual bytes present. VirtualSize
    // 0x300 with only 0x200 raw bytes fails, because the last 0x100 would have to be zeroed and
    // nothing may be written.
    if (Section.PointerToRawData != Section.VirtualAddress || Section.SizeOfRawData < Section.VirtualSize) {
      return FALSE;
    }
  }
  return TRUE;
}

// Needs a context filled by PeCoffReadImageInfo, with ImageAddress set to the target. A copied
// load leaves addresses as linked, so PeCoffRelocateImage must follow before the image runs
// anywhere but at PreferredBase.
EFI_STATUS PeCoffLoadImage(IMAGE_LOAD_CONTEXT *Context, UINT64 AreaSize, BOOLEAN InPlace) {
  if (AreaSize < Context->LoadedSize) {
    return Refuse(Context, IMAGE_ERROR_TOO_SMALL, EFI_BUFFER_TOO_SMALL);
  }
  if (Context->ImageAddress == 0) {
    return Refuse(Context, IMAGE_ERROR_ADDRESS, EFI_INVALID_PARAMETER);
  }
  if (Context->NotRelocatable) {
    if (Context->ImageAddress != Context->PreferredBase) {
      return Refuse(Context, IMAGE_ERROR_ADDRESS, EFI_INVALID_PARAMETER);
    }
    // A runtime driver is relocated again when the system switches to virtual addresses, so it is
    // refused without relocations even at its preferred base.
    if (Context->Subsystem == EFI_IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER) {
      return Refuse(Context, IMAGE_ERROR_STRIPPED_RUNTIME, EFI_LOAD_ERROR);
    }
  }
  // With an alignment of 0x1000, address 0x80001800 leaves 0x800 under the mask and is refused.
  if (!Context->IsTe && Context->SectionAlignment != 0 &&
      (Context->ImageAddress & (Context->SectionAlignment - 1)) != 0) {
    return Refuse(Context, IMAGE_ERROR_ALIGNMENT, EFI_INVALID_PARAMETER);
  }
  if (InPlace) {
    // Nothing is written into the volume: the file must already be laid out as loaded.
    if (!PeCoffRunsInPlace(Context)) {
      return Refuse(Context, IMAGE_ERROR_SECTION, EFI_LOAD_ERROR);
    }
  } else {
    auto *Image = (UINT8 *)(UINTN)Context->ImageAddress;
    // Clearing comes before any copy, so gaps between sections and tails without raw data read as
    // zero.
    MemZero(Image, (UINTN)Context->LoadedSize);
    if (EFI_ERROR(Read(Context, 0, Context->HeaderCopySize, Image))) {
      return EFI_LOAD_ERROR;
    }
    for (UINTN Index = 0; Index < Context->NumberOfSections; Index++) {
      EFI_IMAGE_SECTION_HEADER Section;
      EFI_STATUS Status = ReadSection(Context, Index, &Section);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // Raw data beyond VirtualSize is padding and is not copied: raw 0x200 with virtual 0x1A0
      // copies 0x1A0 bytes. With virtual 0x500 it copies 0x200 and the other 0x300 stay zero. A
      // VirtualSize of 0 means that the raw size applies.
      UINT32 Copied = Section.SizeOfRawData;
      if (Section.VirtualSize != 0 && Copied > Section.VirtualSize) {
        Copied = Section.VirtualSize;
      }
      UINT32 Span = Section.VirtualSize > Copied ? Section.VirtualSize : Copied;
      if (Span == 0) {
        continue;
      }
      // The whole span is checked, not only the copied bytes, before a destination address is
      // formed.
      if (!InsideImage(Context, Section.VirtualAddress, Span)) {
        return Refuse(Context, IMAGE_ERROR_SECTION, EFI_LOAD_ERROR);
      }
      UINT8 *Destination = (UINT8 *)(UINTN)PeCoffRvaToAddress(Context, Section.VirtualAddress);
      if (Copied != 0 &&
          EFI_ERROR(Read(Context, (UINTN)FileOffsetOf(Context, Section.PointerToRawData), Copied, Destination))) {
        return EFI_LOAD_ERROR;
      }
      // The tail up to VirtualSize was zeroed with the whole image above.
    }
  }
  // A length of 1 rules out an entry point just past the last byte.
  if (!InsideImage(Context, Context->AddressOfEntryPoint, 1)) {
    return Refuse(Context, IMAGE_ERROR_ADDRESS, EFI_LOAD_ERROR);
  }
  Context->EntryPoint = PeCoffRvaToAddress(Context, Context->AddressOfEntryPoint);
  FindDebugFileName(Context);
  return EFI_SUCCESS;
}

// Call after PeCoffLoadImage, because the relocation table is read from the loaded image. If this
// fails midway, earlier fix-ups and the new base are already written, so the image must not be run
// or relocated again.
EFI_STATUS PeCoffRelocateImage(IMAGE_LOAD_CONTEXT *Context, BOOLEAN InPlace) {
  if (Context->NotRelocatable) {
    return EFI_SUCCESS;
  }
  // The difference may wrap when the image lies below its preferred base, which is intended: from
  // 0x400000 to 0x300000 it is 0xFFFFFFFFFFF00000, and adding that in 64 bits subtracts 0x100000.
  UINT64 Adjust = Context->ImageAddress - Context->PreferredBase;
  if (Adjust == 0) {
    return EFI_SUCCESS;
  }
  if (InPlace) {
    // Fix-ups would rewrite the volume the image lies in.
    return Refuse(Context, IMAGE_ERROR_RELOCATION, EFI_LOAD_ERROR);
  }
  auto *Image = (UINT8 *)(UINTN)Context->ImageAddress;
  if (Context->IsTe) {
    UnalignedWrite64(Image + Context->ImageBaseFieldOffset, Context->ImageAddress - Context->TeStrippedOffset);
  } else if (Context->Pe32Plus) {
    UnalignedWrite64(Image + Context->ImageBaseFieldOffset, Context->ImageAddress);
  } else {
    UINT32 Base32 = (UINT32)Context->ImageAddress;
    MemCopy(Image + Context->ImageBaseFieldOffset, &Base32, sizeof(Base32));
  }
  // The complete table has to lie inside the image before the first block is read from it.
  if (!InsideImage(Context, Context->RelocationRva, Context->RelocationSize)) {
    return Refuse(Context, IMAGE_ERROR_RELOCATION, EFI_LOAD_ERROR);
  }
  const UINT8 *Table = (const UINT8 *)(UINTN)PeCoffRvaToAddress(Context, Context->RelocationRva);
  RELOCATION_BLOCK Block;
  EFI_STATUS Status;
  // The table ends at its end, or at a tail shorter than a block header.
  for (UINT64 Offset = 0;
       (Status = PeReadRelocationBlock(Table, Context->RelocationSize, Offset, &Block)) != EFI_NOT_FOUND &&
       Status != EFI_BUFFER_TOO_SMALL;
       Offset += Block.Header.SizeOfBlock) {
    // The loop condition has already filtered out the normal ends of the table, so any other
    // status means a malformed block.
    if (Status != EFI_SUCCESS || !InsideImage(Context, Block.Header.VirtualAddress, 0)) {
      return Refuse(Context, IMAGE_ERROR_RELOCATION, EFI_LOAD_ERROR);
    }
    UINT16 Type;
    UINT64 Rva;
    for (UINT32 Index = 0; PeReadRelocationEntry(Table, &Block, Index, &Type, &Rva) == EFI_SUCCESS; Index++) {
      // Absolute entries only pad a block to its alignment and change nothing.
      if (Type == EFI_IMAGE_REL_BASED_ABSOLUTE) {
        continue;
      }
      UINT32 Width = PeRelocationWidth(Type);
      if (Width == 0) {
        return Refuse(Context, IMAGE_ERROR_RELOCATION, EFI_UNSUPPORTED);
      }
      // The full width must fit: an 8-byte fix-up that starts 4 bytes before the end of the image
      // is refused.
      if (!InsideImage(Context, Rva, Width)) {
        return Refuse(Context, IMAGE_ERROR_RELOCATION, EFI_LOAD_ERROR);
      }
      PeApplyRelocation((UINT8 *)(UINTN)PeCoffRvaToAddress(Context, Rva), Type, Adjust);
    }
  }
  Context->EntryPoint = PeCoffRvaToAddress(Context, Context->AddressOfEntryPoint);
  return EFI_SUCCESS;
}
