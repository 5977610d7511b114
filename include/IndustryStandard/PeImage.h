// PE/COFF image records (the PE32 and PE32+ layouts) and the TE header of PI firmware volumes:
// the DOS stub header, the COFF file header, the optional headers, data directories, section
// headers, base-relocation blocks, debug-directory entries with their CodeView records, resource
// directories, and the TE header that replaces the DOS, COFF and optional headers of a stripped
// image. Images keep these records unaligned; library/formats reads them.
#pragma once

#include "Uefi/UefiBaseType.h"

#define EFI_IMAGE_DOS_SIGNATURE 0x5A4D        // "MZ"
#define EFI_IMAGE_NT_SIGNATURE 0x00004550     // "PE\0\0"
#define EFI_TE_IMAGE_HEADER_SIGNATURE 0x5A56  // "VZ"

#define EFI_IMAGE_MACHINE_IA32 0x014C
#define EFI_IMAGE_MACHINE_EBC 0x0EBC
#define EFI_IMAGE_MACHINE_X64 0x8664
#define EFI_IMAGE_MACHINE_AARCH64 0xAA64

#define EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC 0x10B
#define EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC 0x20B

// File-header characteristics.
#define EFI_IMAGE_FILE_RELOCS_STRIPPED 0x0001

#define EFI_IMAGE_SUBSYSTEM_EFI_APPLICATION 10
#define EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER 11
#define EFI_IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER 12

// Data-directory indices.
#define EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES 16
#define EFI_IMAGE_DIRECTORY_ENTRY_EXPORT 0
#define EFI_IMAGE_DIRECTORY_ENTRY_IMPORT 1
#define EFI_IMAGE_DIRECTORY_ENTRY_RESOURCE 2
#define EFI_IMAGE_DIRECTORY_ENTRY_EXCEPTION 3
#define EFI_IMAGE_DIRECTORY_ENTRY_SECURITY 4  // a file offset, not an address in the image
#define EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC 5
#define EFI_IMAGE_DIRECTORY_ENTRY_DEBUG 6
#define EFI_IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT 13

// Section characteristics.
#define EFI_IMAGE_SCN_CNT_CODE 0x00000020
#define EFI_IMAGE_SCN_CNT_INITIALIZED_DATA 0x00000040
#define EFI_IMAGE_SCN_CNT_UNINITIALIZED_DATA 0x00000080
#define EFI_IMAGE_SCN_MEM_EXECUTE 0x20000000
#define EFI_IMAGE_SCN_MEM_READ 0x40000000
#define EFI_IMAGE_SCN_MEM_WRITE 0x80000000

// Base-relocation entry types (the high four bits of an entry; the low twelve are the page offset).
#define EFI_IMAGE_REL_BASED_ABSOLUTE 0
#define EFI_IMAGE_REL_BASED_HIGH 1  // adds the high 16 bits of the delta to a 16-bit field
#define EFI_IMAGE_REL_BASED_LOW 2   // adds the low 16 bits
#define EFI_IMAGE_REL_BASED_HIGHLOW 3
#define EFI_IMAGE_REL_BASED_DIR64 10

#define EFI_IMAGE_DEBUG_TYPE_CODEVIEW 2
#define CODEVIEW_SIGNATURE_NB10 SIGNATURE_32('N', 'B', '1', '0')
#define CODEVIEW_SIGNATURE_RSDS SIGNATURE_32('R', 'S', 'D', 'S')
#define CODEVIEW_SIGNATURE_MTOC SIGNATURE_32('M', 'T', 'O', 'C')

// Resource-directory entries: the high bit marks a name (in Name) or a subdirectory (in OffsetToData).
#define EFI_IMAGE_RESOURCE_HIGH_BIT 0x80000000u

#pragma pack(push, 1)
struct EFI_IMAGE_DOS_HEADER {
  UINT16 Magic;
  UINT16 Unused[29];
  UINT32 NewHeaderOffset;  // where the "PE\0\0" signature lies
};

struct EFI_IMAGE_FILE_HEADER {
  UINT16 Machine;
  UINT16 NumberOfSections;
  UINT32 TimeDateStamp;
  UINT32 PointerToSymbolTable;
  UINT32 NumberOfSymbols;
  UINT16 SizeOfOptionalHeader;
  UINT16 Characteristics;
};

struct EFI_IMAGE_DATA_DIRECTORY {
  UINT32 VirtualAddress;
  UINT32 Size;
};

