// PE32/PE32+ and TE headers, loading and base relocations.
#include "PeCoff.h"

#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace {

constexpr UINTN kTeHeaderSize = 40;
constexpr UINTN kSectionHeaderSize = 40;
constexpr UINT16 kMagicPe32 = 0x10B;
constexpr UINT16 kMagicPe32Plus = 0x20B;
constexpr UINT16 kSubsystemRuntimeDriver = 12;
constexpr UINT32 kMaxDirectories = 16;
constexpr UINT32 kDirectoryResource = 2;
constexpr UINT32 kDirectoryRelocation = 5;
constexpr UINT32 kDirectoryDebug = 6;
constexpr UINT32 kDebugTypeCodeView = 2;

struct SECTION_VIEW {
  UINT32 VirtualSize;
  UINT32 VirtualAddress;
  UINT32 SizeOfRawData;
  UINT32 PointerToRawData;
};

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

BOOLEAN Readable(IMAGE_LOAD_CONTEXT *Context, UINT64 Offset, UINT64 Length) {
  if (Length == 0) {
    return TRUE;
  }
  UINT8 Byte;
  return Offset + Length > Offset && !EFI_ERROR(Read(Context, (UINTN)(Offset + Length - 1), 1, &Byte));
}

EFI_STATUS ReadSection(IMAGE_LOAD_CONTEXT *Context, UINTN Index, SECTION_VIEW *Section) {
  UINT8 Header[kSectionHeaderSize];
  EFI_STATUS Status = Read(Context, Context->SectionTableOffset + Index * kSectionHeaderSize, sizeof(Header), Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Section->VirtualSize = UnalignedRead32(Header + 8);
  Section->VirtualAddress = UnalignedRead32(Header + 12);
  Section->SizeOfRawData = UnalignedRead32(Header + 16);
  Section->PointerToRawData = UnalignedRead32(Header + 20);
  if (Context->IsTe) {
    // TE section headers keep the PE offsets; the stripped part is gone from the file.
    if (Section->VirtualAddress < Context->TeStrippedOffset ||
        (Section->SizeOfRawData != 0 && Section->PointerToRawData < Context->TeStrippedOffset)) {
      return Refuse(Context, IMAGE_ERROR_FORMAT, EFI_UNSUPPORTED);
    }
  }
  return EFI_SUCCESS;
}

UINT64 FileOffsetOf(const IMAGE_LOAD_CONTEXT *Context, UINT32 PointerToRawData) {
  return (UINT64)PointerToRawData - Context->TeStrippedOffset;
}

EFI_STATUS ReadTeHeader(IMAGE_LOAD_CONTEXT *Context, const UINT8 *Te) {
  Context->IsTe = TRUE;
  Context->Machine = UnalignedRead16(Te + 2);
  Context->NumberOfSections = Te[4];
  Context->Subsystem = Te[5];
  UINT16 Stripped = UnalignedRead16(Te + 6);
  Context->AddressOfEntryPoint = UnalignedRead32(Te + 8);
  UINT32 BaseOfCode = UnalignedRead32(Te + 12);
  UINT64 ImageBase = UnalignedRead64(Te + 16);
  Context->RelocationRva = UnalignedRead32(Te + 24);
  Context->RelocationSize = UnalignedRead32(Te + 28);
  Context->DebugRva = UnalignedRead32(Te + 32);
  Context->DebugSize = UnalignedRead32(Te + 36);
  if (Stripped < kTeHeaderSize || BaseOfCode < Stripped) {
    return Refuse(Context, IMAGE_ERROR_FORMAT, EFI_UNSUPPORTED);
  }
  Context->TeStrippedOffset = Stripped - (UINT32)kTeHeaderSize;
  Context->SizeOfHeaders = BaseOfCode - Stripped + (UINT32)kTeHeaderSize;
  Context->SectionTableOffset = (UINT32)kTeHeaderSize;
  Context->ImageBaseFieldOffset = 16;
  Context->PreferredBase = ImageBase + Context->TeStrippedOffset;
  Context->NotRelocatable = Context->RelocationRva == 0;
  // Only the TE header and the section table are in the file; the rest of the headers was stripped.
  Context->HeaderCopySize = (UINT32)(kTeHeaderSize + (UINTN)Context->NumberOfSections * kSectionHeaderSize);
  if (Context->HeaderCopySize > Context->SizeOfHeaders || !Readable(Context, 0, Context->HeaderCopySize)) {
    return Refuse(Context, IMAGE_ERROR_FORMAT, EFI_UNSUPPORTED);
  }
  // The image spans from the TE header to the end of its last section.
  UINT64 End = (UINT64)Context->TeStrippedOffset + Context->SizeOfHeaders;
  for (UINTN Index = 0; Index < Context->NumberOfSections; Index++) {
    SECTION_VIEW Section;
    EFI_STATUS Status = ReadSection(Context, Index, &Section);
    if (EFI_ERROR(Status)) {
      return Status;
    }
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
  Context->LoadedSize = End - Context->TeStrippedOffset;
  return EFI_SUCCESS;
}

EFI_STATUS ReadPeHeader(IMAGE_LOAD_CONTEXT *Context, const UINT8 *Pe, UINTN Available) {
  Context->Machine = UnalignedRead16(Pe + 4);
  Context->NumberOfSections = UnalignedRead16(Pe + 6);
  UINT16 OptionalSize = UnalignedRead16(Pe + 20);
  UINT16 Characteristics = UnalignedRead16(Pe + 22);
  const UINT8 *Optional = Pe + 24;
  UINT16 Magic = UnalignedRead16(Optional);
  if (Magic != kMagicPe32 && Magic != kMagicPe32Plus) {
    return Refuse(Context, IMAGE_ERROR_FORMAT, EFI_UNSUPPORTED);
  }
  Context->Pe32Plus = Magic == kMagicPe32Plus;
  UINT32 FixedSize = Context->Pe32Plus ? 112 : 96;
  UINT32 Directories = UnalignedRead32(Optional + FixedSize - 4);
  if (Directories > kMaxDirectories || OptionalSize != FixedSize + 8 * Directories) {
    return Refuse(Context, IMAGE_ERROR_FORMAT, EFI_UNSUPPORTED);
  }
  if (24 + (UINTN)OptionalSize > Available) {
    return Refuse(Context, IMAGE_ERROR_READ, EFI_UNSUPPORTED);
  }
  Context->AddressOfEntryPoint = UnalignedRead32(Optional + 16);
  Context->PreferredBase = Context->Pe32Plus ? UnalignedRead64(Optional + 24) : UnalignedRead32(Optional + 28);
  Context->ImageBaseFieldOffset = Context->PeHeaderOffset + 24 + (Context->Pe32Plus ? 24 : 28);
  Context->SectionAlignment = UnalignedRead32(Optional + 32);
  Context->SizeOfImage = UnalignedRead32(Optional + 56);
  Context->SizeOfHeaders = UnalignedRead32(Optional + 60);
  Context->Subsystem = UnalignedRead16(Optional + 68);
  const UINT8 *Directory = Optional + FixedSize;
  auto DirectoryEntry = [&](UINT32 Index, UINT32 &Rva, UINT32 &Size) {
    Rva = Index < Directories ? UnalignedRead32(Directory + 8 * Index) : 0;
    Size = Index < Directories ? UnalignedRead32(Directory + 8 * Index + 4) : 0;
  };
  DirectoryEntry(kDirectoryRelocation, Context->RelocationRva, Context->RelocationSize);
  DirectoryEntry(kDirectoryDebug, Context->DebugRva, Context->DebugSize);
  DirectoryEntry(kDirectoryResource, Context->ResourceRva, Context->ResourceSize);
  UINT32 SecurityOffset = 0;
  UINT32 SecuritySize = 0;
  DirectoryEntry(4, SecurityOffset, SecuritySize);
  Context->SectionTableOffset = Context->PeHeaderOffset + 24 + OptionalSize;
  UINT64 TableEnd = (UINT64)Context->SectionTableOffset + (UINT64)Context->NumberOfSections * kSectionHeaderSize;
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
  if (Context->Machine != 0x014C && Context->Machine != 0x0EBC && Context->Machine != 0x8664 &&
      Context->Machine != 0xAA64) {
    return Refuse(Context, IMAGE_ERROR_FORMAT, EFI_UNSUPPORTED);
  }
  Context->NotRelocatable = (Characteristics & 1) != 0;
  Context->LoadedSize = Context->SizeOfImage;
  Context->HeaderCopySize = Context->SizeOfHeaders;
  return EFI_SUCCESS;
}

BOOLEAN InsideImage(const IMAGE_LOAD_CONTEXT *Context, UINT64 Rva, UINT64 Length) {
  if (Rva < Context->TeStrippedOffset) {
    return FALSE;
  }
  UINT64 Offset = Rva - Context->TeStrippedOffset;
  return Offset <= Context->LoadedSize && Length <= Context->LoadedSize - Offset;
}

VOID FindDebugFileName(IMAGE_LOAD_CONTEXT *Context) {
  Context->DebugFileName = NULL;
  for (UINT32 Offset = 0; Offset + 28 <= Context->DebugSize; Offset += 28) {
    if (!InsideImage(Context, (UINT64)Context->DebugRva + Offset, 28)) {
      return;
    }
    const auto *Entry = (const UINT8 *)(UINTN)PeCoffRvaToAddress(Context, (UINT64)Context->DebugRva + Offset);
    if (UnalignedRead32(Entry + 12) != kDebugTypeCodeView) {
      continue;
    }
    UINT32 Size = UnalignedRead32(Entry + 16);
    UINT32 Rva = UnalignedRead32(Entry + 20);
    if (Size < 4 || !InsideImage(Context, Rva, Size)) {
      return;
    }
    const auto *Record = (const UINT8 *)(UINTN)PeCoffRvaToAddress(Context, Rva);
    UINT32 Signature = UnalignedRead32(Record);
    UINT32 NameOffset = Signature == SIGNATURE_32('R', 'S', 'D', 'S')   ? 24
                        : Signature == SIGNATURE_32('N', 'B', '1', '0') ? 16
                        : Signature == SIGNATURE_32('M', 'T', 'O', 'C') ? 20
                                                                       : 0;
    if (NameOffset == 0 || Size <= NameOffset) {
      Context->LoadError = IMAGE_ERROR_DEBUG_OR_RESOURCE;
      return;
    }
    // The name must end inside its record.
    for (UINT32 Index = NameOffset; Index < Size; Index++) {
      if (Record[Index] == 0) {
        Context->DebugRecord = Record;
        Context->DebugEntryOffset = Offset;
        Context->DebugFileName = (const CHAR8 *)Record + NameOffset;
        return;
      }
    }
    return;
  }
}

}  // namespace

EFI_STATUS ReadImageFromSource(VOID *Handle, UINTN Offset, UINTN *Size, VOID *Buffer) {
  auto *Source = (IMAGE_SOURCE *)Handle;
  if (Offset > Source->Size || *Size > Source->Size - Offset) {
    *Size = Offset > Source->Size ? 0 : Source->Size - Offset;
    return EFI_LOAD_ERROR;
  }
  if ((const UINT8 *)Buffer != Source->Data + Offset) {
    MemCopy(Buffer, Source->Data + Offset, *Size);
  }
  return EFI_SUCCESS;
}

UINT64 PeCoffRvaToAddress(const IMAGE_LOAD_CONTEXT *Context, UINT64 Rva) {
  if (!InsideImage(Context, Rva, 0) || Rva - Context->TeStrippedOffset >= Context->LoadedSize) {
    return 0;
  }
  return Context->ImageAddress + (Rva - Context->TeStrippedOffset);
}

EFI_STATUS PeCoffReadImageInfo(IMAGE_LOAD_CONTEXT *Context) {
  IMAGE_LOAD_CONTEXT Saved = *Context;
  MemZero(Context, sizeof(*Context));
  Context->ReadCallback = Saved.ReadCallback;
  Context->ReadHandle = Saved.ReadHandle;
  UINT8 Dos[64];
  EFI_STATUS Status = Read(Context, 0, 2, Dos);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (UnalignedRead16(Dos) == EFI_IMAGE_DOS_SIGNATURE) {
    Status = Read(Context, 0, sizeof(Dos), Dos);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Context->PeHeaderOffset = UnalignedRead32(Dos + 60);
  }
  UINT8 Header[264];
  MemZero(Header, sizeof(Header));
  UINTN Available = sizeof(Header);
  Status = Context->ReadCallback(Context->ReadHandle, Context->PeHeaderOffset, &Available, Header);
  if (EFI_ERROR(Status) && Available >= kTeHeaderSize && Available < sizeof(Header)) {
    // Near the end of the data: read what there is; the header checks below find what is missing.
    Status = Context->ReadCallback(Context->ReadHandle, Context->PeHeaderOffset, &Available, Header);
  }
  if (EFI_ERROR(Status) || Available < kTeHeaderSize) {
    return Refuse(Context, IMAGE_ERROR_READ, EFI_ERROR(Status) ? Status : EFI_LOAD_ERROR);
  }
  if (Context->PeHeaderOffset == 0 && UnalignedRead16(Header) == EFI_TE_IMAGE_HEADER_SIGNATURE) {
    Status = ReadTeHeader(Context, Header);
  } else if (UnalignedRead32(Header) == EFI_IMAGE_NT_SIGNATURE && Available >= 24 + 96) {
    Status = ReadPeHeader(Context, Header, Available);
  } else {
    return Refuse(Context, IMAGE_ERROR_FORMAT, EFI_UNSUPPORTED);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Context->NumberOfSections; Index++) {
    SECTION_VIEW Section;
    Status = ReadSection(Context, Index, &Section);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Section.SizeOfRawData == 0) {
      continue;
    }
    UINT64 Start = FileOffsetOf(Context, Section.PointerToRawData);
    if (Start < Context->HeaderCopySize || !Readable(Context, Start, Section.SizeOfRawData)) {
      return Refuse(Context, IMAGE_ERROR_SECTION, EFI_UNSUPPORTED);
    }
  }
  Context->ImageAddress = Context->PreferredBase;
  return EFI_SUCCESS;
}

