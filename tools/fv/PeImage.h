// PE32+ images as the packer handles them: reading the headers (through the host loader's
// record reader, platform/host/loader) with the checks the PEI loader applies, and rewriting an
// image to run in place from a volume (file layout equal to the memory layout, base relocations
// applied for the run address, ImageBase updated).
#pragma once

#include <string>
#include <vector>

#include "tools/common/ToolSupport.h"

namespace kapu::tools {

struct PeSection {
  std::string Name;
  uint32_t VirtualSize = 0;
  uint32_t VirtualAddress = 0;
  uint32_t SizeOfRawData = 0;
  uint32_t PointerToRawData = 0;
};

struct PeImageInfo {
  uint32_t PeHeaderOffset = 0;
  uint16_t Machine = 0;
  uint16_t Subsystem = 0;
  uint16_t Characteristics = 0;
  uint64_t ImageBase = 0;
  uint32_t AddressOfEntryPoint = 0;
  uint32_t SectionAlignment = 0;
  uint32_t FileAlignment = 0;
  uint32_t SizeOfImage = 0;
  uint32_t SizeOfHeaders = 0;
  uint32_t RelocationRva = 0;
  uint32_t RelocationSize = 0;
  std::vector<PeSection> Sections;
  bool RelocationsStripped() const { return (Characteristics & 1) != 0; }
  // Every section's file bytes sit at its virtual address, as an in-place image needs.
  bool LaidOutInPlace() const;
};

bool ReadPeImage(const Bytes &Image, PeImageInfo &Info, std::string &Error);

// Produces the in-place form of Image for RunAddress (a multiple of its SectionAlignment).
bool MakeInPlaceImage(const Bytes &Image, uint64_t RunAddress, Bytes &Out, std::string &Error);

}  // namespace kapu::tools
