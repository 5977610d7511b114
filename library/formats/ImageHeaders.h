// PE32/PE32+ and TE headers (part of FormatsLib.h): the DOS header, the TE header, the PE
// signature with the COFF file header, the optional header, data directories, section headers and
// the CodeView record that names the image. Every walker checks its bytes against the data it is
// given and says what went wrong; the policy (which machines, which magic, which sizes are
// acceptable) stays with the caller.
#pragma once

#include "IndustryStandard/PeImage.h"
#include "library/formats/ByteReader.h"

// The PE signature, the file header and (once read) the optional header of an image.
struct PE_HEADERS {
  UINT64 PeOffset;  // of "PE\0\0"
  EFI_IMAGE_FILE_HEADER File;
  UINT64 OptionalOffset;    // of the optional header, behind the file header
  BYTE_RANGE SectionTable;  // NumberOfSections headers behind SizeOfOptionalHeader bytes
  // Filled by PeReadOptionalHeader.
  UINT16 Magic;
  union {
    EFI_IMAGE_OPTIONAL_HEADER32 Pe32;
    EFI_IMAGE_OPTIONAL_HEADER64 Pe32Plus;
  } Optional;
  UINT64 DirectoryOffset;  // of data directory 0, behind the optional header's fixed part
  UINT64 ImageBaseOffset;  // of the ImageBase field: 4 bytes in PE32, 8 in PE32+
  // The fields both optional headers have, widened.
  UINT64 ImageBase;
  UINT32 AddressOfEntryPoint;
  UINT32 SectionAlignment;
  UINT32 FileAlignment;
  UINT32 SizeOfImage;
  UINT32 SizeOfHeaders;
  UINT16 Subsystem;
  UINT32 NumberOfRvaAndSizes;
};

// Where the headers of an image start.
struct IMAGE_LOCATION {
  BOOLEAN HasDosHeader;
  BOOLEAN IsTe;     // a TE header at offset 0
  UINT32 PeOffset;  // of "PE\0\0": where the DOS header says, 0 without one (and for TE)
};

// The headers of a PE32/PE32+ or a TE image.
struct IMAGE_HEADERS {
  IMAGE_LOCATION Location;
  EFI_TE_IMAGE_HEADER Te;   // Location.IsTe
  PE_HEADERS Pe;            // otherwise
  BYTE_RANGE SectionTable;  // of either kind
};

// The RECORD at the start of an image when the image starts with the 16-bit Signature.
//   EFI_NOT_FOUND         another signature
//   EFI_BUFFER_TOO_SMALL  fewer than two bytes, or the signature and fewer bytes than the record
template <typename RECORD>
EFI_STATUS PeReadSignedHeader(const UINT8 *Image, UINT64 Size, UINT16 Signature, RECORD *Record) {
  UINT16 Found = 0;
  if (ReadRecordAt(Image, Size, 0, &Found) != EFI_SUCCESS) {
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Found != Signature) {
    return EFI_NOT_FOUND;
  }
  return ReadRecordAt(Image, Size, 0, Record);
}

// The DOS header at the start of an image; *PeOffset is where it says the PE signature lies.
//   EFI_NOT_FOUND         no "MZ": the image has no DOS header
//   EFI_BUFFER_TOO_SMALL  fewer than two bytes, or "MZ" and fewer bytes than a DOS header
inline EFI_STATUS PeReadDosHeader(const UINT8 *Image, UINT64 Size, UINT32 *PeOffset) {
  EFI_IMAGE_DOS_HEADER Dos;
  EFI_STATUS Status = PeReadSignedHeader(Image, Size, EFI_IMAGE_DOS_SIGNATURE, &Dos);
  if (Status == EFI_SUCCESS) {
    *PeOffset = Dos.NewHeaderOffset;
  }
  return Status;
}

// The TE header at the start of an image.
//   EFI_NOT_FOUND         no "VZ"
//   EFI_BUFFER_TOO_SMALL  fewer than two bytes, or "VZ" and fewer bytes than a TE header
inline EFI_STATUS PeReadTeHeader(const UINT8 *Image, UINT64 Size, EFI_TE_IMAGE_HEADER *Te) {
  return PeReadSignedHeader(Image, Size, EFI_TE_IMAGE_HEADER_SIGNATURE, Te);
}

// The section table behind a TE header.
inline BYTE_RANGE PeTeSectionTable(const EFI_TE_IMAGE_HEADER *Te) {
  return {sizeof(EFI_TE_IMAGE_HEADER), (UINT64)Te->NumberOfSections * sizeof(EFI_IMAGE_SECTION_HEADER)};
}