BOOLEAN PeCoffRunsInPlace(const IMAGE_LOAD_CONTEXT *Context) {
  auto *Mutable = const_cast<IMAGE_LOAD_CONTEXT *>(Context);
  auto *Source = (IMAGE_SOURCE *)Context->ReadHandle;
  if (Context->LoadedSize > Source->Size) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < Context->NumberOfSections; Index++) {
    SECTION_VIEW Section;
    if (EFI_ERROR(ReadSection(Mutable, Index, &Section))) {
      return FALSE;
    }
    if (Section.VirtualSize == 0 && Section.SizeOfRawData == 0) {
      continue;
    }
    if (Section.PointerToRawData != Section.VirtualAddress || Section.SizeOfRawData < Section.VirtualSize) {
      return FALSE;
    }
  }
  return TRUE;
}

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
    if (Context->Subsystem == kSubsystemRuntimeDriver) {
      return Refuse(Context, IMAGE_ERROR_STRIPPED_RUNTIME, EFI_LOAD_ERROR);
    }
  }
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
    MemZero(Image, (UINTN)Context->LoadedSize);
    if (EFI_ERROR(Read(Context, 0, Context->HeaderCopySize, Image))) {
      return EFI_LOAD_ERROR;
    }
    for (UINTN Index = 0; Index < Context->NumberOfSections; Index++) {
      SECTION_VIEW Section;
      EFI_STATUS Status = ReadSection(Context, Index, &Section);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      UINT32 Copied = Section.SizeOfRawData;
      if (Section.VirtualSize != 0 && Copied > Section.VirtualSize) {
        Copied = Section.VirtualSize;
      }
      UINT32 Span = Section.VirtualSize > Copied ? Section.VirtualSize : Copied;
      if (Span == 0) {
        continue;
      }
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
  if (!InsideImage(Context, Context->AddressOfEntryPoint, 1)) {
    return Refuse(Context, IMAGE_ERROR_ADDRESS, EFI_LOAD_ERROR);
  }
  Context->EntryPoint = PeCoffRvaToAddress(Context, Context->AddressOfEntryPoint);
  FindDebugFileName(Context);
  return EFI_SUCCESS;
}

