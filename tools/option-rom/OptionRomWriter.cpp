/*
 * Builds a PCI option ROM in memory by joining images, each with its own headers and padded to
 * whole 512-byte units. WriteOptionRom calls WriteImage in order and tells it which image is last,
 * since that one carries the end mark.
 */
#include "tools/option-rom/OptionRomWriter.h"

#include <cstring>

namespace kapu::tools {
namespace {

constexpr size_t kPcirOffset = 0x1C;
constexpr size_t kPayloadOffset = 0x40;
constexpr uint16_t kBootServiceDriver = 11;
constexpr uint16_t kMachineX64 = 0x8664;

// Little-endian and without a bounds check: the caller must have sized the buffer.
void Put(std::vector<uint8_t> &Bytes, size_t Offset, uint64_t Value, size_t Size) {
  for (size_t Index = 0; Index < Size; Index++) {
    Bytes[Offset + Index] = static_cast<uint8_t>(Value >> (8 * Index));
  }
}

std::vector<uint8_t> WriteImage(const RomImage &Image, bool Last) {
  // Rounds up: a payload of 448 bytes fills one unit with the 0x40 header bytes, 449 need two, and
  // an empty one still takes a unit.
  const size_t Units = (kPayloadOffset + Image.Payload.size() + 511) / 512;
  std::vector<uint8_t> Bytes(Units * 512, 0);
  Put(Bytes, 0, 0xAA55, 2);
  Put(Bytes, 2, Units, 2);  // initialization size
  if (Image.Efi) {
    Put(Bytes, 4, 0x0EF1, 4);
    Put(Bytes, 8, kBootServiceDriver, 2);
    Put(Bytes, 0xA, kMachineX64, 2);
    Put(Bytes, 0xC, Image.CompressionType, 2);
    Put(Bytes, 0x16, kPayloadOffset, 2);
  }
  Put(Bytes, 0x18, kPcirOffset, 2);
  std::memcpy(Bytes.data() + kPcirOffset, "PCIR", 4);
  Put(Bytes, kPcirOffset + 0xA, 0x18, 2);  // structure length
  // ZeroLength clears just this length; the size at offset 2 stays true.
  Put(Bytes, kPcirOffset + 0x10, Image.ZeroLength ? 0 : Units, 2);
  Bytes[kPcirOffset + 0x14] = Image.Efi ? 3 : 0;  // code type
  Bytes[kPcirOffset + 0x15] = Last ? 0x80 : 0;    // indicator
  std::memcpy(Bytes.data() + kPayloadOffset, Image.Payload.data(), Image.Payload.size());
  return Bytes;
}

}  // namespace

// An empty list gives an empty ROM.
std::vector<uint8_t> WriteOptionRom(const std::vector<RomImage> &Images) {
  std::vector<uint8_t> Rom;
  for (size_t Index = 0; Index < Images.size(); Index++) {
    const std::vector<uint8_t> One = WriteImage(Images[Index], Index + 1 == Images.size());
    Rom.insert(Rom.end(), One.begin(), One.end());
  }
  return Rom;
}

}  // namespace kapu::tools