// The PE32 optional header up to (not including) its data directories.
struct EFI_IMAGE_OPTIONAL_HEADER32 {
  UINT16 Magic;
  UINT8 MajorLinkerVersion;
  UINT8 MinorLinkerVersion;
  UINT32 SizeOfCode;
  UINT32 SizeOfInitializedData;
  UINT32 SizeOfUninitializedData;
  UINT32 AddressOfEntryPoint;
  UINT32 BaseOfCode;
  UINT32 BaseOfData;
  UINT32 ImageBase;
  UINT32 SectionAlignment;
  UINT32 FileAlignment;
  UINT16 MajorOperatingSystemVersion;
  UINT16 MinorOperatingSystemVersion;
  UINT16 MajorImageVersion;
  UINT16 MinorImageVersion;
  UINT16 MajorSubsystemVersion;
  UINT16 MinorSubsystemVersion;
  UINT32 Win32VersionValue;
  UINT32 SizeOfImage;
  UINT32 SizeOfHeaders;
  UINT32 CheckSum;
  UINT16 Subsystem;
  UINT16 DllCharacteristics;
  UINT32 SizeOfStackReserve;
  UINT32 SizeOfStackCommit;
  UINT32 SizeOfHeapReserve;
  UINT32 SizeOfHeapCommit;
  UINT32 LoaderFlags;
  UINT32 NumberOfRvaAndSizes;
};

// The PE32+ optional header up to (not including) its data directories.
struct EFI_IMAGE_OPTIONAL_HEADER64 {
  UINT16 Magic;
  UINT8 MajorLinkerVersion;
  UINT8 MinorLinkerVersion;
  UINT32 SizeOfCode;
  UINT32 SizeOfInitializedData;
  UINT32 SizeOfUninitializedData;
  UINT32 AddressOfEntryPoint;
  UINT32 BaseOfCode;
  UINT64 ImageBase;
  UINT32 SectionAlignment;
  UINT32 FileAlignment;
  UINT16 MajorOperatingSystemVersion;
  UINT16 MinorOperatingSystemVersion;
  UINT16 MajorImageVersion;
  UINT16 MinorImageVersion;
  UINT16 MajorSubsystemVersion;
  UINT16 MinorSubsystemVersion;
  UINT32 Win32VersionValue;
  UINT32 SizeOfImage;
  UINT32 SizeOfHeaders;
  UINT32 CheckSum;
  UINT16 Subsystem;
  UINT16 DllCharacteristics;
  UINT64 SizeOfStackReserve;
  UINT64 SizeOfStackCommit;
  UINT64 SizeOfHeapReserve;
  UINT64 SizeOfHeapCommit;
  UINT32 LoaderFlags;
  UINT32 NumberOfRvaAndSizes;
};

#define EFI_IMAGE_SIZEOF_SHORT_NAME 8

struct EFI_IMAGE_SECTION_HEADER {
  UINT8 Name[EFI_IMAGE_SIZEOF_SHORT_NAME];
  UINT32 VirtualSize;
  UINT32 VirtualAddress;
  UINT32 SizeOfRawData;
  UINT32 PointerToRawData;
  UINT32 PointerToRelocations;
  UINT32 PointerToLinenumbers;
  UINT16 NumberOfRelocations;
  UINT16 NumberOfLinenumbers;
  UINT32 Characteristics;
};

// A block of base relocations: the 16-bit entries of one page follow it, up to BlockSize.
struct EFI_IMAGE_BASE_RELOCATION {
  UINT32 VirtualAddress;
  UINT32 SizeOfBlock;
};

struct EFI_IMAGE_DEBUG_DIRECTORY_ENTRY {
  UINT32 Characteristics;
  UINT32 TimeDateStamp;
  UINT16 MajorVersion;
  UINT16 MinorVersion;
  UINT32 Type;
  UINT32 SizeOfData;
  UINT32 RVA;         // where the record lies in the loaded image
  UINT32 FileOffset;  // where it lies in the file
};

// CodeView records: the NUL-terminated file name of the image follows each of them.
struct EFI_IMAGE_DEBUG_CODEVIEW_NB10_ENTRY {
  UINT32 Signature;
  UINT32 Unknown;
  UINT32 Unknown2;
  UINT32 Unknown3;
};

struct EFI_IMAGE_DEBUG_CODEVIEW_RSDS_ENTRY {
  UINT32 Signature;
  EFI_GUID Guid;
  UINT32 Age;
};

struct EFI_IMAGE_DEBUG_CODEVIEW_MTOC_ENTRY {
  UINT32 Signature;
  EFI_GUID MachOUuid;
};

struct EFI_IMAGE_RESOURCE_DIRECTORY {
  UINT32 Characteristics;
  UINT32 TimeDateStamp;
  UINT16 MajorVersion;
  UINT16 MinorVersion;
  UINT16 NumberOfNamedEntries;
  UINT16 NumberOfIdEntries;
};

struct EFI_IMAGE_RESOURCE_DIRECTORY_ENTRY {
  UINT32 Name;          // high bit: offset of a counted UTF-16 name; else an integer id
  UINT32 OffsetToData;  // high bit: offset of a subdirectory; else of a data entry
};