EFI_STATUS PeCoffRelocateImage(IMAGE_LOAD_CONTEXT *Context, BOOLEAN InPlace) {
  if (Context->NotRelocatable) {
    return EFI_SUCCESS;
  }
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
  if (!InsideImage(Context, Context->RelocationRva, Context->RelocationSize)) {
    return Refuse(Context, IMAGE_ERROR_RELOCATION, EFI_LOAD_ERROR);
  }
  const UINT8 *Block = (const UINT8 *)(UINTN)PeCoffRvaToAddress(Context, Context->RelocationRva);
  const UINT8 *End = Block + Context->RelocationSize;
  while (End - Block >= 8) {
    UINT32 PageRva = UnalignedRead32(Block);
    UINT32 BlockSize = UnalignedRead32(Block + 4);
    if (BlockSize < 8 || BlockSize > (UINTN)(End - Block) || !InsideImage(Context, PageRva, 0)) {
      return Refuse(Context, IMAGE_ERROR_RELOCATION, EFI_LOAD_ERROR);
    }
    for (UINT32 Offset = 8; Offset + 2 <= BlockSize; Offset += 2) {
      UINT16 Entry = UnalignedRead16(Block + Offset);
      UINT32 Type = Entry >> 12;
      UINT64 Rva = (UINT64)PageRva + (Entry & 0xFFF);
      UINT32 Width = Type == 10 ? 8 : Type == 3 ? 4 : (Type == 1 || Type == 2) ? 2 : 0;
      if (Type == 0) {
        continue;
      }
      if (Width == 0) {
        return Refuse(Context, IMAGE_ERROR_RELOCATION, EFI_UNSUPPORTED);
      }
      if (!InsideImage(Context, Rva, Width)) {
        return Refuse(Context, IMAGE_ERROR_RELOCATION, EFI_LOAD_ERROR);
      }
      UINT8 *Fixup = (UINT8 *)(UINTN)PeCoffRvaToAddress(Context, Rva);
      if (Type == 10) {
        UnalignedWrite64(Fixup, UnalignedRead64(Fixup) + Adjust);
      } else if (Type == 3) {
        UINT32 Value = UnalignedRead32(Fixup) + (UINT32)Adjust;
        MemCopy(Fixup, &Value, sizeof(Value));
      } else if (Type == 2) {
        UnalignedWrite16(Fixup, (UINT16)(UnalignedRead16(Fixup) + (UINT16)Adjust));
      } else {
        UnalignedWrite16(Fixup, (UINT16)(UnalignedRead16(Fixup) + (UINT16)(Adjust >> 16)));
      }
    }
    Block += BlockSize;
  }
  Context->EntryPoint = PeCoffRvaToAddress(Context, Context->AddressOfEntryPoint);
  return EFI_SUCCESS;
}