// The PE signature and the file header at PeOffset; *Pe starts afresh.
//   EFI_BUFFER_TOO_SMALL  the signature and the file header do not both fit
//   EFI_NOT_FOUND         no "PE\0\0" there
inline EFI_STATUS PeReadFileHeader(const UINT8 *Image, UINT64 Size, UINT64 PeOffset, PE_HEADERS *Pe) {
  *Pe = PE_HEADERS{};
  Pe->PeOffset = PeOffset;
  UINT32 Signature = 0;
  if (!BytesFit(Size, PeOffset, sizeof(Signature) + sizeof(EFI_IMAGE_FILE_HEADER))) {
    return EFI_BUFFER_TOO_SMALL;
  }
  ReadRecordAt(Image, Size, PeOffset, &Signature);
  if (Signature != EFI_IMAGE_NT_SIGNATURE) {
    return EFI_NOT_FOUND;
  }
  ReadRecordAt(Image, Size, PeOffset + sizeof(Signature), &Pe->File);
  Pe->OptionalOffset = PeOffset + sizeof(Signature) + sizeof(EFI_IMAGE_FILE_HEADER);
  Pe->SectionTable = {Pe->OptionalOffset + Pe->File.SizeOfOptionalHeader,
                      (UINT64)Pe->File.NumberOfSections * sizeof(EFI_IMAGE_SECTION_HEADER)};
  return EFI_SUCCESS;
}

template <typename OPTIONAL_HEADER>
VOID PeTakeOptionalFields(PE_HEADERS *Pe, const OPTIONAL_HEADER &Optional) {
  Pe->DirectoryOffset = Pe->OptionalOffset + sizeof(OPTIONAL_HEADER);
  Pe->ImageBaseOffset = Pe->OptionalOffset + offsetof(OPTIONAL_HEADER, ImageBase);
  Pe->ImageBase = Optional.ImageBase;
  Pe->AddressOfEntryPoint = Optional.AddressOfEntryPoint;
  Pe->SectionAlignment = Optional.SectionAlignment;
  Pe->FileAlignment = Optional.FileAlignment;
  Pe->SizeOfImage = Optional.SizeOfImage;
  Pe->SizeOfHeaders = Optional.SizeOfHeaders;
  Pe->Subsystem = Optional.Subsystem;
  Pe->NumberOfRvaAndSizes = Optional.NumberOfRvaAndSizes;
}

