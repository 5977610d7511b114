// PE32+ (PE/COFF) on-disk records the loader reads. Every record is read with memcpy from a
// bounds-checked offset, so none of them needs to be aligned in the file.
#pragma once

#include <cstdint>

namespace kapuhost::pe {

inline constexpr uint16_t kDosMagic = 0x5A4D;        // "MZ"
inline constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
inline constexpr uint16_t kMachineX64 = 0x8664;
inline constexpr uint16_t kPe32PlusMagic = 0x20B;
inline constexpr uint32_t kDosLfanewOffset = 0x3C;

inline constexpr uint16_t kFileRelocsStripped = 0x0001;

inline constexpr uint32_t kSectionCode = 0x00000020;
inline constexpr uint32_t kSectionUninitializedData = 0x00000080;
inline constexpr uint32_t kSectionExecute = 0x20000000;
inline constexpr uint32_t kSectionRead = 0x40000000;
inline constexpr uint32_t kSectionWrite = 0x80000000;

// Data-directory indices.
inline constexpr unsigned kDirectoryImport = 1;
inline constexpr unsigned kDirectoryResource = 2;
inline constexpr unsigned kDirectorySecurity = 4;
inline constexpr unsigned kDirectoryBaseRelocation = 5;
inline constexpr unsigned kDirectoryDebug = 6;
inline constexpr unsigned kDirectoryDelayImport = 13;
inline constexpr unsigned kMaxDirectories = 16;

// Base-relocation entry types.
inline constexpr uint16_t kRelocAbsolute = 0;
inline constexpr uint16_t kRelocHigh = 1;  // adds the high 16 bits of the delta to a 16-bit field
inline constexpr uint16_t kRelocLow = 2;   // adds the low 16 bits
inline constexpr uint16_t kRelocHighLow = 3;
inline constexpr uint16_t kRelocDir64 = 10;

#pragma pack(push, 1)
struct FileHeader {
  uint16_t Machine;
  uint16_t NumberOfSections;
  uint32_t TimeDateStamp;
  uint32_t PointerToSymbolTable;
  uint32_t NumberOfSymbols;
  uint16_t SizeOfOptionalHeader;
  uint16_t Characteristics;
};

struct DataDirectory {
  uint32_t VirtualAddress;
  uint32_t Size;
};

// The PE32+ optional header up to (not including) the data directories.
struct OptionalHeader64 {
  uint16_t Magic;
  uint8_t MajorLinkerVersion;
  uint8_t MinorLinkerVersion;
  uint32_t SizeOfCode;
  uint32_t SizeOfInitializedData;
  uint32_t SizeOfUninitializedData;
  uint32_t AddressOfEntryPoint;
  uint32_t BaseOfCode;
  uint64_t ImageBase;
  uint32_t SectionAlignment;
  uint32_t FileAlignment;
  uint16_t MajorOperatingSystemVersion;
  uint16_t MinorOperatingSystemVersion;
  uint16_t MajorImageVersion;
  uint16_t MinorImageVersion;
  uint16_t MajorSubsystemVersion;
  uint16_t MinorSubsystemVersion;
  uint32_t Win32VersionValue;
  uint32_t SizeOfImage;
  uint32_t SizeOfHeaders;
  uint32_t CheckSum;
  uint16_t Subsystem;
  uint16_t DllCharacteristics;
  uint64_t SizeOfStackReserve;
  uint64_t SizeOfStackCommit;
  uint64_t SizeOfHeapReserve;
  uint64_t SizeOfHeapCommit;
  uint32_t LoaderFlags;
  uint32_t NumberOfRvaAndSizes;
};

struct SectionHeader {
  char Name[8];
  uint32_t VirtualSize;
  uint32_t VirtualAddress;
  uint32_t SizeOfRawData;
  uint32_t PointerToRawData;
  uint32_t PointerToRelocations;
  uint32_t PointerToLinenumbers;
  uint16_t NumberOfRelocations;
  uint16_t NumberOfLinenumbers;
  uint32_t Characteristics;
};

struct BaseRelocationBlock {
  uint32_t PageRva;
  uint32_t BlockSize;
};

struct DebugDirectoryEntry {
  uint32_t Characteristics;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion;
  uint16_t MinorVersion;
  uint32_t Type;
  uint32_t SizeOfData;
  uint32_t AddressOfRawData;  // an image RVA
  uint32_t PointerToRawData;  // a file offset
};

struct ResourceDirectory {
  uint32_t Characteristics;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion;
  uint16_t MinorVersion;
  uint16_t NumberOfNamedEntries;
  uint16_t NumberOfIdEntries;
};

struct ResourceDirectoryEntry {
  uint32_t Name;          // high bit: offset of a counted UTF-16 name; else an integer id
  uint32_t OffsetToData;  // high bit: offset of a subdirectory; else of a data entry
};

struct ResourceDataEntry {
  uint32_t OffsetToData;  // an image RVA
  uint32_t Size;
  uint32_t CodePage;
  uint32_t Reserved;
};
#pragma pack(pop)

static_assert(sizeof(FileHeader) == 20, "COFF file header");
static_assert(sizeof(DataDirectory) == 8, "data directory");
static_assert(sizeof(OptionalHeader64) == 112, "PE32+ optional header");
static_assert(sizeof(SectionHeader) == 40, "section header");
static_assert(sizeof(BaseRelocationBlock) == 8, "base relocation block");
static_assert(sizeof(DebugDirectoryEntry) == 28, "debug directory entry");
static_assert(sizeof(ResourceDirectory) == 16, "resource directory");
static_assert(sizeof(ResourceDirectoryEntry) == 8, "resource directory entry");
static_assert(sizeof(ResourceDataEntry) == 16, "resource data entry");

inline constexpr uint32_t kResourceHighBit = 0x80000000u;

}  // namespace kapuhost::pe