struct EFI_IMAGE_RESOURCE_DATA_ENTRY {
  UINT32 OffsetToData;  // an address in the image
  UINT32 Size;
  UINT32 CodePage;
  UINT32 Reserved;
};

// The TE header stands where the stripped headers stood: StrippedSize bytes of DOS, COFF and
// optional header are gone from the file, and every address in the image still counts them.
struct EFI_TE_IMAGE_HEADER {
  UINT16 Signature;
  UINT16 Machine;
  UINT8 NumberOfSections;
  UINT8 Subsystem;
  UINT16 StrippedSize;
  UINT32 AddressOfEntryPoint;
  UINT32 BaseOfCode;
  UINT64 ImageBase;
  EFI_IMAGE_DATA_DIRECTORY DataDirectory[2];  // base relocations, debug
};
#pragma pack(pop)

#define EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC 0
#define EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG 1

static_assert(sizeof(EFI_IMAGE_DOS_HEADER) == 64, "DOS header");
static_assert(offsetof(EFI_IMAGE_DOS_HEADER, NewHeaderOffset) == 0x3C, "DOS header");
static_assert(sizeof(EFI_IMAGE_FILE_HEADER) == 20, "COFF file header");
static_assert(offsetof(EFI_IMAGE_FILE_HEADER, SizeOfOptionalHeader) == 16, "COFF file header");
static_assert(offsetof(EFI_IMAGE_FILE_HEADER, Characteristics) == 18, "COFF file header");
static_assert(sizeof(EFI_IMAGE_DATA_DIRECTORY) == 8, "data directory");
static_assert(sizeof(EFI_IMAGE_OPTIONAL_HEADER32) == 96, "PE32 optional header");
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER32, AddressOfEntryPoint) == 16, "PE32 optional header");
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER32, ImageBase) == 28, "PE32 optional header");
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER32, SectionAlignment) == 32, "PE32 optional header");
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER32, SizeOfImage) == 56, "PE32 optional header");
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER32, Subsystem) == 68, "PE32 optional header");
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes) == 92, "PE32 optional header");
static_assert(sizeof(EFI_IMAGE_OPTIONAL_HEADER64) == 112, "PE32+ optional header");
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER64, AddressOfEntryPoint) == 16, "PE32+ optional header");
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER64, ImageBase) == 24, "PE32+ optional header");
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER64, SectionAlignment) == 32, "PE32+ optional header");
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER64, SizeOfImage) == 56, "PE32+ optional header");
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER64, CheckSum) == 64, "PE32+ optional header");
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER64, Subsystem) == 68, "PE32+ optional header");
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes) == 108, "PE32+ optional header");
static_assert(sizeof(EFI_IMAGE_SECTION_HEADER) == 40, "section header");
static_assert(offsetof(EFI_IMAGE_SECTION_HEADER, VirtualSize) == 8, "section header");
static_assert(offsetof(EFI_IMAGE_SECTION_HEADER, PointerToRawData) == 20, "section header");
static_assert(offsetof(EFI_IMAGE_SECTION_HEADER, Characteristics) == 36, "section header");
static_assert(sizeof(EFI_IMAGE_BASE_RELOCATION) == 8, "base relocation block");
static_assert(sizeof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY) == 28, "debug directory entry");
static_assert(offsetof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY, Type) == 12, "debug directory entry");
static_assert(offsetof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY, RVA) == 20, "debug directory entry");
static_assert(sizeof(EFI_IMAGE_DEBUG_CODEVIEW_NB10_ENTRY) == 16, "CodeView NB10 record");
static_assert(sizeof(EFI_IMAGE_DEBUG_CODEVIEW_RSDS_ENTRY) == 24, "CodeView RSDS record");
static_assert(sizeof(EFI_IMAGE_DEBUG_CODEVIEW_MTOC_ENTRY) == 20, "CodeView MTOC record");
static_assert(sizeof(EFI_IMAGE_RESOURCE_DIRECTORY) == 16, "resource directory");
static_assert(sizeof(EFI_IMAGE_RESOURCE_DIRECTORY_ENTRY) == 8, "resource directory entry");
static_assert(sizeof(EFI_IMAGE_RESOURCE_DATA_ENTRY) == 16, "resource data entry");
static_assert(sizeof(EFI_TE_IMAGE_HEADER) == 40, "TE header");
static_assert(offsetof(EFI_TE_IMAGE_HEADER, StrippedSize) == 6, "TE header");
static_assert(offsetof(EFI_TE_IMAGE_HEADER, AddressOfEntryPoint) == 8, "TE header");
static_assert(offsetof(EFI_TE_IMAGE_HEADER, ImageBase) == 16, "TE header");
static_assert(offsetof(EFI_TE_IMAGE_HEADER, DataDirectory) == 24, "TE header");