// The optional header behind the file header PeReadFileHeader read: the fixed part its magic
// selects, and the fields both kinds have.
//   EFI_BUFFER_TOO_SMALL  the magic, or the fixed part it selects, runs past the data
//   EFI_UNSUPPORTED       a magic other than PE32 and PE32+
inline EFI_STATUS PeReadOptionalHeader(const UINT8 *Image, UINT64 Size, PE_HEADERS *Pe) {
  if (ReadRecordAt(Image, Size, Pe->OptionalOffset, &Pe->Magic) != EFI_SUCCESS) {
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Pe->Magic == EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    if (ReadRecordAt(Image, Size, Pe->OptionalOffset, &Pe->Optional.Pe32Plus) != EFI_SUCCESS) {
      return EFI_BUFFER_TOO_SMALL;
    }
    PeTakeOptionalFields(Pe, Pe->Optional.Pe32Plus);
    return EFI_SUCCESS;
  }
  if (Pe->Magic == EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    if (ReadRecordAt(Image, Size, Pe->OptionalOffset, &Pe->Optional.Pe32) != EFI_SUCCESS) {
      return EFI_BUFFER_TOO_SMALL;
    }
    PeTakeOptionalFields(Pe, Pe->Optional.Pe32);
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

// Data directory Index (EFI_IMAGE_DIRECTORY_ENTRY_*) of an optional header PeReadOptionalHeader read.
//   EFI_NOT_FOUND         the header counts fewer directories: *Directory is empty
//   EFI_BUFFER_TOO_SMALL  the directory lies past the data: *Directory is empty
inline EFI_STATUS PeReadDirectory(const UINT8 *Image, UINT64 Size, const PE_HEADERS *Pe, UINT32 Index,
                                  EFI_IMAGE_DATA_DIRECTORY *Directory) {
  *Directory = EFI_IMAGE_DATA_DIRECTORY{};
  if (Index >= EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES || Index >= Pe->NumberOfRvaAndSizes) {
    return EFI_NOT_FOUND;
  }
  return ReadRecordAt(Image, Size, Pe->DirectoryOffset + (UINT64)Index * sizeof(EFI_IMAGE_DATA_DIRECTORY), Directory);
}

// Section header Index of a section table (PE_HEADERS::SectionTable, or PeTeSectionTable).
//   EFI_NOT_FOUND         the table has fewer headers
//   EFI_BUFFER_TOO_SMALL  the header lies past the data
inline EFI_STATUS PeReadSectionHeader(const UINT8 *Image, UINT64 Size, BYTE_RANGE Table, UINT32 Index,
                                      EFI_IMAGE_SECTION_HEADER *Section) {
  if (Index >= Table.Size / sizeof(EFI_IMAGE_SECTION_HEADER)) {
    return EFI_NOT_FOUND;
  }
  return ReadRecordAt(Image, Size, Table.Offset + (UINT64)Index * sizeof(EFI_IMAGE_SECTION_HEADER), Section);
}

// Where the headers of an image are: a TE header at 0 ("VZ"), else "PE\0\0" where the DOS header
// says, or at 0 without a DOS header. Location is filled as far as the bytes go.
//   EFI_BUFFER_TOO_SMALL  the data ends inside the first two bytes, the DOS header or the signature
//   EFI_NOT_FOUND         no PE signature where it should be
inline EFI_STATUS PeLocateHeaders(const UINT8 *Image, UINT64 Size, IMAGE_LOCATION *Location) {
  *Location = IMAGE_LOCATION{};
  EFI_TE_IMAGE_HEADER Te;
  EFI_STATUS Status = PeReadTeHeader(Image, Size, &Te);
  if (Status != EFI_NOT_FOUND) {
    // "VZ" (even in a header cut short), or not even two bytes.
    Location->IsTe = Size >= sizeof(Te.Signature);
    return Location->IsTe ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL;
  }
  UINT32 PeOffset = 0;
  Status = PeReadDosHeader(Image, Size, &PeOffset);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  Location->HasDosHeader = Status == EFI_SUCCESS;
  Location->PeOffset = PeOffset;
  UINT32 Signature = 0;
  if (ReadRecordAt(Image, Size, PeOffset, &Signature) != EFI_SUCCESS) {
    return EFI_BUFFER_TOO_SMALL;
  }
  return Signature == EFI_IMAGE_NT_SIGNATURE ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Every header of an image up to its section table: PeLocateHeaders, then the TE header or the
// file and optional headers; the first failing step's status.
inline EFI_STATUS PeReadImageHeaders(const UINT8 *Image, UINT64 Size, IMAGE_HEADERS *Headers) {
  *Headers = IMAGE_HEADERS{};
  EFI_STATUS Status = PeLocateHeaders(Image, Size, &Headers->Location);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  if (Headers->Location.IsTe) {
    Status = PeReadTeHeader(Image, Size, &Headers->Te);
    Headers->SectionTable = PeTeSectionTable(&Headers->Te);
    return Status;
  }
  Status = PeReadFileHeader(Image, Size, Headers->Location.PeOffset, &Headers->Pe);
  if (Status == EFI_SUCCESS) {
    Status = PeReadOptionalHeader(Image, Size, &Headers->Pe);
  }
  Headers->SectionTable = Headers->Pe.SectionTable;
  return Status;
}

// The image's file name in a CodeView record of Size bytes: *Name is its range in the record, the
// NUL included.
//   EFI_BUFFER_TOO_SMALL  fewer bytes than a signature
//   EFI_UNSUPPORTED       a signature other than NB10, RSDS and MTOC, or a record that ends before its name
//   EFI_NOT_FOUND         the name does not end inside the record
inline EFI_STATUS PeReadCodeViewName(const UINT8 *Record, UINT64 Size, BYTE_RANGE *Name) {
  UINT32 Signature = 0;
  if (ReadRecordAt(Record, Size, 0, &Signature) != EFI_SUCCESS) {
    return EFI_BUFFER_TOO_SMALL;
  }
  UINT64 NameOffset = Signature == CODEVIEW_SIGNATURE_RSDS   ? sizeof(EFI_IMAGE_DEBUG_CODEVIEW_RSDS_ENTRY)
                      : Signature == CODEVIEW_SIGNATURE_NB10 ? sizeof(EFI_IMAGE_DEBUG_CODEVIEW_NB10_ENTRY)
                      : Signature == CODEVIEW_SIGNATURE_MTOC ? sizeof(EFI_IMAGE_DEBUG_CODEVIEW_MTOC_ENTRY)
                                                             : 0;
  if (NameOffset == 0 || Size <= NameOffset) {
    return EFI_UNSUPPORTED;
  }
  for (UINT64 Index = NameOffset; Index < Size; Index++) {
    if (Record[Index] == 0) {
      *Name = {NameOffset, Index + 1 - NameOffset};
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}
