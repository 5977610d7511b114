// PCI option-ROM files (PCI Firmware and UEFI specifications) for tests: a sequence of images,
// each an expansion ROM header, a PCI data structure at 0x1C and its payload from 0x40, padded to
// 512-byte units; legacy images, EFI driver images (plain or already compressed) and damaged
// forms.
//
//   std::vector<RomImage> Images = {RomImage::LegacyImage(100), RomImage::EfiImage(DriverBytes)};
//   std::vector<uint8_t> Rom = WriteOptionRom(Images);   // the last image carries the last-image bit
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kapu::tools {

struct RomImage {
  std::vector<uint8_t> Payload;
  bool Efi = true;
  uint16_t CompressionType = 0;  // 1: Payload is in the UEFI compression format
  bool ZeroLength = false;       // an ImageLength of 0 (damaged)

  static RomImage LegacyImage(std::size_t Bytes) { return {std::vector<uint8_t>(Bytes, 0x90), false}; }
  static RomImage EfiImage(std::vector<uint8_t> Driver, uint16_t CompressionType = 0) {
    return {std::move(Driver), true, CompressionType};
  }
};

// The images back to back; only the last one has the last-image indicator.
std::vector<uint8_t> WriteOptionRom(const std::vector<RomImage> &Images);

}  // namespace kapu::tools
