// Host tests and fuzzers only: builds small PE32+ images in memory, valid by default, so tests
// can corrupt one field at a time or run host code as an image's body.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kapuhost::testimage {

struct Section {
  std::string Name;
  std::vector<uint8_t> Bytes;
  uint32_t Characteristics = 0;
  uint32_t VirtualSize = 0;  // 0 = the size of Bytes
};

struct Directory {
  unsigned Index;
  uint32_t Rva;
  uint32_t Size;
};

struct Recipe {
  uint16_t Machine = 0x8664;
  uint16_t Subsystem = 10;
  uint64_t PreferredBase = 0x180000000ull;
  bool RelocsStripped = false;
  uint32_t EntryRva = 0x1000;
  uint32_t SectionAlignment = 0x1000;
  std::vector<Section> Sections;  // placed at SectionAlignment, then each after the last, in order
  std::vector<Directory> Directories;
};

// Where the builder put things, for tests that corrupt them.
struct Layout {
  uint32_t PeOffset = 0;
  uint32_t OptionalOffset = 0;
  uint32_t SectionTableOffset = 0;
  std::vector<uint32_t> SectionRva;
  std::vector<uint32_t> SectionRawOffset;
};

inline constexpr uint32_t kText = 0x60000020;  // code, execute, read
inline constexpr uint32_t kData = 0xC0000040;  // initialized data, read, write
inline constexpr uint32_t kReadOnly = 0x40000040;

std::vector<uint8_t> Build(const Recipe &Image, Layout *Where = nullptr);

// One base-relocation block for PageRva with the given entries (type << 12 | offset), padded
// to a multiple of four bytes.
std::vector<uint8_t> RelocationBlock(uint32_t PageRva, const std::vector<uint16_t> &Entries);

// An application whose entry returns 42 and whose data section holds a pointer to the entry
// (preferred base + 0x1000) fixed up by one DIR64 relocation.
Recipe ReturnsFortyTwo();

// An image whose entry jumps to HostFunction (an EFIAPI entry point in the test program), so
// a test's own code runs as the image's body, on the image's stack.
Recipe JumpsTo(const void *HostFunction, uint16_t Subsystem = 10);

// A resource section (at Rva) holding an "HII" entry whose data is Payload.
std::vector<uint8_t> HiiResourceSection(uint32_t Rva, const std::vector<uint8_t> &Payload);

// Little-endian stores into a byte vector.
void Put16(std::vector<uint8_t> &Bytes, size_t Offset, uint16_t Value);
void Put32(std::vector<uint8_t> &Bytes, size_t Offset, uint32_t Value);
void Put64(std::vector<uint8_t> &Bytes, size_t Offset, uint64_t Value);

}  // namespace kapuhost::testimage
