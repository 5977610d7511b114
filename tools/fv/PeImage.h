// PE32+ images as the packer handles them: reading the headers (through the format walkers of
// library/formats) with the checks the PEI loader applies, and rewriting an image to run in place
// from a volume (file layout equal to the memory layout, base relocations applied for the run
// address, ImageBase updated).
#pragma once

#include <string>
#include <vector>

#include "library/formats/FormatsLib.h"
#include "tools/common/ToolSupport.h"

namespace kapu::tools {

// A section header, with its name as text in place of the header's eight bytes.
struct PeSection : EFI_IMAGE_SECTION_HEADER {
  std::string Name;
};

// The headers as the walkers read them (the file header, ImageBase, AddressOfEntryPoint,
// SectionAlignment, SizeOfImage, SizeOfHeaders ...), with the relocation table and the sections.
struct PeImageInfo : PE_HEADERS {
  EFI_IMAGE_DATA_DIRECTORY Relocations = {};
  std::vector<PeSection> Sections;
  bool RelocationsStripped() const { return (File.Characteristics & EFI_IMAGE_FILE_RELOCS_STRIPPED) != 0; }
  // Every section's file bytes sit at its virtual address, as an in-place image needs.
  bool LaidOutInPlace() const;
};

bool ReadPeImage(const Bytes &Image, PeImageInfo &Info, std::string &Error);

// Produces the in-place form of Image for RunAddress (a multiple of its SectionAlignment).
bool MakeInPlaceImage(const Bytes &Image, uint64_t RunAddress, Bytes &Out, std::string &Error);

}  // namespace kapu::tools
