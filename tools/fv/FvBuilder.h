// Builds volume images and flash images from a parsed description.
//
//   kapu::tools::FvDescription Description;          // from ParseFvDescription
//   kapu::tools::FvBuildResult Result;
//   if (!kapu::tools::BuildFvOutput(Description, "", Result, Error)) { ...Error names the input... }
//   write Result.Image; write FormatFvMap(Result.Map)
//
// Every file starts 8-byte aligned; gaps before aligned files are pad files. An image that
// runs in place is rewritten for its run address, and its PE32 section data starts on its
// section alignment, preceded by a user-interface or freeform-subtype pad section (never a RAW
// section). A volume's header carries the alignment its files need; its extension header
// (volume name and used size) sits in a leading pad file.
#pragma once

#include <string>
#include <vector>

#include "tools/fv/FvDescription.h"

namespace kapu::tools {

struct FvMapEntry {
  std::string Volume;
  std::string Label;  // user-interface name, or the file type's word
  EFI_GUID Name = {};
  uint8_t Type = 0;
  uint64_t Offset = 0;  // from the start of the output
  uint64_t Size = 0;
};

struct FvBuildResult {
  Bytes Image;
  std::vector<FvMapEntry> Map;
};

// Builds one volume; RunAddress (if any) is where its first byte runs.
bool BuildFvVolume(const FvDescription &Description, const std::string &VolumeName, std::optional<uint64_t> RunAddress,
                   FvBuildResult &Out, std::string &Error);

// The flash image when the description has one; otherwise the volume named VolumeName, or
// the only volume no other volume nests when VolumeName is empty.
bool BuildFvOutput(const FvDescription &Description, const std::string &VolumeName, FvBuildResult &Out,
                   std::string &Error);

std::string FormatFvMap(const std::vector<FvMapEntry> &Map);

// Alignments the FFS data-alignment attribute can express.
bool FfsAlignmentBits(uint64_t Alignment, uint8_t &AttributeBits);

}  // namespace kapu::tools
