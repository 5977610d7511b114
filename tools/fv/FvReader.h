// Reads volume images with the rules of the PEI foundation: header signature, length, block
// map and checksum; files found 8-byte aligned behind the extension header, by state (erase
// polarity applied), with header and data checksums checked; sections 4-byte aligned, nested
// volumes and unprocessed encapsulations opened. Every size is checked against its container,
// so corrupt input gives an error message, never an out-of-bounds read or an endless walk.
//
//   kapu::tools::FvVolume Volume;
//   if (!kapu::tools::ReadFvVolume(Data.data(), Data.size(), Volume, Error)) { ... }
//   std::string Tree = kapu::tools::FormatFvTree(Volume, Data.data());
#pragma once

#include <string>
#include <vector>

#include "tools/common/ToolSupport.h"

namespace kapu::tools {

struct FvVolume;

struct FvSection {
  uint64_t Offset = 0;  // from the start of the outermost buffer
  uint32_t Size = 0;
  uint32_t HeaderSize = 0;
  uint8_t Type = 0;
  std::string Text;    // user-interface name, depex text, version string
  EFI_GUID Guid = {};  // freeform subtype or GUID-defined section
  std::vector<FvSection> Children;
  std::vector<FvVolume> Volumes;  // firmware-volume image section: the inner volume
  uint64_t DataOffset() const { return Offset + HeaderSize; }
  uint64_t DataSize() const { return Size - HeaderSize; }
};

struct FvFile {
  uint64_t Offset = 0;
  uint64_t Size = 0;
  uint32_t HeaderSize = 0;
  EFI_GUID Name = {};
  uint8_t Type = 0;
  uint8_t Attributes = 0;
  uint8_t State = 0;  // the state bit that counts (erase polarity removed)
  std::vector<FvSection> Sections;
  std::vector<EFI_GUID> Apriori;  // the a-priori file's list
  uint64_t DataOffset() const { return Offset + HeaderSize; }
};

struct FvVolume {
  uint64_t Offset = 0;
  uint64_t Length = 0;
  bool Ffs3 = false;
  uint32_t Attributes = 0;
  uint32_t BlockSize = 0;
  bool HasName = false;
  EFI_GUID Name = {};
  bool HasUsedSize = false;
  uint32_t UsedSize = 0;
  std::vector<FvFile> Files;  // valid and deleted files are both listed (State tells)
  bool ErasePolarity() const { return (Attributes & 0x800) != 0; }
};

// Reads the volume at Data[0..Size). Offsets in the result are relative to Base (the
// position of Data inside a larger buffer, 0 for a volume on its own).
bool ReadFvVolume(const uint8_t *Data, uint64_t Size, FvVolume &Out, std::string &Error, uint64_t Base = 0);

// Finds the volumes of a flash image (headers on 4 KiB boundaries) and reads each.
bool ReadFlashImage(const uint8_t *Data, uint64_t Size, std::vector<FvVolume> &Out, std::string &Error);

// Indented tree: volumes, files, sections. Buffer is the data the offsets refer to (used to
// describe PE32 images).
std::string FormatFvTree(const FvVolume &Volume, const uint8_t *Buffer, uint64_t BufferSize, unsigned Indent = 0);

const char *FileTypeName(uint8_t Type);
const char *SectionTypeName(uint8_t Type);

}  // namespace kapu::tools
